/*
 * Runs the ticket lobby: choosing, unlocking and opening tickets, their prize tables, the balances
 * and the special-ticket popup. A choice sets CurrentTicket and then either opens the ticket or
 * asks about unlocking it; the confirmation checks everything again, takes the coins and opens it.
 * Ticket numbers run from 1 to 12, while buttons, titles and screens are stored from 0, hence the
 * index - 1 throughout. askedUnlock_ holds the number being asked about, and 0 means no question
 * is open.
 */
#include "scratch/my_scratcher.h"

#include <utility>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "rewards/ads_script.h"
#include "scratch/paid_ticket.h"
#include "text/number_text.h"

namespace zestory {

// Returns a reference to the one stored function, so assigning to the result replaces the opener
// for later calls. Until then a URL is only logged.
std::function<void(const std::string&)>& MyScratcher::UrlOpener() {
    static std::function<void(const std::string&)> opener = [](const std::string& url) {
        zs::Log::Info("Open URL: " + url);
    };
    return opener;
}

void MyScratcher::OnCreate() {
    // The tickets work on fresh copies of the player's balances from here on.
    LotteryController::InitFunc();
    GameManager* gm = GameManager::instance;
    if (gm && gm->userNumbers1[0] != 0)
        if (zs::Object* o = Obj(LottoAlertButton)) o->Hide();
}

void MyScratcher::OnFirstFrame() {
    if (DatabaseManager::instance) DatabaseManager::instance->GetTwoDayTicketTimeFromServer();
    CurrentActiveScratchManagersList.clear();
    UpdateCurrencyData();
}

void MyScratcher::OnEnable() {
    InitTicketLocks();
    if (MenuCanvas::instance)
        if (zs::Object* front = MenuCanvas::instance->FrontPanel(); front && !front->ActiveSelf())
            front->Show();
}

void MyScratcher::OnFrame() {
    if (!GetWorld().GetInput().BackKeyPressedThisFrame()) return;
    zs::Object* panel = Obj(ScratchTicketPanel);
    // While a ticket is open the back key is ignored here, so it does not leave the scene.
    if (panel && panel->ActiveSelf()) return;
    OnClickHomeButton();
}

void MyScratcher::OnClickHomeButton() {
    zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);  // saved by the next writer
    GetWorld().LoadScene(SceneNames::Login);
}

void MyScratcher::InitTicketLocks() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    for (const Premium& p : kPremiumTickets) {
        // Only tickets already owned lose their lock; the others keep it and stay for sale.
        if (!gm->HasSpecialTicket(p.name)) continue;
        if (zs::Object* button = Obj(SelectionTickets[size_t(p.index - 1)]))
            if (zs::Object* lock = button->Child(0)) lock->Hide();
        zs::Prefs::Global().SetInt(p.name, 1);
        zs::Prefs::Global().Save();
    }
}

void MyScratcher::OnSelectAnyTicket(int index) {
    if (index < 1 || index > 12) {
        zs::Log::Error("OnSelectAnyTicket: no ticket " + std::to_string(index));
        return;
    }
    CurrentTicket = GetWorld().GetInput().SelectedObject();
    // A click that did not come through the pointer (a test, a key) selects nothing.
    if (!Obj(CurrentTicket)) CurrentTicket = SelectionTickets[size_t(index - 1)];
    const Premium* premium = LockedPremium(index);
    // A ticket that cannot be bought or cannot be played is neither sold nor opened.
    if (RefuseTicket(premium)) return;
    // No premium entry means an ordinary or already unlocked ticket, which opens without a
    // question.
    if (!premium) return OpenTicket(index);
    // Only the number is remembered here; no coins are taken until OnClickConfirmUnlock.
    askedUnlock_ = index;
    if (zs::Label* l = UnlockConfirmText.Get())
        l->text = UnlockQuestion(TicketTitles[size_t(index - 1)], premium->price);
    SetActiveIf(UnlockConfirmDialogue, true);
}

// Returns the price entry only while the ticket still has to be bought, and nullptr for an
// ordinary or owned one. It looks at the button in CurrentTicket, so that must be set first.
// Without a game manager ownership cannot be shown, and the ticket counts as locked.
const MyScratcher::Premium* MyScratcher::LockedPremium(int index) const {
    zs::Object* button = Obj(CurrentTicket);
    GameManager* gm = GameManager::instance;
    for (const Premium& p : kPremiumTickets) {
        if (p.index != index) continue;
        // A button without its lock sells nothing (scene data without locks).
        if (!button || button->ChildCount() == 0) return nullptr;
        return gm && gm->HasSpecialTicket(p.name) ? nullptr : &p;
    }
    return nullptr;
}

