// What both sides take for an e-mail address: the game checks a typed one before it asks for a
// redemption, and the server refuses one that is not a mailbox before anything is stored or sent.
#pragma once

#include <string_view>

namespace zestory::protocol {

// A plausible mailbox: printable ASCII, no blanks, quotes or brackets, one "@" with at most 64
// characters before it and a domain that neither starts nor ends with a dot or hyphen and holds
// no "..", at most 254 characters in all. Nothing in it can add a header or a recipient.
bool is_mailbox(std::string_view address);

}  // namespace zestory::protocol
