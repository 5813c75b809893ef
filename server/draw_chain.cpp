/*
 * Derives draw seeds from one secret by hashing, so no seed has to be stored. load_or_create gets
 * the secret from the key file or creates that file; start then turns it into a separate starting
 * value for each chain. anchor and seed hash that value forward by different counts, and
 * hash_forward lets anyone holding a revealed seed repeat the remaining steps up to the anchor.
 */
#include "server/draw_chain.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

namespace zestory::server {
namespace {

using Bytes = std::array<unsigned char, 32>;

constexpr const char* kHeader = "zestory draw key 1";
constexpr std::size_t kMaxKeyFile = 4096;

std::string hex(const Bytes& b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char c : b) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Each pair must be consumed whole: "1g" stops after one digit and is refused. Uppercase digits
// are accepted, though hex() writes lowercase.
bool from_hex(std::string_view text, Bytes& out) {
    if (text.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned v = 0;
        auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, v, 16);
        if (ec != std::errc() || end != text.data() + 2 * i + 2) return false;
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// Works on its own copy, and a count of 0 returns the bytes unchanged, which is what the last draw
// of a chain needs.
Bytes hash_n(Bytes b, std::int64_t times) {
    for (std::int64_t i = 0; i < times; ++i) SHA256(b.data(), b.size(), b.data());
    return b;
}

bool read_int(std::string_view text, std::int64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// A length below 1 becomes 1, because chain_of divides by it.
DrawKey::DrawKey(const Bytes& secret, std::int64_t origin, std::int64_t length)
    : secret_(secret), origin_(origin), length_(length < 1 ? 1 : length) {}

std::optional<DrawKey> DrawKey::load_or_create(const std::string& path, std::int64_t origin,
                                               std::int64_t length, std::string& error) {
    // The length bounds the work, as an anchor costs that many hashes. The same limits apply below
    // to the length read from a file.
    if (length < 1 || length > 1000000) {
        error = "the draw chain length must be 1 to 1000000";
        return std::nullopt;
    }
    // O_NOFOLLOW makes a symbolic link at this path an error instead of opening its target.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        Bytes secret{};
        if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) {
            error = "the random source failed";
            return std::nullopt;
        }
        std::string text = std::string(kHeader) + "\nsecret " + hex(secret) + "\norigin " +
                           std::to_string(origin) + "\nlength " + std::to_string(length) + "\n";
        // O_EXCL lets only one of several starting processes create the file; the others get
        // EEXIST and go on to read the winner's key instead of their own new secret.
        int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out >= 0) {
            // The key is returned only after a full write and fsync, since seeds from a secret
            // that was lost could not be derived again. On failure the file is removed, or the
            // next start would find a partial one.
            bool ok = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                      ::fsync(out) == 0;
            ::close(out);
            OPENSSL_cleanse(text.data(), text.size());
            if (!ok) {
                ::unlink(path.c_str());
                error = "cannot write the draw key file " + path;
                return std::nullopt;
            }
            DrawKey key(secret, origin, length);
            OPENSSL_cleanse(secret.data(), secret.size());
            return key;
        }
        OPENSSL_cleanse(text.data(), text.size());
        if (errno != EEXIST) {
            error = "cannot create the draw key file " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // created meanwhile
    }
    if (fd < 0) {
        error = "cannot open the draw key file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the type and mode are those of the
    // file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "the draw key file " + path + " is not a regular file";
        return std::nullopt;
    }
    // The mask covers the group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves
    // 0.
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        error = "the draw key file " + path + " may be read or written by others (chmod 600 it)";
        return std::nullopt;
    }
    // One byte more than the limit, so that an oversized file shows as a read of 4097 bytes
    // instead of being cut unnoticed.
    std::string text(kMaxKeyFile + 1, '\0');
    ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n < 0 || static_cast<std::size_t>(n) > kMaxKeyFile) {
        error = "cannot read the draw key file " + path;
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    std::istringstream lines(text);
    std::string header, word, secret_hex, origin_text, length_text;
    bool ok = static_cast<bool>(std::getline(lines, header)) && header == kHeader;
    // The three named values must come in this order, separated by whitespace; what follows the
    // length is not looked at.
    ok = ok && (lines >> word >> secret_hex) && word == "secret";
    ok = ok && (lines >> word >> origin_text) && word == "origin";
    ok = ok && (lines >> word >> length_text) && word == "length";
    Bytes secret{};
    std::int64_t file_origin = 0, file_length = 0;
    ok = ok && from_hex(secret_hex, secret) && read_int(origin_text, file_origin) &&
         read_int(length_text, file_length) && file_length >= 1 && file_length <= 1000000;
    OPENSSL_cleanse(text.data(), text.size());
    OPENSSL_cleanse(secret_hex.data(), secret_hex.size());
    if (!ok) {
        error = "the draw key file " + path + " is not a draw key file";
        return std::nullopt;
    }
    // The file's origin and length win over the arguments, so changed settings do not shift the
    // seeds of an existing key.
    DrawKey key(secret, file_origin, file_length);
    OPENSSL_cleanse(secret.data(), secret.size());
    return key;
}

// The chain number is part of the HMAC input, so each chain starts from its own value. The 32
// bytes of HMAC-SHA256 fill `out` exactly.
Bytes DrawKey::start(std::int64_t chain) const {
    std::string label = "zestory draw chain " + std::to_string(chain);
    Bytes out{};
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
         reinterpret_cast<const unsigned char*>(label.data()), label.size(), out.data(), &size);
    return out;
}

std::string DrawKey::anchor(std::int64_t chain) const {
    return hex(hash_n(start(chain), length_));
}

// With origin 100 and length 10, draw 123 is in chain 2, whose first draw is 120, so j = 3 and the
// start is hashed 6 times; 4 more hashes reach the anchor at 10. Call it only for draws that
// covers() accepts: below the origin the division no longer finds a chain.
std::string DrawKey::seed(std::int64_t draw_id) const {
    std::int64_t chain = chain_of(draw_id);
    std::int64_t j = draw_id - first_draw(chain);
    return hex(hash_n(start(chain), length_ - 1 - j));
}

std::string hash_forward(const std::string& seed_hex, std::int64_t times) {
    Bytes b{};
    if (!from_hex(seed_hex, b)) return "";
    return hex(hash_n(b, times));
}

}  // namespace zestory::server
