#include "accounts/menu_canvas.h"

#include <string>

#include "core/game_manager.h"
#include "core/number_text.h"
#include "core/scene_names.h"
#include "core/singleton.h"

namespace zestory {

MenuCanvas* MenuCanvas::instance = nullptr;

void MenuCanvas::OnCreate() {
    if (ClaimPersistentInstance(instance, this)) MenuView::instance = this;
}

void MenuCanvas::OnDestroyed() {
    ReleaseInstance(instance, this);
    if (MenuView::instance == this) MenuView::instance = nullptr;
}

void MenuCanvas::UpdateUserCurrency() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    if (auto* l = CoinsCurrency.Get()) l->text = ThousandsText(gm->currency1);
    if (auto* l = DollarCurrency.Get()) {
        // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "$" + text.
        std::string text = "$";
        text += FloatText(gm->currency2);
        l->text = std::move(text);
    }
}

void MenuCanvas::UpdateUserName() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    std::string initial = gm->lastName.empty() ? "" : gm->lastName.substr(0, 1);
    if (auto* l = UserDisplayName.Get()) {
        std::string text = gm->firstName;
        text += ' ';
        text += initial;
        text += '.';
        l->text = std::move(text);
    }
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
