#include "rewards/ticket_daily.h"

#include <string>

#include "backend/database_manager.h"
#include "backend/reply_reader.h"
#include "backend/reply_text.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "protocol/actions.h"
#include "text/number_text.h"

namespace zestory {
namespace {

using protocol::Action;

// Posts one of the timer's two actions with the backend client's frame.
zs::HttpRequestPtr SendTimerAction(Action action) {
    DatabaseManager* client = DatabaseManager::instance;
    GameManager* gm = GameManager::instance;
    if (!client || !gm || !client->Online()) return nullptr;
    return client->Post(action, {{std::string(protocol::kUserIdField), gm->userName}});
}

// An offline session (no server set) sends nothing and says nothing about it.
bool Offline() {
    return DatabaseManager::instance && !DatabaseManager::instance->Online();
}

int32_t TicketsHeld() {
    return GameManager::instance ? GameManager::instance->tickets : 0;
}

}  // namespace

void TicketDaily::OnFirstFrame() {
    if (zs::Object* o = GetWorld().Find("PageSound"))
        pageSound = o->GetComponent<zs::SoundSource>();
    StartTask(GetTicketsTime());
}

void TicketDaily::OnFrame() {
    if (!_isCountDownStarted) return;
    if (zs::Object* button = GetWorld().Get(FreeTicketsButton);
        button && button->ActiveInHierarchy())
        return;
    float now = float(GetWorld().GetTime().timeSinceLevelLoad);
    GetWorld().WakeIn(_timeStamp + 1.0 - now);  // the next tick
    if (now - _timeStamp < 1) return;
    // An hours value of -1 from the server freezes the seconds; the rest still runs.
    if (_hours != -1) {
        _seconds = _seconds - 1;
        _timeStamp = now;
    }
    // The seconds restart at 60, not 59: the total counted equals what the server gave.
    // "Would go below 0" is tested before subtracting, so that whatever whole numbers
    // the server sent (down to the smallest 32-bit one) the step stays defined.
    if (_seconds <= 0) {
        _seconds = 60;
        if (_minutes > 0) {
            _minutes = _minutes - 1;
        } else {
            _minutes = 59;
            if (_hours > 0) {
                _hours = _hours - 1;
            } else {
                _isCountDownStarted = false;
                _hours = 0;
                _minutes = 0;
                _seconds = 0;
                if (TicketsHeld() <= 9) {
                    if (zs::Label* label = TicketsTimeLeftStatus.Get()) {
                        zs::Object* parent = label->GetObject().Parent();
                        if (zs::Object* panel = parent ? parent->Parent() : nullptr) panel->Hide();
                    }
                    OnClickGetFreeTickets();
                }
            }
        }
    }
    if (zs::Label* label = TicketsTimeLeftStatus.Get())
        label->text =
            "You will get free tickets after: " + CountdownText(_hours, _minutes, _seconds);
}

void TicketDaily::OnClickGetFreeTickets() {
    if (_hours > 0 || _minutes > 0 || _seconds > 0 || TicketsHeld() > 9) return;
    LotteryController& catalogue = LotteryController::Instance();
    if (zs::SoundSource* sound = pageSound.Get()) {
        sound->SetVolume(catalogue.volume);
        sound->Play();
    }
    if (zs::Object* button = GetWorld().Get(FreeTicketsButton)) button->Hide();
    catalogue.AddTickets(10);
    StartTask(UpdateTicketsTimeStamp());
}

zs::Task TicketDaily::GetTicketsTime() {
    auto req = SendTimerAction(Action::get_tickets_time);
    if (!req) {
        if (Offline()) co_return;
        zs::Log::Error("get_tickets_time: no backend client or player state, nothing sent");
        co_return;
    }
    co_await req->Done();
    if (!req->Ok()) {
        zs::Log::Error(req->Error());
        co_return;
    }
    std::string reply = req->Body();
    req.reset();
    zs::Log::Info(reply);
    if (reply.find(protocol::kLooseErrorMarker) != std::string::npos) {
        // The server has no running period for this player: the batch is due now.
        _hours = 0;
        _minutes = 0;
        _seconds = 0;
        _isCountDownStarted = true;
    } else {
        // Read piece by piece: a bad piece stops the reading with the ones before it
        // set, and no more pieces are found than the three read.
        ReplyReader in(Action::get_tickets_time, reply, protocol::kTimeSeparator);
        int32_t seconds = 0;
        in.Int(_hours, "hours").Int(_minutes, "minutes").Int(seconds, "seconds");
        if (!in.ok()) co_return;
        _isCountDownStarted = true;
        _seconds = float(seconds);
    }
    _timeStamp = float(GetWorld().GetTime().timeSinceLevelLoad);
}

zs::Task TicketDaily::UpdateTicketsTimeStamp() {
    auto req = SendTimerAction(Action::update_tickets_time_stamp);
    if (!req) {
        if (Offline()) co_return;
        zs::Log::Error(
            "update_tickets_time_stamp: no backend client or player state, nothing sent");
        co_return;
    }
    co_await req->Done();
    if (!req->Ok()) {
        zs::Log::Error(req->Error());
        co_return;
    }
    zs::Log::Info(req->Body());
    req.reset();
    StartTask(GetTicketsTime());
}

}  // namespace zestory
