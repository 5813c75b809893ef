// The backend client's lottery requests: lines, countdown, draw, delete, after-draw chain,
// jackpot, count, and the draws' proofs.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend/database_manager.h"
#include "backend/database_manager_parts.h"
#include "backend/reply_reader.h"
#include "backend/reply_text.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"

namespace zestory {

using protocol::Action;
namespace proto = protocol;
using namespace db_parts;  // the helpers every file of DatabaseManager uses

namespace {

// The whole reply of a "set_user_numbers" that stored the lines.
constexpr std::string_view kLinesStored = "Success";

}  // namespace

void DatabaseManager::SaveUserNumbers(const std::string& _obj, LineStoreScreen* _screen) {
    const GameManager* gm = Player();
    StartForPlayer(
        "SaveUserNumbers",
        gm ? SendUserNumbersToServer({gm->userNumbers1, gm->userNumbers2, gm->userNumbers3}, _obj,
                                     ScreenRef<LineStoreScreen>(_screen))
           : zs::Task{});
}

zs::Task DatabaseManager::SendUserNumbersToServer(std::array<std::array<int32_t, 6>, 3> lines,
                                                  std::string _obj,
                                                  ScreenRef<LineStoreScreen> _screen) {
    (void)_obj;  // the scene opened after an upload is always the countdown
    BackendRequest request = Ask(Action::set_user_numbers,
                                 {UserId(),
                                  {"numbers1", LineText(lines[0])},
                                  {"numbers2", LineText(lines[1])},
                                  {"numbers3", LineText(lines[2])}},
                                 {.log = RequestLog::none});
    Reply reply = co_await request;
    if (!reply) {
        if (auto* screen = _screen.Get()) screen->UserNumbersNotSent();
        co_return;
    }
    // Only "Success" means the lines are stored for the draw; anything else ("Error!
    // ...", such as a line sent once its draw has taken place) is a refusal: a line the
    // server does not hold must neither open the countdown nor be paid at the draw.
    if (reply.text != kLinesStored) {
        zs::Log::Error("set_user_numbers: the lines were not stored: " + reply.text);
        if (auto* screen = _screen.Get()) screen->UserNumbersRefused(reply.text);
        co_return;
    }
    if (GameManager* gm = Player()) gm->storedNumbers = lines;
    GetWorld().LoadScene(SceneNames::WinningNumbers);
    zs::Log::Info("User numbers upload complete!");
}

void DatabaseManager::GetUserNumbers() {
    StartForPlayer("GetUserNumbers", GetUserNumbersFromServer());
}

zs::Task DatabaseManager::GetUserNumbersFromServer() {
    Reply reply = co_await Ask(Action::get_user_numbers, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;  // a "NULL" reply: nothing stored for this player
    ReplyReader lines(Action::get_user_numbers, reply.text, proto::kRecordSeparator);
    ReplyReader line1 = lines.Nested(proto::kLineSeparator, "line 1");
    ReplyReader line2 = lines.Nested(proto::kLineSeparator, "line 2");
    ReplyReader line3 = lines.Nested(proto::kLineSeparator, "line 3");
    // Line 1's slot count governs all three; each slot is written line by line, so
    // a bad piece leaves the slots before it with their new values.
    for (size_t i = 0; lines.ok() && !line1.AtEnd(); ++i) {
        if (i == gm->userNumbers1.size()) {
            lines.Fail("more than 6 numbers in line 1");
            break;
        }
        line1.Int(gm->userNumbers1[i], "a number of line 1");
        line2.Int(gm->userNumbers2[i], "a number of line 2");
        line3.Int(gm->userNumbers3[i], "a number of line 3");
    }
    // Read whole, these are the lines the server holds for the player's draw.
    if (lines.ok()) gm->storedNumbers = {gm->userNumbers1, gm->userNumbers2, gm->userNumbers3};
}

void DatabaseManager::GetCountDownTime(LobbyScreen* _uiHandler) {
    StartForPlayer("GetCountDownTime",
                   GetCountDownTimeFromServer(ScreenRef<LobbyScreen>(_uiHandler)));
}

zs::Task DatabaseManager::GetCountDownTimeFromServer(ScreenRef<LobbyScreen> _uiHandler) {
    Reply reply = co_await Ask(Action::get_count_down, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    float hours = 0, minutes = 0, seconds = 0;  // "Lottery Expired": all zero
    if (!Contains(reply.text, proto::kLotteryExpired)) {
        // All three are read before any is written: a countdown is never left half
        // old, half new.
        ReplyReader in(Action::get_count_down, reply.text, proto::kTimeSeparator);
        in.Float(hours, "hours").Float(minutes, "minutes").Float(seconds, "seconds");
        if (!in.ok()) co_return;
    }
    gm->lotterySeconds = seconds;
    gm->lotteryMinutes = minutes;
    gm->lotteryHours = hours;
    if (auto* lobby = _uiHandler.Get()) lobby->InitMe();
}

void DatabaseManager::GetCountDownTime(CountdownScreen* _winNum, CountdownScreen* _winNum2) {
    StartForPlayer("GetCountDownTime",
                   GetCountDownTimeFromServer(ScreenRef<CountdownScreen>(_winNum),
                                              ScreenRef<CountdownScreen>(_winNum2)));
}

zs::Task DatabaseManager::GetCountDownTimeFromServer(ScreenRef<CountdownScreen> _winNum,
                                                     ScreenRef<CountdownScreen> _winNum2) {
    // No marker test here: the countdown screen reads expiry and errors itself.
    Reply reply =
        co_await Ask(Action::get_count_down, OnlyUserId(), {.test = proto::MarkerTest::none});
    if (!reply) co_return;
    if (auto* screen = FirstPresent(_winNum, _winNum2)) screen->SetCountDownTime(reply.text);
}

void DatabaseManager::DrawLottery(CountdownScreen* _winNum, CountdownScreen* _winNum2) {
    StartForPlayer("DrawLottery", DrawLotteryRoutine(_winNum, _winNum2));
}

zs::Task DatabaseManager::DrawLotteryRoutine(ScreenRef<CountdownScreen> _winNum,
                                             ScreenRef<CountdownScreen> _winNum2) {
    Reply reply = co_await Ask(Action::draw_lottery, OnlyUserId());
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    // Read whole before anything is written: six numbers, each 1 to 54 (the reader's
    // bounds), the first five distinct. Anything else is no draw: it would be matched
    // and paid as if real (five equal balls matched five times over).
    std::array<int32_t, 6> drawn{};
    ReplyReader in(Action::draw_lottery, reply.text, proto::kLineSeparator);
    size_t count = 0;
    for (; in.ok() && !in.AtEnd(); ++count) {
        if (count == drawn.size()) {
            in.Fail("more than 6 winning numbers");
            break;
        }
        in.Int(drawn[count], "winning numbers");
    }
    if (!in.ok()) co_return;
    if (count != drawn.size()) {
        in.Fail(std::to_string(count) + " winning numbers, not 6");
        co_return;
    }
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j)
            if (drawn[i] == drawn[j]) {
                in.Fail("winning number " + std::to_string(drawn[i]) + " drawn twice");
                co_return;
            }
    gm->winningNumbers = drawn;
    if (auto* screen = FirstPresent(_winNum, _winNum2)) screen->DrawLottery();
}

void DatabaseManager::DeleteUserNumbers() {
    StartForPlayer("DeleteUserNumbers", DeleteUserDataAfterLottery());
}

zs::Task DatabaseManager::DeleteUserDataAfterLottery() {
    Reply reply =
        co_await Ask(Action::delete_user_numbers, OnlyUserId(), {.log = RequestLog::none});
    if (reply) zs::Log::Info("User data deleted after lottery opened!");
}

void DatabaseManager::UpdateUserDataAfterLottery(DrawResultsScreen* _obj) {
    StartForPlayer("UpdateUserDataAfterLottery", UpdateUserDataAfterLotteryDraw(_obj));
}

zs::Task DatabaseManager::UpdateUserDataAfterLotteryDraw(ScreenRef<DrawResultsScreen> _obj) {
    // Both steps run to their end whatever their outcome; the button shows regardless.
    co_await UpdateUserCurrency();
    co_await DeleteUserDataAfterLottery();
    if (auto* results = _obj.Get()) results->SetActivePlayAgainButton();
}

void DatabaseManager::GetJackpot() {
    StartTask(GetJackpotValue());
}

zs::Task DatabaseManager::GetJackpotValue() {
    Reply reply = co_await Ask(Action::get_jackpot_value, {});
    GameManager* gm = Player();
    if (!reply || !gm) co_return;
    ReplyReader(Action::get_jackpot_value, reply.text, {}).Float(gm->jackpotValue, "jackpot");
}

void DatabaseManager::UpdateLotteryCount() {
    StartForPlayer("UpdateLotteryCount", SetLotteryCount());
}

zs::Task DatabaseManager::SetLotteryCount() {
    co_await Ask(Action::update_lottery_count, OnlyUserId());
}

namespace {

bool ReadInt64(std::string_view text, int64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool IsHex64(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == text.npos;
}

// DRAW_ID;DRAW_TIME;COMMITMENT;FIXED_AT, then ;SEED;N1,...,N5,LUCKY in a proof.
std::optional<DrawProof> ReadDrawProof(std::string_view text, bool withSeed) {
    std::vector<std::string> p = reply::Split(text, proto::kRecordSeparator);
    DrawProof out;
    if (p.size() != (withSeed ? 6u : 4u) || !ReadInt64(p[0], out.drawId) ||
        !ReadInt64(p[1], out.drawTime) || !IsHex64(p[2]) || !ReadInt64(p[3], out.fixedAt))
        return std::nullopt;
    out.commitment = p[2];
    if (withSeed) {
        std::vector<std::string> n = reply::Split(p[5], proto::kLineSeparator);
        if (!IsHex64(p[4]) || n.size() != out.numbers.size()) return std::nullopt;
        out.seed = p[4];
        for (size_t i = 0; i < n.size(); ++i) {
            std::optional<int32_t> v = reply::ParseInt(n[i]);
            if (!v || *v < 1 || *v > 54) return std::nullopt;
            out.numbers[i] = *v;
        }
    }
    return out;
}

}  // namespace

void DatabaseManager::GetDrawCommitment(DrawProofScreen* _obj) {
    StartForPlayer("GetDrawCommitment", GetDrawCommitmentRoutine(ScreenRef<DrawProofScreen>(_obj)));
}

zs::Task DatabaseManager::GetDrawCommitmentRoutine(ScreenRef<DrawProofScreen> _obj) {
    // "user_id" is an optional field of this action: the draw of the player's lines.
    Fields form = BuildForm(Action::get_draw_commitment, {});
    form.push_back(UserId());
    Reply reply = co_await BackendRequest(serverUrl, Action::get_draw_commitment, form);
    if (!reply) co_return;
    std::optional<DrawProof> proof = ReadDrawProof(reply.text, false);
    if (!proof) {
        zs::Log::Error("get_draw_commitment: not a commitment: " + reply.text.substr(0, 200));
        co_return;
    }
    if (auto* screen = _obj.Get()) screen->SetDrawProof(*proof);
    // The anchors published so far, kept before the draw takes place.
    Reply anchors = co_await Ask(Action::get_draw_anchors, {});
    if (anchors) KeepAnchors(anchors.text);
}

// The preference keys of a server's kept anchors, followed by its address.
constexpr std::string_view kAnchorsKey = "drawAnchors ";
constexpr std::string_view kAnchorsChangedKey = "drawAnchorsChanged ";

DatabaseManager::ServerAnchors& DatabaseManager::KeptAnchors() {
    auto [it, fresh] = anchors_.try_emplace(serverUrl);
    if (fresh) {
        zs::Prefs& prefs = zs::Prefs::Global();
        const std::string kept = prefs.GetString(std::string(kAnchorsKey) + serverUrl);
        if (auto anchors = ReadDrawAnchors(kept)) it->second.book.Keep(*anchors);
        it->second.changed = prefs.GetInt(std::string(kAnchorsChangedKey) + serverUrl) != 0;
    }
    return it->second;
}

void DatabaseManager::KeepAnchors(const std::string& reply) {
    std::optional<std::vector<DrawAnchor>> anchors = ReadDrawAnchors(reply);
    if (!anchors) return;
    ServerAnchors& kept = KeptAnchors();
    const size_t before = kept.book.size();
    zs::Prefs& prefs = zs::Prefs::Global();
    if (!kept.book.Keep(*anchors)) {
        if (!kept.changed) {
            kept.changed = true;
            prefs.SetInt(std::string(kAnchorsChangedKey) + serverUrl, 1);
            prefs.Save();
        }
        zs::Log::Error(
            "get_draw_anchors: the server shows another anchor of a chain it had "
            "published");
        return;
    }
    if (kept.book.size() != before) {
        prefs.SetString(std::string(kAnchorsKey) + serverUrl, kept.book.Text());
        prefs.Save();
    }
}

void DatabaseManager::GetDrawProof(int64_t drawId, DrawProofScreen* _obj) {
    StartTask(GetDrawProofRoutine(drawId, ScreenRef<DrawProofScreen>(_obj)));
}

zs::Task DatabaseManager::GetDrawProofRoutine(int64_t drawId, ScreenRef<DrawProofScreen> _obj) {
    Fields fields;
    fields.emplace_back("draw_id", std::to_string(drawId));
    Reply reply = co_await Ask(Action::get_draw_proof, std::move(fields));
    if (!reply) co_return;
    std::optional<DrawProof> proof = ReadDrawProof(reply.text, true);
    if (!proof || proof->drawId != drawId) {
        zs::Log::Error("get_draw_proof: not the proof of draw " + std::to_string(drawId) + ": " +
                       reply.text.substr(0, 200));
        co_return;
    }
    // Checked against the anchors kept from this server, never against new ones alone.
    const std::string proofText = reply.text;
    Reply anchors = co_await Ask(Action::get_draw_anchors, {});
    if (anchors) KeepAnchors(anchors.text);
    const ServerAnchors& kept = KeptAnchors();
    const DrawAnchor* anchor = kept.changed ? nullptr : kept.book.Covering(drawId);
    std::array<int32_t, 6> winning = proof->numbers;
    if (GameManager* gm = Player()) winning = gm->winningNumbers;
    proof->verified = anchor && CheckChainProof(proofText, drawId, *anchor, winning) == "verified";
    if (auto* screen = _obj.Get()) screen->SetDrawProof(*proof);
}

}  // namespace zestory
