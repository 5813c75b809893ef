#pragma once
// The connectivity watcher: a persistent singleton that covers the game with the
// no-internet panel (its first child) while the server cannot be reached, and
// hides the scene's scratch surface meanwhile so nothing is scratched offline.
#include "platform/object/world.h"

namespace zestory {

class CheckInternet : public zs::Component {
    ZS_COMPONENT(CheckInternet)
  public:
    static CheckInternet* instance;
    zs::Handle ObjectToBeHidden;

    void OnCreate() override;
    void OnDestroyed() override;
    void OnAfterFrame() override;
    // The panel's button: away once the network is back.
    void OnClickReconnectButton();

    zs::Object* Panel() const { return GetObject().Child(0); }
};

}  // namespace zestory
