#include "bots/lottery_bot.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "backend/database_manager.h"
#include "backend/reply_text.h"
#include "bots/bot_kit.h"
#include "bots/bot_server.h"
#include "bots/draw_check.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "lottery/controller.h"
#include "lottery/lotto_machine.h"
#include "lottery/lotto_ui_handler.h"
#include "lottery/prizes.h"
#include "lottery/winning_numbers.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/services/adverts.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "protocol/actions.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace zestory {
namespace {

constexpr double kFrame = kBotFrame;
using Clock = std::chrono::steady_clock;

class LotteryBot : BotDriver {
  public:
    using BotDriver::BotDriver;

    int Run(std::ostream& out) {
        EnsurePersistentObjects(w_);
        BotServerSession server(w_, opt_.server, opt_.player);
        if (std::string why; !server.SignIn(why)) return Fail(why);
        w_.LoadSceneNow(SceneNames::LottoMachine);
        bool allGood = true;
        for (int draw = 1; draw <= opt_.draws; ++draw) {
            nlohmann::ordered_json line;
            if (!PlayDraw(draw, line)) return Fail("draw " + std::to_string(draw) + ": " + error_);
            allGood = allGood && line["wallet_match"].get<bool>() && line["credited"].get<bool>() &&
                      line["proof"] != "failed";
            for (const auto& r : line["results"]) allGood = allGood && r["table"].get<bool>();
            out << JsonLine(line) << "\n" << std::flush;
            if (!NextDraw()) return Fail("draw " + std::to_string(draw) + ": " + error_);
        }
        return allGood ? 0 : 1;
    }

