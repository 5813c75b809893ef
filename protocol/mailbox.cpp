/*
 * Screens an address by its length, by the place of its single "@", by its bytes and by the ends
 * of its domain.
 */
#include "protocol/mailbox.h"

#include <cstring>

namespace zestory::protocol {

bool is_mailbox(std::string_view a) {
    if (a.size() < 3 || a.size() > 254) return false;
    std::size_t at = a.find('@');
    if (at == std::string_view::npos || at == 0 || at > 64 || a.find('@', at + 1) != a.npos)
        return false;
    for (unsigned char c : a) {
        if (c <= 32 || c >= 127) return false;
        // strchr would also match its own terminator, but byte 0 is already refused above.
        if (std::strchr("<>()[]\\,;:\"", c)) return false;
    }
    std::string_view domain = a.substr(at + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.front() == '-' ||
        domain.back() == '-' || domain.find("..") != domain.npos)
        return false;
    return true;
}

}  // namespace zestory::protocol