// Both conditions are checked without an early return, so both messages can appear: 100 coins
// against a price of 500 with 0 tickets opens the two dialogues together. For a ticket that needs
// no unlocking only the ticket count matters.
bool MyScratcher::RefuseTicket(const Premium* premium) {
    LotteryController& lc = LotteryController::Instance();
    bool refused = false;
    if (premium && lc.Coins < premium->price) {
        SetActiveIf(InsufficientCoinsDialogue, true);
        refused = true;
    }
    if (lc.tickets <= 0) {
        SetActiveIf(LessTicketPanel, true);
        refused = true;
    }
    return refused;
}

// An empty title gives "Unlock this ticket" as the first line.
std::string MyScratcher::UnlockQuestion(const std::string& title, int32_t price) {
    // Two lines, so the price (its thousands apart) never wraps in the middle.
    return "Unlock " + (title.empty() ? std::string("this ticket") : title) + "\nfor " +
           ThousandsText(price) + " coins?";
}

void MyScratcher::OnClickConfirmUnlock() {
    // Taking the number and clearing it in one step makes a second click find 0, which the range
    // check below turns away.
    int index = std::exchange(askedUnlock_, 0);
    SetActiveIf(UnlockConfirmDialogue, false);
    if (index < 1 || index > 12) return;
    CurrentTicket = SelectionTickets[size_t(index - 1)];
    // Checked again: the balance or the ticket count may have changed while it asked.
    const Premium* premium = LockedPremium(index);
    if (RefuseTicket(premium)) return;
    if (premium) {
        LotteryController& lc = LotteryController::Instance();
        // RefuseTicket has just made sure that the coins cover the price, so the balance does not
        // go below zero.
        lc.Coins -= premium->price;
        lc.SaveData();
        // The lock is hidden rather than removed, because LockedPremium takes a button without
        // children as one that sells nothing.
        if (zs::Object* button = Obj(CurrentTicket))
            if (zs::Object* lock = button->Child(0)) lock->Hide();
        // Each name is appended with a closing semicolon, while the database is given the bare
        // name.
        if (GameManager* gm = GameManager::instance)
            gm->specialTicketsList += std::string(premium->name) + ";";
        if (DatabaseManager::instance)
            DatabaseManager::instance->SetSpecialTicketsList(premium->name);
    }
    OpenTicket(index);
}

void MyScratcher::OnClickCancelUnlock() {
    askedUnlock_ = 0;
    SetActiveIf(UnlockConfirmDialogue, false);
}

// Shows the panel and the parent before the screen itself. CurrentTicket must already be set, as
// its button's name forms the key that records the first opening.
void MyScratcher::OpenTicket(int index) {
    zs::Object* button = Obj(CurrentTicket);
    SetActiveIf(ScratchTicketPanel, true);
    SetActiveIf(ScratchTicketsParentObj, true);
    // The order of the screens under this parent is the ticket order: ticket 3 is child 2.
    if (zs::Object* tickets = Obj(ScratchTicketsParentObj))
        if (zs::Object* screen = tickets->Child(size_t(index - 1))) screen->Show();

    std::string key = PrefKeys::OpenedOnceKey(button ? button->Name() : "");
    zs::Prefs& prefs = zs::Prefs::Global();
    // What counts is whether the key exists, not its value, so the prize table comes up by itself
    // only on the first opening.
    if (!prefs.HasKey(key)) {
        SetActiveIf(PrizeTableParentObj, true);
        if (zs::Object* tables = Obj(PrizeTableParentObj))
            if (zs::Object* table = tables->Child(size_t(index - 1))) table->Show();
        prefs.SetInt(key, 1);
        prefs.Save();
    }
}

void MyScratcher::OnClickPrizeButton() {
    zs::Object* current = Obj(CurrentTicket);
    if (!current) return;
    SetActiveIf(PrizeTableParentObj, true);
    // The table is found by the button's place among its siblings, so buttons and tables must be
    // kept in the same order.
    if (zs::Object* tables = Obj(PrizeTableParentObj))
        if (zs::Object* table = tables->Child(current->SiblingIndex())) table->Show();
}

