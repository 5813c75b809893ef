#pragma once
// The menu canvas: the persistent main-menu layer with the player's balances.
//
// Its first child is the main menu's top-level panel (hidden while a ticket
// screen is open); that panel's first child is the front panel (hidden by the
// jackpot view, shown again by the lobbies).
#include "core/views.h"
#include "platform/widgets.h"
#include "platform/world.h"

namespace zestory {

class MenuCanvas : public zs::Component, public MenuView {
    ZS_COMPONENT(MenuCanvas)
  public:
    static MenuCanvas* instance;

    zs::Ref<zs::Label> UserDisplayName;
    zs::Ref<zs::Label> DollarCurrency;
    zs::Ref<zs::Label> CoinsCurrency;
    bool hasCheckedGameVersion = false;

    // Shows both balances of the player state.
    void UpdateUserCurrency() override;
    // Shows "first name + blank + initial + full stop".
    void UpdateUserName() override;
    void LoadScratchScene();

    // The main menu's top-level panel (first child) and its front panel (its first child).
    zs::Object* TopLevelPanel() const;
    zs::Object* FrontPanel() const;

    void OnCreate() override;
    void OnDestroyed() override;
};

}  // namespace zestory
