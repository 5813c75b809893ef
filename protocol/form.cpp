/*
 * Converts between name and value pairs and the URL-encoded form text, and checks text for
 * well-formed UTF-8. Encoding and decoding work on bytes and keep the order of fields, including
 * repeated names. Decoding splits the raw text first and undoes the escapes afterwards, so an
 * escaped separator inside a value stays part of it. The UTF-8 check is separate: decoding does
 * not call it.
 */
#include "protocol/form.h"

#include <cstdint>

namespace zestory::protocol {
namespace {

// Returns -1 for a character that is not a hex digit, which decode_component uses to refuse the
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool stays_plain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

void encode_component(std::string_view in, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The bytes are read as unsigned so that the shift below gives an index from 0 to 15 for bytes
    // above 127 too. As an example, "a b&" becomes "a+b%26".
    for (unsigned char c : in) {
        if (stays_plain(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
}

}  // namespace

std::string encode_form(const Form& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Each field writes at least its equals sign, so an empty output means this is the first
        // field.
        if (!out.empty()) out.push_back('&');
        encode_component(name, out);
        out.push_back('=');
        encode_component(value, out);
    }
    return out;
}

// Clears the output first. On failure it holds the part decoded so far, so use it only when the
// result is true.
bool decode_component(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the input: "%4" has size 2, and 0 + 2 >= 2 refuses it
            // before the reads below.
            if (i + 2 >= in.size()) return false;
            int hi = hex_value(in[i + 1]);
            int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

// On failure the error text is set and the output keeps the fields decoded before the bad one. On
// success the error text is left untouched.
bool decode_form(std::string_view body, Form& out, std::string& error) {
    out.clear();
    // An empty body is a valid form without fields; the loop below would report it as an empty
    // field.
    if (body.empty()) return true;
    std::size_t start = 0;
    while (true) {
        std::size_t end = body.find('&', start);
        std::string_view piece =
            body.substr(start, end == std::string_view::npos ? body.npos : end - start);
        // Catches a doubled, leading or trailing separator: "a=1&" leaves an empty piece after the
        // last one.
        if (piece.empty()) {
            error = "empty form field";
            return false;
        }
        // Splits at the first equals sign, so "a=b=c" gives the name "a" and the value "b=c".
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            error = "form field without '='";
            return false;
        }
        FormField field;
        if (!decode_component(piece.substr(0, eq), field.first) ||
            !decode_component(piece.substr(eq + 1), field.second)) {
            error = "bad percent-encoding";
            return false;
        }
        if (field.first.empty()) {
            error = "form field without a name";
            return false;
        }
        out.push_back(std::move(field));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        // The high bits of the first byte give the sequence length, and the remaining bits start
        // the code point. A continuation byte in this place fits no case and is refused.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, so the loop below stays inside it.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses code points written with more bytes than needed, surrogates, and values past the
        // Unicode range. The bytes C0 80 decode to 0, which is below 0x80 and so fails for length
        // 2.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace zestory::protocol