void MyScratcher::OnClickBackButton() {
    zs::Object* current = Obj(CurrentTicket);
    if (!current) return;
    if (zs::Object* tables = Obj(PrizeTableParentObj))
        if (zs::Object* table = tables->Child(current->SiblingIndex())) table->Hide();
}

// Copies the current balances into the labels; it has to be called again after a change for the
// lobby to show it.
void MyScratcher::UpdateCurrencyData() {
    LotteryController& lc = LotteryController::Instance();
    // The same forms as the menu's balances and the lobby's prices.
    if (zs::Label* l = coinsPanel.Get()) l->text = ThousandsText(lc.Coins);
    if (zs::Label* l = dollarPanel.Get()) l->text = DollarText(lc.Dollars);
}

void MyScratcher::LoadLottoScene() {
    GetWorld().LoadScene(SceneNames::LottoMachine);
}

void MyScratcher::ShowAdForTicket() {
    zs::Prefs& prefs = zs::Prefs::Global();
    int32_t count = prefs.GetInt(PrefKeys::AdsToBeShownCount) + 1;
    prefs.SetInt(PrefKeys::AdsToBeShownCount, count);
    // The stored count reaches 15 on the fifteenth call, which asks for the ad and starts again
    // from 0. The count restarts even when no ad script exists.
    if (count > 14) {
        if (AdsScript::instance) AdsScript::instance->ShowRewardedAd("NULL");
        prefs.SetInt(PrefKeys::AdsToBeShownCount, 0);
    }
    prefs.Save();
}

void MyScratcher::ShowRateUsPanel() {
    (void)zs::Prefs::Global().GetInt(PrefKeys::RateUsPanel);
}

void MyScratcher::OnClickRateUs() {
    std::string package = zs::Settings::Global().GetString("appPackageId", "com.zestory.game");
    // An opener that has been set to an empty function is skipped, and the preference below is
    // still saved.
    if (auto& open = UrlOpener()) open("market://details?id=" + package);
    zs::Prefs::Global().SetInt(PrefKeys::RateUsPanel, 1);
    zs::Prefs::Global().Save();
}

// The text sits in the first child of the popup's second child. The class name is kept so that
// OnClickShowSpecialTicket can find the ticket that raised the popup.
void MyScratcher::ShowSpecialTicketPopup(const std::string& text, const std::string& className) {
    zs::Object* popup = Obj(SpecialTicketPopup);
    if (popup) popup->Show();
    zs::Object* second = popup ? popup->Child(1) : nullptr;
    zs::Object* textObj = second ? second->Child(0) : nullptr;
    if (zs::Label* l = textObj ? textObj->GetComponent<zs::Label>() : nullptr) l->text = text;
    CurrentTicketClassName = className;
}

void MyScratcher::SetSpecialTicketTime(const std::string& val) {
    SpecialTicketLastOpenTime = val;
}

void MyScratcher::OnClickShowSpecialTicket() {
    // The ticket that raised the popup, whichever paid ticket class it is.
    for (PaidTicket* ticket : GetWorld().FindComponents<PaidTicket>())
        if (ticket->PopupClassName() == CurrentTicketClassName) {
            // Only the first ticket with the matching name is closed, before the special ticket is
            // shown.
            ticket->CloseMe();
            break;
        }
    zs::Object* popup = Obj(SpecialTicketPopup);
    zs::Object* second = popup ? popup->Child(1) : nullptr;
    zs::Object* textObj = second ? second->Child(0) : nullptr;
    zs::Label* l = textObj ? textObj->GetComponent<zs::Label>() : nullptr;
    // The popup's own text decides whether an ad is asked for, so this string must match the
    // wording passed to ShowSpecialTicketPopup exactly.
    if (l && l->text == "WATCH AN AD FOR TICKET" && AdsScript::instance)
        AdsScript::instance->ShowRewardedAd("NULL");
    SetActiveIf(SpecialTicketPopup, false);
    SetActiveIf(SpecialTicket, true);
}

// Shows the listed objects again, passing over handles that no longer resolve, and empties the
// list so that a second cancel has nothing to show.
void MyScratcher::OnClickCancelShowSpecialTicket() {
    for (zs::Handle h : CurrentActiveScratchManagersList)
        if (zs::Object* o = Obj(h)) o->Show();
    CurrentActiveScratchManagersList.clear();
}

}  // namespace zestory
