/*
 * Looks at the network after each frame and raises the panel when it is lost. The return of the
 * network is acted on only in OnClickReconnectButton, so the panel stays until the player presses
 * it. ObjectToBeHidden carries the hidden scratch surface from one step to the other.
 */
#include "shell/check_internet.h"

#include "core/singleton.h"
#include "platform/net/reachability.h"
#include "platform/object/log.h"
#include "platform/widgets/scratch_surface.h"

namespace zestory {

CheckInternet* CheckInternet::instance = nullptr;

namespace {
bool Reachable() {
    return zs::Reachability::Global().Status() != zs::NetworkReachability::NotReachable;
}
}  // namespace

void CheckInternet::OnCreate() {
    ClaimPersistentInstance(instance, this);
}

void CheckInternet::OnDestroyed() {
    ReleaseInstance(instance, this);
}

void CheckInternet::OnAfterFrame() {
    if (instance != this) return;
    zs::Object* panel = Panel();
    // An active panel means this outage is already handled, so the steps below run once per
    // showing.
    if (Reachable() || !panel || panel->ActiveSelf()) return;
    panel->Show();
    // Drawn (and pressed) over whatever the scene holds.
    GetObject().SetParent(nullptr);
    if (auto* manager = GetWorld().FindComponent<zs::ScratchCardManager>()) {
        ObjectToBeHidden = manager->GetObject().GetHandle();
        manager->GetObject().Hide();
    } else {
        zs::Log::Error("CheckInternet: no scratch surface in this scene to hide");
    }
}

void CheckInternet::OnClickReconnectButton() {
    if (!Reachable()) return;
    if (zs::Object* panel = Panel()) panel->Hide();
    if (zs::Object* o = GetWorld().Get(ObjectToBeHidden))
        o->Show();
    else if (ObjectToBeHidden)
        zs::Log::Error("CheckInternet: the hidden scratch surface is gone");
    // Forgotten here so that a later outage which finds no surface does not bring this one back.
    ObjectToBeHidden = {};
}

}  // namespace zestory
