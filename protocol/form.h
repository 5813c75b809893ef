// application/x-www-form-urlencoded bodies (UTF-8), as the backend requests carry them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zestory::protocol {

using FormField = std::pair<std::string, std::string>;
using Form = std::vector<FormField>;

// Encodes the fields in order: letters, digits and "*-._" stay, a space becomes "+", every other
// byte becomes "%XX".
std::string encode_form(const Form& fields);

// Decodes a body strictly: "+" is a space, "%" must be followed by two hex digits, an empty body
// is no fields, and every field must have "=" (a value may be empty). Empty pieces between "&"
// are an error. On failure returns false and sets `error` to a short reason.
bool decode_form(std::string_view body, Form& out, std::string& error);

// Decodes one percent-encoded component (name or value) strictly.
bool decode_component(std::string_view in, std::string& out);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace zestory::protocol
