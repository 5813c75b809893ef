/*
 * Runs the lobby from which a ticket screen is opened, and keeps the state that ticket screens
 * share with it. A selection passes through the premium purchase, then the ticket count, then the
 * showing of the screen and, once per button name, its prize table. CurrentTicket remembers the
 * chosen button so that the prize-table buttons know which table to use. A ticket screen calls
 * back for advert pacing and for the special-ticket popup, whose accept and cancel handlers work
 * on the class name and card handles left here.
 */
#include "scratch/my_scratcher.h"

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/lottery_controller.h"
#include "core/number_text.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/settings.h"
#include "rewards/ads_script.h"
#include "scratch/paid_ticket.h"

namespace zestory {

// The opener is built on the first call and returned by reference, so assigning to the result
// replaces it for later callers. An empty function may be assigned, since OnClickRateUs tests it
// before the call.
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
        if (zs::Object* front = MenuCanvas::instance->FrontPanel(); front && !front->activeSelf())
            front->Show();
}

// While the ticket panel is showing, the key press is ignored here, so the player cannot drop out
// to the login scene in the middle of a ticket.
void MyScratcher::OnFrame() {
    if (!world().input().BackKeyPressedThisFrame()) return;
    zs::Object* panel = Obj(ScratchTicketPanel);
    if (panel && panel->activeSelf()) return;
    zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);  // saved by the next writer
    world().LoadScene(SceneNames::Login);
}

void MyScratcher::InitTicketLocks() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    for (const Premium& p : kPremiumTickets) {
        if (!gm->HasSpecialTicket(p.name)) continue;
        // Ticket numbers start at 1 and the array at 0: Ticket_3 has its button in slot 2.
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
    // The object under the pointer is taken first; the fallback below picks the button by number,
    // so index 12 gives slot 11.
    CurrentTicket = world().input().SelectedObject();
    // A click that did not come through the pointer (a test, a key) selects nothing.
    if (!Obj(CurrentTicket)) CurrentTicket = SelectionTickets[size_t(index - 1)];
    zs::Object* button = Obj(CurrentTicket);
    LotteryController& lc = LotteryController::Instance();
    GameManager* gm = GameManager::instance;

    bool purchaseFailed = false;
    for (const Premium& p : kPremiumTickets) {
        if (p.index != index || !button || button->ChildCount() == 0) continue;
        // An owned premium ticket leaves the loop with no charge and goes on to the ticket count.
        if (gm && gm->HasSpecialTicket(p.name)) break;
        if (lc.Coins < p.price) {
            SetActiveIf(InsufficientCoinsDialogue, true);
            purchaseFailed = true;
        } else {
            lc.Coins -= p.price;
            // The coins are saved before the lock is lifted and the ownership recorded, both in
            // the local list and through the database manager. The semicolon ends the name in the
            // list.
            lc.SaveData();
            button->Child(0)->Hide();
            if (gm) gm->specialTicketsList += std::string(p.name) + ";";
            if (DatabaseManager::instance) DatabaseManager::instance->SetSpecialTicketsList(p.name);
        }
        break;
    }

    // This comes after the purchase, so an unlock that was just paid for stands even when there is
    // no ticket to play it with.
    if (lc.tickets <= 0) {
        SetActiveIf(LessTicketPanel, true);
        return;
    }
    if (purchaseFailed) return;

    SetActiveIf(ScratchTicketPanel, true);
    SetActiveIf(ScratchTicketsParentObj, true);
    if (zs::Object* tickets = Obj(ScratchTicketsParentObj))
        if (zs::Object* screen = tickets->Child(size_t(index - 1))) screen->Show();

    // The key is made from the button's name, not its number, so renaming a button in the scene
    // makes its prize table open by itself once more.
    std::string key = PrefKeys::OpenedOnceKey(button ? button->name() : "");
    zs::Prefs& prefs = zs::Prefs::Global();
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
    // The table is chosen by the button's position under its parent, whereas OnSelectAnyTicket
    // uses the ticket number. The two agree as long as the buttons and the prize tables are kept
    // in the same order.
    if (zs::Object* tables = Obj(PrizeTableParentObj))
        if (zs::Object* table = tables->Child(current->SiblingIndex())) table->Show();
}

