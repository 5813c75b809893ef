/*
 * Each class implements one screen interface as a component, so a test can hand it to the backend
 * client in place of the real screen. A call appends its argument to a public vector or raises a
 * public counter, and the test reads these directly. Nothing is cleared between calls, so the
 * records cover the object's whole life. Order is kept within one vector only, and nothing locks,
 * so calls and reads must not overlap.
 */
#pragma once
// Screens that record what the backend client told them, in order.
#include <optional>
#include <string>
#include <vector>

#include "backend/screens.h"
#include "platform/object/world.h"

namespace backend_test {

class FakeSignIn : public zs::Component, public zestory::SignInScreen {
    ZS_COMPONENT(FakeSignIn)
  public:
    void LoadNextScene(std::optional<std::string> _error) override {
        loadNextSceneCalls.push_back(std::move(_error));
    }
    // A nullopt entry is a call without an error, distinct from an empty string; no entries means
    // no call.
    std::vector<std::optional<std::string>> loadNextSceneCalls;
};

class FakeLobby : public zs::Component, public zestory::LobbyScreen {
    ZS_COMPONENT(FakeLobby)
  public:
    void InitMe() override { ++initMeCalls; }
    int initMeCalls = 0;
};

class FakeCountdown : public zs::Component, public zestory::CountdownScreen {
    ZS_COMPONENT(FakeCountdown)
  public:
    void SetCountDownTime(std::string _data) override {
        countDownReplies.push_back(std::move(_data));
    }
    void DrawLottery() override { ++drawLotteryCalls; }
    std::vector<std::string> countDownReplies;
    int drawLotteryCalls = 0;
};

class FakeResults : public zs::Component, public zestory::DrawResultsScreen {
    ZS_COMPONENT(FakeResults)
  public:
    void SetActivePlayAgainButton() override { ++playAgainCalls; }
    int playAgainCalls = 0;
};

class FakeDrawProof : public zs::Component, public zestory::DrawProofScreen {
    ZS_COMPONENT(FakeDrawProof)
  public:
    // Copies the proof, so the record stays valid after the caller's object is gone.
    void SetDrawProof(const zestory::DrawProof& proof) override { proofs.push_back(proof); }
    std::vector<zestory::DrawProof> proofs;
};

class FakeCashRedeem : public zs::Component, public zestory::CashRedeemScreen {
    ZS_COMPONENT(FakeCashRedeem)
  public:
    void SetUserTime(std::string _userTime) override { userTimes.push_back(std::move(_userTime)); }
    void UserIsAddedToWinners() override { ++addedCalls; }
    // The prefix tells the two failure kinds apart in one list: both failing with "x" gives "time:
    // x" and "redeem: x", in call order.
    void UserTimeFailed(std::string why) override { failures.push_back("time: " + why); }
    void RedemptionFailed(std::string why) override { failures.push_back("redeem: " + why); }
    std::vector<std::string> userTimes;
    int addedCalls = 0;
    std::vector<std::string> failures;
};

class FakePrizeRedeem : public zs::Component, public zestory::PrizeRedeemScreen {
    ZS_COMPONENT(FakePrizeRedeem)
  public:
    void UserIsAddedToWinners() override { ++addedCalls; }
    // Stored without a prefix, as only one kind of failure lands here.
    void RedemptionFailed(std::string why) override { failures.push_back(std::move(why)); }
    int addedCalls = 0;
    std::vector<std::string> failures;
};

class FakeWinnersBoard : public zs::Component, public zestory::WinnersBoard {
    ZS_COMPONENT(FakeWinnersBoard)
  public:
    void SetData(std::vector<std::string> winnersData) override {
        received.push_back(std::move(winnersData));
    }
    // One inner list per call: an empty winners list still makes the size 1.
    std::vector<std::vector<std::string>> received;
};

class FakeVersionCheck : public zs::Component, public zestory::VersionCheckScreen {
    ZS_COMPONENT(FakeVersionCheck)
  public:
    void UpdateGameVersionDialogue(bool needsUpdate) override {
        dialogueCalls.push_back(needsUpdate);
    }
    void VersionCheckFailed() override { ++failures; }
    // Holds one answer per call; a failed check adds only to the failures counter.
    std::vector<bool> dialogueCalls;
    int failures = 0;
};

}  // namespace backend_test
