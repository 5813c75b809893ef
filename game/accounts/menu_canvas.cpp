#include "accounts/menu_canvas.h"

#include <string>

#include "core/game_manager.h"
#include "core/number_text.h"
#include "core/scene_names.h"
#include "core/singleton.h"

namespace zestory {

MenuCanvas* MenuCanvas::instance = nullptr;

void MenuCanvas::OnCreate() {
    ClaimPersistentInstance(instance, this);
}

void MenuCanvas::OnDestroyed() {
    ReleaseInstance(instance, this);
}

void MenuCanvas::UpdateUserCurrency() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    if (auto* l = CoinsCurrency.Get()) l->text = std::to_string(gm->currency1);
    if (auto* l = DollarCurrency.Get()) l->text = "$" + FloatText(gm->currency2);
}

void MenuCanvas::UpdateUserName() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    std::string initial = gm->lastName.empty() ? "" : gm->lastName.substr(0, 1);
    if (auto* l = UserDisplayName.Get()) l->text = gm->firstName + " " + initial + ".";
}

void MenuCanvas::LoadScratchScene() {
    world().LoadScene(SceneNames::Scratch);
}

zs::Object* MenuCanvas::TopLevelPanel() const {
    return object().Child(0);
}

zs::Object* MenuCanvas::FrontPanel() const {
    zs::Object* top = TopLevelPanel();
    return top ? top->Child(0) : nullptr;
}

}  // namespace zestory
