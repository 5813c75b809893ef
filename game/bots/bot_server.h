#pragma once
// The headless bot's server mode: signs a bot player in through the "Login"
// scene's Facebook button (the desktop kit's form for a new player), and after
// each play checks that the server's wallet is the one the game holds.
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/object/world.h"
#include "protocol/actions.h"

namespace zestory {

class BotServerSession {
  public:
    // `url`: the backend endpoint; `playerId`: the bot player's user id (empty: a new
    // player, who answers the first-sign-in form and gets the kit's new id).
    // The API key is the backend client's own (settings or ZESTORY_API_KEY).
    BotServerSession(zs::World& world, std::string url, std::string playerId);

    // Points the backend client at the server, loads "Login" and signs in with the
    // Facebook button; true once the main menu shows, false (with `error`) when
    // the login failed or nothing answered.
    bool SignIn(std::string& error);

    // Waits for the client's requests in flight, asks the server for the wallet
    // ("get_user_data_scratch") and writes one JSON line to `out`:
    //   {"server":{"coins":C,"dollars":D,"tickets":T},"client":{...},"match":true}
    // Returns whether the two agree (dollars as the wire carries them).
    bool CheckWallet(std::ostream& out, std::string& error);

    // Waits for the client's requests in flight, then asks the server for the player's
    // record ("get_all_user_data") and reads its tutorial flag (field 14).
    bool ServerTutorialFlag(bool& played, std::string& error);

    const std::string& playerId() const { return playerId_; }

  private:
    bool Pump(const std::function<bool()>& done);
    // Waits for the client's requests in flight, posts `action` for the signed-in player
    // and waits for the answer: true with its `body`, else false with `error` ("`what`
    // failed: ...").
    bool AskAsPlayer(protocol::Action action, std::string_view what, std::string& body,
                     std::string& error);

    zs::World& world_;
    std::string url_, playerId_;
};

}  // namespace zestory
