#pragma once
// The scratch lobby: the "Scratch" scene's screen from which the player picks one
// of the twelve paid tickets. It sells the premium tickets for coins, opens the
// chosen ticket screen (with its prize table on the first opening), paces adverts
// between plays and hosts the special-ticket popup the ticket screens raise.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "backend/screens.h"
#include "catalogue/views.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "protocol/ticket_catalogue.h"

namespace zestory {

class MyScratcher : public zs::Component, public ScratchLobbyView, public SpecialTicketClock {
    ZS_COMPONENT(MyScratcher)
  public:
    zs::Handle ScratchTicketPanel;       // shown while a ticket screen is open
    zs::Handle ScratchTicketsParentObj;  // children: the twelve ticket screens
    zs::Handle PrizeTableParentObj;      // children: the twelve prize tables
    zs::Handle InsufficientCoinsDialogue;
    zs::Handle LottoAlertButton;
    std::array<zs::Handle, 12> SelectionTickets{};  // premium buttons: first child = lock
    zs::Ref<zs::Label> coinsPanel;
    zs::Ref<zs::Label> dollarPanel;
    zs::Handle SpecialTicketPopup;  // the first child of its second child carries the text
    zs::Handle SpecialTicket;
    zs::Handle RateUsPanel;
    zs::Handle LessTicketPanel;
    // Asks before a premium ticket is bought; its label carries the question.
    zs::Handle UnlockConfirmDialogue;
    zs::Ref<zs::Label> UnlockConfirmText;
    // Each ticket's name as its button shows it, in catalogue order (for the question).
    std::array<std::string, 12> TicketTitles{};
    std::vector<zs::Handle> CurrentActiveScratchManagersList;
    zs::Handle CurrentTicket;
    std::string CurrentTicketClassName = "NULL";
    std::string SpecialTicketLastOpenTime = "NULL";

    // A premium ticket: its name in `specialTicketsList` and its price in coins.
    using Premium = protocol::PremiumTicket;
    static constexpr const std::array<Premium, 4>& kPremiumTickets = protocol::kPremiumTickets;

    void OnCreate() override;
    void OnFirstFrame() override;
    void OnEnable() override;
    void OnFrame() override;  // the device back key

    void InitTicketLocks();
    // Ticket buttons 1 to 12. A locked premium ticket that can be bought and played
    // asks first (UnlockConfirmDialogue); nothing is charged until the player agrees.
    void OnSelectAnyTicket(int index);
    // The question's buttons: buy the asked ticket and open it, or put the question away.
    void OnClickConfirmUnlock();
    void OnClickCancelUnlock();
    // The question for a premium ticket, its name then its price on a line of their own:
    // "Unlock GOLD RUSH" and "for 25 000 coins?".
    static std::string UnlockQuestion(const std::string& title, int32_t price);
    // Back to the main menu, as the back key does from the lobby.
    void OnClickHomeButton();
    void OnClickPrizeButton();
    void OnClickBackButton();
    void UpdateCurrencyData() override;
    // The special ticket's last opening as the server stored it (its reply, unchanged).
    void SetSpecialTicketLastOpenTime(std::string text) override {
        SpecialTicketLastOpenTime = std::move(text);
    }
    void LoadLottoScene();
    void ShowAdForTicket();
    void ShowRateUsPanel();
    void OnClickRateUs();
    void ShowSpecialTicketPopup(const std::string& text, const std::string& className);
    void SetSpecialTicketTime(const std::string& val);
    void OnClickShowSpecialTicket();
    void OnClickCancelShowSpecialTicket();

    // The platform's URL opener as the lobby reaches it (logs the link until a
    // desktop opener is installed; tests record it).
    static std::function<void(const std::string&)>& UrlOpener();

  private:
    const Premium* LockedPremium(int index) const;
    // Shows the dialogues a ticket that cannot be bought or played needs; true if any.
    bool RefuseTicket(const Premium* premium);
    void OpenTicket(int index);
    int askedUnlock_ = 0;  // the premium ticket the question is about, 0 when none

    zs::Object* Obj(zs::Handle h) const { return GetWorld().Get(h); }
    void SetActiveIf(zs::Handle h, bool active) const {
        if (zs::Object* o = Obj(h)) o->SetActive(active);
    }
};

}  // namespace zestory
