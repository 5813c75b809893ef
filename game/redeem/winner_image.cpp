/*
 * Writes image bytes as decimal numbers joined by a separator, and reads such text back under
 * strict checks. Avatar photos are encoded as JPEG first and then take the same path.
 */
#include "redeem/winner_image.h"

#include "platform/media/image_io.h"

namespace zestory {

std::string WinnerImageString(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Only an estimate of the room needed; the string still grows if it falls short.
    out.reserve(bytes.size() * 6);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += kImageByteSeparator;
        out += std::to_string(int(bytes[i]));
    }
    return out;
}

std::optional<std::vector<uint8_t>> ParseWinnerImageString(std::string_view text, size_t maxBytes) {
    std::vector<uint8_t> bytes;
    size_t start = 0;
    while (true) {
        // Checked before each number, so exactly maxBytes bytes pass and one more fails the whole
        // text.
        if (bytes.size() >= maxBytes) return std::nullopt;
        size_t sep = text.find(kImageByteSeparator, start);
        std::string_view piece = text.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        // Refuses empty text and a leading, doubled or trailing separator. Three digits at most
        // keep the value within 999, so it cannot overflow; "256" fails below, while "007" reads
        // as 7.
        if (piece.empty() || piece.size() > 3) return std::nullopt;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        bytes.push_back(uint8_t(value));
        if (sep == std::string_view::npos) break;
        start = sep + kImageByteSeparator.size();
    }
    return bytes;
}

std::string AvatarImageString(const zs::Texture& photo) {
    return WinnerImageString(zs::EncodeAvatarJpeg(photo, 75));
}

}  // namespace zestory
