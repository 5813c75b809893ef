/*
 * Collects the mail settings, words the player's e-mail and keeps redemption tasks running on a
 * persistent object. Cash() and Gift() fill the same struct from different setting keys, and
 * configured() judges the result. Tasks enter the world's single outbox through Of() and Run().
 * FinishRedemptions() steps that world until the outbox and the HTTP requests are both idle or the
 * time is up.
 */
#include "redeem/redeem_mail.h"

#include <chrono>
#include <thread>

#include "platform/net/http.h"
#include "platform/storage/settings.h"

namespace zestory {

bool RedeemMailSettings::configured() const {
    return server.Configured() && zs::IsValidMailAddress(sender) && zs::IsValidMailAddress(admin) &&
           zs::IsValidMailAddress(support) && zs::IsValidMailAddress(community);
}

RedeemMailSettings RedeemMailSettings::Cash() {
    const zs::Settings& s = zs::Settings::Global();
    RedeemMailSettings m;
    m.server = zs::MailServer::FromSettings(s, "cashMail");
    m.support = s.GetString("supportMailbox");
    m.community = s.GetString("communityMailbox");
    m.sender = m.support;
    m.admin = s.GetString("cashMailAdmin");
    return m;
}

RedeemMailSettings RedeemMailSettings::Gift() {
    const zs::Settings& s = zs::Settings::Global();
    RedeemMailSettings m;
    m.server = zs::MailServer::FromSettings(s, "giftMail");
    m.support = s.GetString("supportMailbox");
    m.community = s.GetString("communityMailbox");
    m.sender = s.GetString("giftMailSender");
    m.admin = s.GetString("giftMailAdmin");
    return m;
}

// The pieces are joined as they come, so `prize` brings its own "$": "$25" with "your amount"
// gives "redeeming $25!" and later "to send your amount to you".
std::string PlayerEmailBody(std::string_view firstName, std::string_view lastName,
                            std::string_view prize, std::string_view sendWhat,
                            const RedeemMailSettings& mail) {
    std::string b;
    b += "Hello ";
    b += firstName;
    b += " ";
    b += lastName;
    b += ",\nCongratulations on redeeming ";
    b += prize;
    b += "! Our Support Team will contact you within the next 10 business days to send ";
    b += sendWhat;
    b += " to you.\nAfter you have received your prize, please send us a photo of yourself with "
         "a prize amount and ";
    b += "\"zestory\"";
    b += " text to ";
    b += mail.community;
    b += ", so that we can celebrate together and add you to the winner's list. Once we receive "
         "your photo we will credit your account with 100.000 coins and 25 tickets!\nPlease "
         "contact our support team at ";
    b += mail.support;
    b += " for any clarification you need.\nCongrats again!";
    return b;
}

std::string ConfirmationNotSentText(const RedeemMailSettings& mail) {
    return std::string(RedeemTexts::kConfirmationNotSent) + mail.support;
}

// ------------------------------------------------------------------ outbox

RedeemOutbox& RedeemOutbox::Of(zs::World& world) {
    // Searching first keeps one outbox per world, so Busy() counts the tasks of both screens
    // together.
    if (auto* box = world.FindComponent<RedeemOutbox>()) return *box;
    zs::Object* o = world.Create("RedeemOutbox");
    o->MarkPersistent();
    return *o->AddComponent<RedeemOutbox>();
}

zs::TaskId RedeemOutbox::Run(zs::Task task) {
    // Ended tasks are dropped here, at the next Run(); without this the list would grow with each
    // redemption.
    std::erase_if(tasks_, [&](zs::TaskId id) { return !GetWorld().IsTaskRunning(id); });
    zs::TaskId id = StartTask(std::move(task));
    // A task may already be over when StartTask returns. Its id is still returned but not kept.
    if (GetWorld().IsTaskRunning(id)) tasks_.push_back(id);
    return id;
}

size_t RedeemOutbox::Busy() const {
    size_t n = 0;
    // Ids of ended tasks may still be in the list; they add 0, so the count holds between calls to
    // Run().
    for (zs::TaskId id : tasks_) n += GetWorld().IsTaskRunning(id);
    return n;
}

bool FinishRedemptions(zs::World& world, double maxSeconds) {
    auto* box = world.FindComponent<RedeemOutbox>();
    auto busy = [&] { return (box && box->Busy() > 0) || zs::Http::InFlight() > 0; };
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (busy()) {
        // Tested only while something is busy, so an idle world returns true even with maxSeconds
        // at 0. The test comes between steps, so the call can overrun by one pass.
        if (std::chrono::steady_clock::now() > until) return false;
        zs::Mail::WaitForActivity(10);
        zs::Http::WaitForActivity(10);
        // Each pass moves the world on by a fixed 1/60 second however long the waits took, while
        // the deadline follows the real clock.
        world.Step(1.0 / 60);
    }
    return true;
}

}  // namespace zestory
