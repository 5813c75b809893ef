#pragma once
// The player state: the one process-wide record of the signed-in player.
//
// Every screen reads and writes these fields in place; the backend client fills
// them after sign-in and sends them back. Nothing here is saved on the device.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object/world.h"

namespace zestory {

class GameManager : public zs::Component {
    ZS_COMPONENT(GameManager)
  public:
    // The live player state; set by the first GameManager to be created.
    static GameManager* instance;

    // Identity. An empty text stands for "none" (never signed in, or signed out).
    std::string userName;  // the sign-in service's user id; "user_id" of every request
    std::string firstName;
    std::string lastName;
    std::string _email;
    std::string photoUrl;
    // What proves the sign-in to the server (a provider's token and its nonce, as form
    // fields): sent with the next login request, then forgotten; never logged or saved.
    std::vector<std::pair<std::string, std::string>> signInProof;
    std::string phone_number;
    std::string userImageDataForWinnerScreen;
    // Unlocked tickets, each name followed by ";" (e.g. "Ticket_3;Ticket_FB;").
    std::string specialTicketsList;

    // Lottery lines: slots 0-4 the picked numbers, slot 5 the lucky number; 0 = empty.
    std::array<int32_t, 6> userNumbers1{};
    std::array<int32_t, 6> userNumbers2{};
    std::array<int32_t, 6> userNumbers3{};
    std::array<int32_t, 6> winningNumbers{};
    // The three lines as the server last said it holds them (its "Success" to the lines
    // sent, or the lines it returned at sign-in); all zero once they are deleted. Only a
    // line equal to its stored one is paid at the draw.
    std::array<std::array<int32_t, 6>, 3> storedNumbers{};

    // Time left until the next draw, as the server last reported it.
    float lotterySeconds = 0;
    float lotteryMinutes = 0;
    float lotteryHours = 0;

    int32_t currency1 = 0;  // coins
    float currency2 = 0;    // dollars
    int32_t tickets = 0;    // scratch tickets held
    bool isTutorialPlayed = false;
    float jackpotValue = -1;  // below 0: not loaded yet

    // Whether `specialTicketsList` names `ticketName` (a plain substring test).
    bool HasSpecialTicket(std::string_view ticketName) const;

    // Signs the player out, clears identity, lines and balances, and reloads "Login".
    void Logout();

    // The sign-in kits this log-out talks to. The sign-in screens fill these in
    // when their kits exist; until then a log-out takes the Google path.
    struct SignInKits {
        std::function<bool()> isFacebookLoggedIn;  // the Facebook kit reports a session
        std::function<void()> facebookLogOut;
        // Signs out the token-exchange service, then the Google kit's default instance.
        std::function<void()> googleSignOut;
    };
    static SignInKits& Kits();

    void OnCreate() override;
    void OnDestroyed() override;
};

}  // namespace zestory
