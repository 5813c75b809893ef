#pragma once
// The push-messaging service, a local stand-in: it hands out a registration
// token once something subscribes, and delivers messages given by a test
// (Deliver) or appended by a local sender to the inbox file named by the
// setting "pushInbox" (one message a line: sender, a tab, the text).
// Events reach the subscribers on the main thread, from Pump().
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zs {

struct PushMessage {
    std::string from;  // the sender
    std::string text;
};

class PushService {
  public:
    using TokenHandler = std::function<void(const std::string& token)>;
    using MessageHandler = std::function<void(const PushMessage&)>;

    // Subscriptions last until Unsubscribe with the returned id.
    uint64_t SubscribeToken(TokenHandler handler);
    uint64_t SubscribeMessage(MessageHandler handler);
    void Unsubscribe(uint64_t id);

    // A new registration token for every token subscriber (from a test, or the
    // service's own when it starts).
    void DeliverToken(const std::string& token);
    void Deliver(const PushMessage& message);
    // Reads what the inbox file gained since the last call and delivers it.
    void Pump();

    static PushService& Global();
    // Back to no subscribers and a fresh inbox position (tests).
    void Reset();

  private:
    struct Sub {
        uint64_t id;
        TokenHandler token;
        MessageHandler message;
    };
    std::vector<Sub> subs_;
    uint64_t nextId_ = 1;
    std::string token_;
    uint64_t inboxOffset_ = 0;
    std::string inboxPath_;
};

}  // namespace zs