void MyScratcher::OnClickBackButton() {
    zs::Object* current = Obj(CurrentTicket);
    if (!current) return;
    if (zs::Object* tables = Obj(PrizeTableParentObj))
        if (zs::Object* table = tables->Child(current->SiblingIndex())) table->Hide();
}

void MyScratcher::UpdateCurrencyData() {
    LotteryController& lc = LotteryController::Instance();
    // The same forms as the menu's balances and the lobby's prices.
    if (zs::Label* l = coinsPanel.Get()) l->text = ThousandsText(lc.Coins);
    if (zs::Label* l = dollarPanel.Get()) l->text = DollarText(lc.Dollars);
}

void MyScratcher::LoadLottoScene() {
    world().LoadScene(SceneNames::LottoMachine);
}

// The count is kept in the preferences and so carries on across sessions. A stored 13 becomes 14
// and shows nothing; the next call makes it 15, asks for an advert and starts again from 0, even
// if no advert script is present.
void MyScratcher::ShowAdForTicket() {
    zs::Prefs& prefs = zs::Prefs::Global();
    int32_t count = prefs.GetInt(PrefKeys::AdsToBeShownCount) + 1;
    prefs.SetInt(PrefKeys::AdsToBeShownCount, count);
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
    if (auto& open = UrlOpener()) open("market://details?id=" + package);
    zs::Prefs::Global().SetInt(PrefKeys::RateUsPanel, 1);
    zs::Prefs::Global().Save();
}

void MyScratcher::ShowSpecialTicketPopup(const std::string& text, const std::string& className) {
    zs::Object* popup = Obj(SpecialTicketPopup);
    if (popup) popup->Show();
    zs::Object* second = popup ? popup->Child(1) : nullptr;
    zs::Object* textObj = second ? second->Child(0) : nullptr;
    if (zs::Label* l = textObj ? textObj->GetComponent<zs::Label>() : nullptr) l->text = text;
    // Kept so that OnClickShowSpecialTicket can find the ticket that made the offer by comparing
    // it with PopupClassName.
    CurrentTicketClassName = className;
}

void MyScratcher::SetSpecialTicketTime(const std::string& val) {
    SpecialTicketLastOpenTime = val;
}

void MyScratcher::OnClickShowSpecialTicket() {
    // The ticket that raised the popup, whichever paid ticket class it is.
    for (PaidTicket* ticket : world().FindComponents<PaidTicket>())
        if (ticket->PopupClassName() == CurrentTicketClassName) {
            // CloseMe gives back a play that was charged but not touched and leaves the ticket
            // screen before the special ticket is shown.
            ticket->CloseMe();
            break;
        }
    zs::Object* popup = Obj(SpecialTicketPopup);
    zs::Object* second = popup ? popup->Child(1) : nullptr;
    zs::Object* textObj = second ? second->Child(0) : nullptr;
    zs::Label* l = textObj ? textObj->GetComponent<zs::Label>() : nullptr;
    // The popup's own text decides whether an advert is due, so this string has to stay identical
    // to the one PaidTicket::CheckAndShowSpecialTicket writes.
    if (l && l->text == "WATCH AN AD FOR TICKET" && AdsScript::instance)
        AdsScript::instance->ShowRewardedAd("NULL");
    SetActiveIf(SpecialTicketPopup, false);
    SetActiveIf(SpecialTicket, true);
}

// Declining brings back the card objects that the offer hid. Clearing the list afterwards keeps a
// later cancel from showing them again.
void MyScratcher::OnClickCancelShowSpecialTicket() {
    for (zs::Handle h : CurrentActiveScratchManagersList)
        if (zs::Object* o = Obj(h)) o->Show();
    CurrentActiveScratchManagersList.clear();
}

}  // namespace zestory
