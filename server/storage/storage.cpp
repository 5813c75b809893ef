/*
 * Converts mail states to and from their stored text, words the causes kept in ledger rows, and
 * picks the storage engine for a database URL. The cause texts end up in stored rows, so a change
 * of wording applies to new rows only. Opening looks at nothing but the URL's prefix; the chosen
 * engine does the rest and reports its own errors.
 */
#include "server/storage/storage.h"

#include <charconv>

namespace zestory::server {

const char* mail_state_text(MailState state) {
    switch (state) {
        case MailState::queued:
            return "queued";
        case MailState::sent:
            return "sent";
        case MailState::failed:
            return "failed";
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn when a
    // new state is not handled above.
    return "queued";
}

MailState mail_state_from_text(std::string_view text) {
    if (text == "sent") return MailState::sent;
    if (text == "failed") return MailState::failed;
    return MailState::queued;
}

std::string play_cause(const ScratchPlay& play) {
    std::string out = "scratch play " + std::to_string(play.id) + ": ticket " +
                      std::to_string(play.ticket) + ", row " + std::to_string(play.row) + ", " +
                      std::to_string(play.prize) + (play.dollars ? " dollars" : " coins");
    if (!play.unlocked.empty()) {
        out +=
            ", unlocked " + play.unlocked + " for " + std::to_string(play.unlock_price) + " coins";
    }
    return out;
}

namespace {

// The shortest text that reads back as `v`, never in exponent form.
std::string amount_text(double v) {
    // Fixed notation can need over 300 digits for a huge double. Usual amounts fit (250.0 gives
    // "250", 0.5 gives "0.5"), while 1e70 needs 71 characters and comes out as "?".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace

std::string claim_cause(const DailyClaim& claim) {
    std::string out =
        "calendar claim " + std::to_string(claim.id) + ": day " + std::to_string(claim.day) + ", ";
    // Sector 0 is a real sector, so only a negative value leaves this part out.
    if (claim.sector >= 0) out += "wheel sector " + std::to_string(claim.sector) + ", ";
    return out + amount_text(claim.prize) + (claim.dollars ? " dollars" : " coins");
}

std::unique_ptr<Storage> open_storage(const std::string& url, std::string& error,
                                      int statement_timeout_ms, StorageAccess access) {
    constexpr std::string_view sqlite_prefix = "sqlite:";
    if (url.starts_with(sqlite_prefix)) {
        std::string path = url.substr(sqlite_prefix.size());
        if (path.empty()) {
            error = "sqlite URL without a path";
            return nullptr;
        }
        return open_sqlite_storage(path, error, access);
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return open_postgres_storage(url, error, statement_timeout_ms);
    }
    error = "unsupported database URL (expected sqlite:PATH or postgresql://...)";
    return nullptr;
}

}  // namespace zestory::server
