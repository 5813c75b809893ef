#pragma once
// The screens the backend client reports to, as the client sees them: each screen
// implements its interface (the method names are the screens' own) and hands
// itself to a starter. The client keeps a ScreenRef, so a screen destroyed while
// its request is in flight is simply not called.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/object/world.h"

namespace zestory {

// The Facebook and Google sign-in screens: the login chain ends here.
class SignInScreen {
  public:
    // No error: all data is loaded and the menu may open. An error: show it.
    virtual void LoadNextScene(std::optional<std::string> _error) = 0;
};

// The lobby of the main menu.
class LobbyScreen {
  public:
    // The countdown fields of the player state are fresh: start the lobby's countdown.
    virtual void InitMe() = 0;
};

// The picking screens, told when the lines they sent were not stored (a stored line
// opens the countdown instead).
class LineStoreScreen {
  public:
    // The server was not reached or answered with a failure status: nothing is stored.
    virtual void UserNumbersNotSent() = 0;
    // The server answered but did not store the lines ("Error! ...", or anything but
    // "Success"): `_reply` is its answer.
    virtual void UserNumbersRefused(const std::string& _reply) = 0;
};

// The two countdown screens of the lottery.
class CountdownScreen {
  public:
    // The "get_count_down" reply, unchanged; the screen tests it itself.
    virtual void SetCountDownTime(std::string _data) = 0;
    // The winning numbers are in the player state: open the draw.
    virtual void DrawLottery() = 0;
};

// A draw's proof as the server publishes it ("get_draw_commitment", "get_draw_proof"):
// the commitment (SHA-256 of the seed, 64 hex digits) while the draw is open; the seed
// and the numbers as well once it has taken place. Times are Unix seconds.
struct DrawProof {
    int64_t drawId = 0;
    int64_t drawTime = 0;
    int64_t fixedAt = 0;  // when the server fixed the seed
    std::string commitment;
    std::string seed;                  // empty in a commitment
    std::array<int32_t, 6> numbers{};  // all 0 in a commitment
    // In a proof: whether the seed hashes forward to the anchor of its chain first seen from
    // this server (and gives the numbers); false when no kept anchor covers the draw.
    bool verified = false;
};

// A screen that shows a draw's proof (the countdown its commitment, the results its seed).
class DrawProofScreen {
  public:
    virtual void SetDrawProof(const DrawProof& proof) = 0;
};

// The draw results screen.
class DrawResultsScreen {
  public:
    virtual void SetActivePlayAgainButton() = 0;
};

// The cash redemption screen.
class CashRedeemScreen {
  public:
    // The whole "get_user_login_time" reply.
    virtual void SetUserTime(std::string _userTime) = 0;
    // The age request failed (network, HTTP or an "Error" reply): its text.
    virtual void UserTimeFailed(std::string why) = 0;
    // The server made the redemption ("redeem_cash"): the balance is taken, the player is on
    // the winners list, and the e-mails are the server's to send.
    virtual void UserIsAddedToWinners() = 0;
    // The redemption was refused (the "Error!" reply) or got no answer (empty): nothing was
    // taken.
    virtual void RedemptionFailed(std::string refusal) = 0;
};

// The gift-card redemption screen.
class PrizeRedeemScreen {
  public:
    // The server made the redemption ("redeem_gift_card").
    virtual void UserIsAddedToWinners() = 0;
    // As for the cash screen: refused, or no answer (empty); nothing was taken.
    virtual void RedemptionFailed(std::string refusal) = 0;
};

// The winners board.
class WinnersBoard {
  public:
    // One piece per winner record, in reply order.
    virtual void SetData(std::vector<std::string> winnersData) = 0;
};

// The version check of the "Login" scene, found in the current world.
class VersionCheckScreen {
  public:
    // true: the versions differ and the update prompt shows.
    virtual void UpdateGameVersionDialogue(bool needsUpdate) = 0;
    // The version request failed (network, HTTP or an "Error" reply).
    virtual void VersionCheckFailed() = 0;
};

// The scratch lobby, found in the current world when the special ticket's time arrives.
class SpecialTicketClock {
  public:
    virtual void SetSpecialTicketLastOpenTime(std::string text) = 0;
};

// A screen handed to a starter: resolves to it while its component is on a live
// object (of the World that made it) that is not being destroyed, else to nullptr. It
// tells apart two screens of one object (both sign-in screens may sit on the same object).
template <class Screen>
class ScreenRef {
  public:
    ScreenRef() = default;
    ScreenRef(Screen* screen)  // NOLINT: implicit on purpose, as zs::Ref
        : screen_(screen), component_(dynamic_cast<zs::Component*>(screen)) {
        if (component_) object_ = &component_->GetObject();
    }

    Screen* Get() const {
        zs::Object* o = object_.Get();
        if (!o || o->IsPendingDestroy()) return nullptr;
        for (const auto& c : o->Components())
            if (c.get() == component_) return screen_;
        return nullptr;
    }

  private:
    Screen* screen_ = nullptr;
    zs::Component* component_ = nullptr;
    zs::ObjectRef object_;
};

}  // namespace zestory
