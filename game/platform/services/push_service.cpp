/*
 * Hands registration tokens and messages to subscribers held in one list, where each entry carries
 * either a token handler or a message handler. The first token subscription makes a random local
 * token. Pump has to be called repeatedly: it follows the inbox file by byte offset and passes
 * each new complete line to Deliver.
 */
#include "platform/services/push_service.h"

#include <fstream>
#include <random>

#include "platform/storage/settings.h"

namespace zs {

PushService& PushService::Global() {
    static PushService s;
    return s;
}

void PushService::Reset() {
    subs_.clear();
    token_.clear();
    inboxOffset_ = 0;
    inboxPath_.clear();
}

uint64_t PushService::SubscribeToken(TokenHandler handler) {
    uint64_t id = nextId_++;
    subs_.push_back({id, std::move(handler), nullptr});
    if (token_.empty()) {
        // The service registers the device on first use.
        std::random_device rd;
        char buf[40];
        std::snprintf(buf, sizeof buf, "local-%08x%08x%08x", rd(), rd(), rd());
        token_ = buf;
    }
    // A subscriber always learns the current token.
    for (auto& s : subs_)
        if (s.id == id && s.token) s.token(token_);
    return id;
}

uint64_t PushService::SubscribeMessage(MessageHandler handler) {
    uint64_t id = nextId_++;
    subs_.push_back({id, nullptr, std::move(handler)});
    return id;
}

void PushService::Unsubscribe(uint64_t id) {
    std::erase_if(subs_, [id](const Sub& s) { return s.id == id; });
}

void PushService::DeliverToken(const std::string& token) {
    token_ = token;
    auto subs = subs_;  // a handler may unsubscribe
    for (auto& s : subs)
        if (s.token) s.token(token);
}

void PushService::Deliver(const PushMessage& message) {
    // A copy, as in DeliverToken: a handler removed during this loop still gets the current
    // message.
    auto subs = subs_;
    for (auto& s : subs)
        if (s.message) s.message(message);
}

void PushService::Pump() {
    std::string path = Settings::Global().GetString("pushInbox");
    if (path != inboxPath_) {
        inboxPath_ = path;
        inboxOffset_ = 0;
    }
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    auto size = uint64_t(in.tellg());
    if (size < inboxOffset_) inboxOffset_ = 0;  // the file was replaced
    in.seekg(std::streamoff(inboxOffset_));
    std::string line;
    // Only whole lines: a sender may be half-way through writing the last one.
    while (std::getline(in, line) && !in.eof()) {
        // The 1 is the newline that getline drops. With "a", tab, "hi", newline, "b" in the file,
        // the offset becomes 5; the unfinished "b" is left for a later call. It moves before the
        // length check, so an overlong line is passed over once and not read again.
        inboxOffset_ += line.size() + 1;
        if (line.size() > 4096) continue;
        size_t tab = line.find('\t');
        // A line without a tab is taken whole as the sender, with empty text.
        Deliver({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
    }
}

}  // namespace zs