  private:
    // -- Stepping
    // Virtual time, frame by frame, answering replies as they come; false after the budget.
    bool StepUntil(const std::function<bool()>& done, int frames = 60 * 240) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            zs::Http::WaitForActivity(0);
            w_.Step(kFrame);
        }
        return done();
    }
    // Real time: the frames follow the wall clock (the server draws on its own clock).
    // The countdown screen counts to the draw on frame time in a float, so its frames must
    // add up to no more than the time that passed: one frame per 60th of a second, or at a
    // reply, each stepped by the time since the last. (Frames stepped in a tight loop last
    // a microsecond each, and a float countdown loses or gains a good part of every such
    // step to rounding: it could end well before the server's draw.)
    bool RealTimeUntil(const std::function<bool()>& done, std::chrono::seconds patience) {
        auto start = Clock::now(), last = start;
        while (!done()) {
            if (Clock::now() - start > patience) return false;
            last = RealFrame(last);
        }
        return true;
    }
    // One frame on the wall clock from `last`: waits out the frame (a reply ends the wait
    // early) and steps the world by the time since `last`. Returns the frame's time.
    Clock::time_point RealFrame(Clock::time_point last) {
        const auto until = last + std::chrono::microseconds(16667);
        auto now = Clock::now();
        if (now < until) {
            int ms = int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
            if (zs::Http::InFlight() > 0)
                zs::Http::WaitForActivity(ms);
            else
                std::this_thread::sleep_until(until);
            now = Clock::now();
        }
        w_.Step(std::chrono::duration<double>(now - last).count());
        return now;
    }
    // A tap on the wall clock, for the countdown screen: frames in virtual time there would
    // run its countdown ahead of the server's.
    void RealTap(zs::Object* o) {
        if (!o) return;
        zs::Vec2 p = o->WorldRect().center;
        w_.GetInput().QueuePointerDown(p);
        auto last = RealFrame(Clock::now());
        w_.GetInput().QueuePointerUp(p);
        RealFrame(last);
    }
    // Waits for replies in flight (real time), stepping frames.
    bool Settle() {
        return RealTimeUntil([] { return zs::Http::InFlight() == 0; }, std::chrono::seconds(30));
    }
    bool InScene(std::string_view name) const { return w_.ActiveSceneName() == name; }

    // -- Picking
    // Picks the screen's line: taps on both grids, or quick pick, then confirm.
    bool PickLine(bool byTaps) {
        auto* screen = w_.FindComponent<PickingScreen>();
        if (!screen) return Error("no picking screen");
        zs::Handle self = screen->GetObject().GetHandle();
        auto alive = [&] { return w_.Get(self) != nullptr; };
        if (byTaps) {
            zs::Object* grid = w_.Get(screen->NormalNumberPanel);
            std::vector<int> picks;
            while (picks.size() < 5) {
                int n = rng_.RangeInclusive(1, 54);
                if (std::find(picks.begin(), picks.end(), n) == picks.end()) picks.push_back(n);
            }
            for (int n : picks) Tap(grid ? grid->FindChild(std::to_string(n)) : nullptr);
            // Five picked: the lucky grid comes up after the phase change.
            if (!StepUntil([&] { return alive() && Shown(screen->LuckyNumberPanel); }, 600))
                return Error("the lucky grid did not come up");
            zs::Object* lucky = w_.Get(screen->LuckyNumberPanel);
            Tap(lucky ? lucky->FindChild(std::to_string(rng_.RangeInclusive(1, 54))) : nullptr);
        } else {
            Tap(w_.Get(screen->QuickPickButton));
            Tap(w_.Get(screen->ContinueButton));
            if (!StepUntil([&] { return alive() && Shown(screen->LuckyNumberPanel); }, 600))
                return Error("the lucky grid did not come up");
            Tap(w_.Get(screen->QuickPickButton));
        }
        if (!alive() || !Shown(screen->Confirm)) return Error("no confirm button after picking");
        Tap(w_.Get(screen->Confirm));
        if (!RealTimeUntil([&] { return InScene(SceneNames::WinningNumbers); },
                           std::chrono::seconds(10))) {
            // An extra line the server refused (its draw came first): back without it.
            zs::Object* close = alive() ? screen->GetObject().FindChild("CloseButton") : nullptr;
            if (!close) return Error("the countdown did not open after confirming");
            zs::Log::Info("Bot: the extra line was not stored; back to the countdown");
            bool second = InScene(SceneNames::SecondLineLotto);
            Tap(close);
            // The close drops the line that was never stored.
            if (GameManager* gm = GameManager::instance)
                if ((second ? gm->userNumbers2 : gm->userNumbers3)[0] != 0)
                    return Error("the refused line is still held after closing");
            if (!RealTimeUntil([&] { return InScene(SceneNames::WinningNumbers); },
                               std::chrono::seconds(10)))
                return Error("the countdown did not open after closing");
        }
        // From here on the countdown screen counts to the draw: wall-clock frames only.
        RealFrame(Clock::now());
        return true;
    }

    // The extra-line button, a watched advert, and the picking screen it opens.
    bool ExtraLine(int line) {
        auto* screen = w_.FindComponent<WinningNumbers>();
        if (!screen) return Error("no countdown screen");
        // The extra line is offered once the server's countdown says the draw is ahead.
        zs::Handle countdown = screen->GetObject().GetHandle();
        RealTimeUntil(
            [&] { return !w_.Get(countdown) || screen->isStarted || screen->_finalMessageShown; },
            std::chrono::seconds(10));
        if (!w_.Get(countdown)) return Error("the countdown screen went away");
        if (!Shown(screen->ExtraButton)) return true;  // the draw is due: no more lines
        // This countdown screen goes with the advert: its frames may be virtual.
        Tap(w_.Get(screen->ExtraButton));
        std::string_view next =
            line == 2 ? SceneNames::SecondLineLotto : SceneNames::ThirdLineLotto;
        // The advert runs its length on the frame clock, then the picking screen opens.
        if (!StepUntil([&] { return InScene(next); }, 60 * 30))
            return Error("no picking screen after the advert");
        w_.Step(kFrame);
        return PickLine(line == 3);
    }

    // Waits on the wall clock until the open draw is far enough away that all lines of a
    // draw are stored before its time (the server refuses lines for a draw whose time has
    // passed): the room asked for, or half the draw interval when that is shorter. Asks the
    // server a few times a second at most; fails, saying what the countdown read, after
    // the draw patience.
    bool WaitForRoom(double room) {
        DatabaseManager* client = DatabaseManager::instance;
        GameManager* gm = GameManager::instance;
        DrawRoom wait(room);
        std::string last = "no reply";
        auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(opt_.drawPatienceSeconds)) {
            auto req = client->Post(protocol::Action::get_count_down,
                                    {{std::string(protocol::kUserIdField), gm->userName}});
            if (!req) return Error("no backend client");
            if (!RealTimeUntil([&] { return req->IsDone(); }, std::chrono::seconds(30)))
                return Error("the countdown request did not finish");
            std::optional<double> left;
            if (req->Ok()) {
                last = "\"" + req->Body().substr(0, 60) + "\"";
                // "H:M:S"; anything else (as "-1:-1:-1") is not a time to wait for.
                std::vector<std::string> p = reply::Split(req->Body(), ":");
                double total = 0;
                bool time = p.size() == 3;
                for (size_t k = 0; time && k < 3; ++k) {
                    float v = reply::ParseFloat(p[k]).value_or(-1);
                    time = v >= 0;
                    total = total * 60 + v;
                }
                if (time) left = total;
            } else {
                last = req->Error();
            }
            double pause = wait.Next(left);
            if (pause <= 0) return true;
            auto until = Clock::now() + std::chrono::milliseconds(int64_t(pause * 1000));
            RealTimeUntil([&] { return Clock::now() >= until; }, std::chrono::seconds(3600));
        }
        return Error("no room for the lines before a draw in " +
                     std::to_string(opt_.drawPatienceSeconds) + " s (the countdown read " + last +
                     ")");
    }

    bool PlayDraw(int draw, nlohmann::ordered_json& out) {
        GameManager* gm = GameManager::instance;
        w_.Step(kFrame);
        if (InScene(SceneNames::LottoMachine)) {
            if (!WaitForRoom(opt_.drawRoomSeconds)) return false;
            if (!PickLine(draw % 2 == 1)) return false;
        }
        if (!InScene(SceneNames::WinningNumbers)) return Error("not on the countdown screen");
        auto* countdown = w_.FindComponent<WinningNumbers>();
        if (countdown && Shown(countdown->HintWindow))
            if (zs::Object* hint = w_.Get(countdown->HintWindow))
                RealTap(hint->FindChild("CloseButton"));
        // Some draws carry a second line, some a third.
        int lines = 1 + (draw - 1) % 3;
        for (int l = 2; l <= lines; ++l)
            if (!ExtraLine(l)) return false;
        // The commitment of the draw the lines are in, seen before that draw.
        Commitment commitment = AskCommitment();
        countdown = w_.FindComponent<WinningNumbers>();
        if (!countdown) return Error("no countdown screen");
        zs::Handle countdownObj = countdown->GetObject().GetHandle();
        auto countdownAlive = [&] { return w_.Get(countdownObj) != nullptr; };
        // Wait for the server's draw time on the wall clock.
        if (!RealTimeUntil([&] { return countdownAlive() && Shown(countdown->resultButton); },
                           std::chrono::seconds(opt_.drawPatienceSeconds)))
            return Error("the countdown did not reach the draw" +
                         (countdownAlive() && countdown->numbertext
                              ? " (it shows \"" + countdown->numbertext->text + "\")"
                              : std::string()));
        std::array<std::array<int32_t, 6>, 3> held{gm->userNumbers1, gm->userNumbers2,
                                                   gm->userNumbers3};
        // The server's wallet before the draw: afterwards it must hold this plus the prizes.
        nlohmann::ordered_json before;
        ServerWallet(before);
        // A new player's wallet is not stored yet ("NULL"): the balance reload at the draw
        // keeps the game's own, which the draw then starts from.
        if (before == "NULL") before = {{"coins", gm->currency1}, {"dollars", gm->currency2}};
        RealTap(w_.Get(countdown->resultButton));
        if (!RealTimeUntil([&] { return InScene(SceneNames::LotteryDraw); },
                           std::chrono::seconds(30)))
            return Error("the draw scene did not open");
        // The drum and the results in virtual time, until the server updates are done.
        auto* results = w_.FindComponent<LottoUIHandler>();
        if (!results) return Error("no results screen");
        if (!StepUntil([&] { return results->playAgainCalls > 0; }))
            return Error("the results did not finish");
        if (!Settle()) return Error("replies still in flight");

        double wonCoins = 0, wonDollars = 0;
        nlohmann::ordered_json lineList = nlohmann::ordered_json::array();
        nlohmann::ordered_json resultList = nlohmann::ordered_json::array();
        for (int k = 0; k < 3; ++k) {
            if (held[size_t(k)][0] == 0) continue;
            lineList.push_back(held[size_t(k)]);
            LineResult expect = EvaluateLine(held[size_t(k)], gm->winningNumbers);
            int matches = k == 0   ? results->matchCount1st
                          : k == 1 ? results->matchCount2nd
                                   : results->matchCount3rd;
            const auto& sel = k == 0   ? results->matchSel1
                              : k == 1 ? results->matchSel2
                                       : results->matchSel3;
            int32_t prize = k == 0   ? results->rewardInDigit1
                            : k == 1 ? results->rewardInDigit2
                                     : results->rewardInDigit3;
            nlohmann::ordered_json currency = nullptr;
            if (expect.jackpot)
                currency = "jackpot";
            else if (prize != 0)
                currency = expect.dollars ? "dollars" : "coins";
            bool table =
                matches == expect.matches && sel[5] == expect.lucky && prize == expect.prize;
            if (expect.jackpot)
                wonDollars += gm->jackpotValue;
            else
                (expect.dollars ? wonDollars : wonCoins) += prize;
            resultList.push_back(
                {{"matches", matches},
                 {"lucky", sel[5]},
                 {"prize", expect.jackpot ? double(gm->jackpotValue) : double(prize)},
                 {"currency", currency},
                 {"table", table}});
        }
        nlohmann::ordered_json serverWallet;
        bool walletMatch = ServerWallet(serverWallet);
        // The balances follow: what the server held before the draw plus what was won.
        bool credited =
            before.is_object() &&
            before["coins"].get<double>() + wonCoins == double(gm->currency1) &&
            std::abs(before["dollars"].get<double>() + wonDollars - double(gm->currency2)) < 0.005;
        out = {{"draw", draw},
               {"draw_id", commitment.kind == Commitment::Kind::offered
                               ? nlohmann::ordered_json(commitment.drawId)
                               : nullptr},
               {"lines", lineList},
               {"winning", gm->winningNumbers},
               {"results", resultList},
               {"before", before},
               {"balances", {{"coins", gm->currency1}, {"dollars", gm->currency2}}},
               {"credited", credited},
               {"server", serverWallet},
               {"wallet_match", walletMatch},
               {"proof", CheckProof(commitment, gm->winningNumbers)}};
        return true;
    }

    // "get_draw_commitment" for the player's draw, seen before that draw.
    Commitment AskCommitment() {
        DatabaseManager* client = DatabaseManager::instance;
        auto req =
            client->Post(protocol::Action::get_draw_commitment,
                         {{std::string(protocol::kUserIdField), GameManager::instance->userName}});
        if (!req || !RealTimeUntil([&] { return req->IsDone(); }, std::chrono::seconds(30)))
            return {};
        Commitment c =
            ReadCommitment(req->Ok() ? std::optional<std::string>(req->Body()) : std::nullopt);
        KeepAnchors();
        return c;
    }

    // The server's seed-chain anchors, the first seen of each chain kept (before the draw, so
    // the draw is checked against what was published ahead of it).
    void KeepAnchors() {
        auto req = DatabaseManager::instance->Post(protocol::Action::get_draw_anchors, {});
        if (!req || !RealTimeUntil([&] { return req->IsDone(); }, std::chrono::seconds(30)) ||
            !req->Ok())
            return;
        if (auto anchors = ReadDrawAnchors(req->Body()); anchors && !anchors_.Keep(*anchors))
            anchorsChanged_ = true;
    }

    // "checked", "failed" or "unavailable" for the draw just played: a proof the server
    // offered (a commitment before the draw) must check.
    std::string CheckProof(const Commitment& commitment, const std::array<int32_t, 6>& winning) {
        std::optional<std::string> proof;
        if (commitment.kind == Commitment::Kind::offered) {
            DatabaseManager* client = DatabaseManager::instance;
            auto req = client->Post(protocol::Action::get_draw_proof,
                                    {{"draw_id", std::to_string(commitment.drawId)}});
            if (req && RealTimeUntil([&] { return req->IsDone(); }, std::chrono::seconds(30)) &&
                req->Ok())
                proof = req->Body();
        }
        // A draw of a chain kept before it: its seed must also hash forward to that anchor.
        if (commitment.kind == Commitment::Kind::offered) {
            KeepAnchors();
            if (anchorsChanged_) return "failed";
            if (const DrawAnchor* anchor = anchors_.Covering(commitment.drawId)) {
                if (!proof ||
                    CheckChainProof(*proof, commitment.drawId, *anchor, winning) != "verified")
                    return "failed";
            }
        }
        return ProofVerdict(commitment, proof, winning);
    }

    // Asks the server for the wallet ("get_currency"): true when it equals the game's.
    bool ServerWallet(nlohmann::ordered_json& out) {
        DatabaseManager* client = DatabaseManager::instance;
        GameManager* gm = GameManager::instance;
        auto req = client->Post(protocol::Action::get_currency,
                                {{std::string(protocol::kUserIdField), gm->userName}});
        if (!RealTimeUntil([&] { return req->IsDone(); }, std::chrono::seconds(30)) || !req->Ok()) {
            out = nullptr;
            return false;
        }
        std::vector<std::string> p = reply::Split(req->Body(), ",");
        std::optional<int32_t> coins = reply::ParseInt(p[0]);
        std::optional<float> dollars = p.size() > 1 ? reply::ParseFloat(p[1]) : std::nullopt;
        if (!coins || !dollars) {
            out = req->Body();
            return false;
        }
        out = {{"coins", *coins}, {"dollars", *dollars}};
        const float sent =
            reply::ParseFloat(reply::FloatText(gm->currency2)).value_or(gm->currency2);
        return *coins == gm->currency1 && *dollars == sent;
    }

    // Play again: back to picking line 1.
    bool NextDraw() {
        auto* results = w_.FindComponent<LottoUIHandler>();
        if (!results) return Error("no results screen");
        zs::Handle button = Shown(results->playAgainButton) ? results->playAgainButton
                                                            : results->playAgainButton_loose;
        Tap(w_.Get(button));
        if (!StepUntil([&] { return InScene(SceneNames::LottoMachine); }, 120))
            return Error("play again did not open the picking screen");
        return true;
    }

    bool Error(std::string why) {
        error_ = std::move(why);
        return false;
    }
    int Fail(const std::string& why) {
        zs::Log::Error("Bot: " + why);
        return 1;
    }

    zs::Random rng_ = zs::Random::Fork();
    std::string error_;
    AnchorBook anchors_;           // the first anchors seen of the server
    bool anchorsChanged_ = false;  // the server later showed another anchor of a kept chain
};

}  // namespace

int RunLotteryBot(zs::World& world, const BotOptions& opt, std::ostream& out) {
    if (opt.server.empty()) {
        zs::Log::Error("Bot: the lottery bot needs --server URL");
        return 2;
    }
    if (opt.seed) zs::Random::Seed(*opt.seed);
    BotPrefs prefs(opt.prefsPath);
    // The bot watches the house adverts unless the settings name a game id of their own.
    zs::Settings& settings = zs::Settings::Global();
    if (!settings.Has("adsGameId")) settings.Set("adsGameId", "house");
    RegisterGameScenes(world);
    if (!world.HasScene(SceneNames::Login))
        world.RegisterScene(std::string(SceneNames::Login), [](zs::World&) {});
    return LotteryBot(world, opt).Run(out);
}

}  // namespace zestory
