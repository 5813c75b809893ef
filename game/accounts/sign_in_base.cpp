/*
 * Drives the sign-in screen through one try, from raised loading panel to main menu or error text.
 * BeginTry raises the panel, StartPartialBar runs a creeping fill that stops short of full, and
 * LoadingBar with 1 finishes it and opens the menu. SignInFailed undoes this for another try. The
 * creep position lives in loadingProgress, which successive LoadingBar runs share, so a later run
 * carries on from there.
 */
#include "accounts/sign_in_base.h"

#include <algorithm>

#include "accounts/fill_image.h"
#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/random.h"

namespace zestory {

zs::Object* SignInBase::LoadingPanel() const {
    zs::Label* status = StatusStringText.Get();
    if (!status) {
        // The panel may be hidden, so the label is looked up through its handle.
        if (zs::Object* o = GetWorld().Get(StatusStringText.GetHandle())) return o->Parent();
        return nullptr;
    }
    return status->GetObject().Parent();
}

namespace {
// Looks on the panel's first child, then on that child's direct children, no deeper. With null,
// BarFill reads 0 and SetBarFill does nothing.
FillImage* Bar(const SignInBase& s) {
    zs::Object* panel = s.LoadingPanel();
    zs::Object* first = panel ? panel->Child(0) : nullptr;
    if (!first) return nullptr;
    if (auto* f = first->GetComponent<FillImage>()) return f;
    for (size_t i = 0; i < first->ChildCount(); ++i)
        if (auto* f = first->Child(i)->GetComponent<FillImage>()) return f;
    return nullptr;
}
}  // namespace

float SignInBase::BarFill() const {
    FillImage* bar = Bar(*this);
    return bar ? bar->fill() : 0;
}

void SignInBase::SetBarFill(float f) {
    if (FillImage* bar = Bar(*this)) bar->SetFill(f);
}

// A random value of 0.5 gives 0.55; the cap keeps float rounding from passing 0.8.
float SignInBase::PartialTarget() {
    float r = 0.3f + zs::Random::Global().Value() * 0.5f;
    return std::min(r, 0.8f);
}

void SignInBase::SetButtonsInteractable(bool on) {
    if (auto* b = FBLoginButton.Get()) b->interactable = on;
    if (auto* b = GoogleLoginButton.Get()) b->interactable = on;
    // Buttons on a hidden screen are reached through their objects.
    for (zs::Handle h : {FBLoginButton.GetHandle(), GoogleLoginButton.GetHandle()})
        if (zs::Object* o = GetWorld().Get(h))
            if (auto* b = o->GetComponent<zs::Button>()) b->interactable = on;
}

zs::Task SignInBase::LoadingBar(float amount) {
    for (;;) {
        // Without this exit a missing bar would read 0 forever and the loop would never end.
        if (!Bar(*this)) co_return;
        if (BarFill() < amount) {
            // Draws before advancing: from a fresh 0.05 the first pass shows 0.05 and leaves 0.06
            // for the next.
            SetBarFill(loadingProgress);
            loadingProgress += 0.01f;
            co_await zs::Wait::Seconds(0.01);
            continue;
        }
        // Partial targets end at 0.8, so only a caller passing exactly 1 opens the menu.
        if (amount == 1.0f) {
            SetBarFill(1);
            ShowMainMenu();
        }
        co_return;
    }
}

void SignInBase::StartPartialBar() {
    partialBar_ = StartTask(LoadingBar(PartialTarget()));
}

// Rewinds loadingProgress even when no creep is running, since a finished one leaves it advanced.
void SignInBase::StopPartialBar() {
    if (partialBar_ && GetWorld().IsTaskRunning(partialBar_)) GetWorld().StopTask(partialBar_);
    partialBar_ = 0;
    loadingProgress = 0.05f;
}

void SignInBase::BeginTry() {
    if (zs::Object* panel = LoadingPanel()) panel->Show();
    if (zs::Object* e = GetWorld().Get(SignInErrorText.GetHandle())) e->Hide();
}

void SignInBase::SignInFailed(const std::string& text) {
    // Stopped first, so no creep step moves the bar once the failure is shown.
    StopPartialBar();
    if (zs::Object* o = GetWorld().Get(StatusStringText.GetHandle()))
        if (auto* l = o->GetComponent<zs::Label>()) l->text = text;
    if (zs::Object* panel = LoadingPanel()) panel->Hide();
    if (zs::Object* o = GetWorld().Get(SignInErrorText.GetHandle())) {
        if (auto* l = o->GetComponent<zs::Label>()) l->text = text;
        o->Show();
    }
    SetButtonsInteractable(true);
}

void SignInBase::ShowSignedOutReason() {
    DatabaseManager* db = DatabaseManager::instance;
    std::string reason = db ? db->TakeSignedOutReason() : std::string();
    if (reason.empty()) return;
    if (zs::Object* o = GetWorld().Get(SignInErrorText.GetHandle())) {
        if (auto* l = o->GetComponent<zs::Label>())
            l->text = "Signed out: " + reason + ". Please sign in again.";
        o->Show();
    }
}

void SignInBase::ShowMainMenu() {
    for (zs::Handle h : toBeHidden)
        if (zs::Object* o = GetWorld().Get(h)) o->Hide();
    if (zs::Object* menuScreen = GetWorld().Get(MainMenuScreen)) menuScreen->Show();
    MenuCanvas* menu = MenuCanvas::instance;
    if (menu)
        if (zs::Object* top = menu->TopLevelPanel()) top->Show();
    // The daily calendar opens only once the tutorial has been played; its first child is shown
    // separately because it may be hidden itself.
    if (menu && GameManager::instance && GameManager::instance->isTutorialPlayed)
        if (zs::Object* daily = GetWorld().Get(menu->_DailyRewardObj)) {
            daily->Show();
            if (zs::Object* first = daily->Child(0)) first->Show();
        }
    if (menu) menu->UpdateUserData();
}

}  // namespace zestory
