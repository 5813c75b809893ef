/*
 * Picks the opening screen from two preference keys when the component is created. MainMenu wins
 * over EnableLogin, and with neither set nothing is changed here.
 */
#include "accounts/main_menu_ui.h"

#include "accounts/menu_canvas.h"
#include "core/pref_keys.h"
#include "platform/storage/prefs.h"

namespace zestory {

void MainMenuUI::OnCreate() {
    zs::Prefs& prefs = zs::Prefs::Global();
    if (prefs.HasKey(PrefKeys::MainMenu)) {
        // Back from a game scene: the player is signed in. (The lobby deletes the key.)
        if (zs::Object* o = GetWorld().Get(LoginScreen)) o->Hide();
        if (zs::Object* o = GetWorld().Get(MainMenuScreen)) o->Show();
        // The menu canvas persists across scenes, so its panel is shown separately and its
        // balances are refreshed from the player state.
        if (MenuCanvas* menu = MenuCanvas::instance) {
            if (zs::Object* top = menu->TopLevelPanel()) top->Show();
            menu->UpdateUserCurrency();
        }
        return;
    }
    if (prefs.HasKey(PrefKeys::EnableLogin)) {
        // The key works once: it is deleted and saved before the login scripts are shown, so a
        // later creation skips this branch unless the key is set again.
        prefs.DeleteKey(PrefKeys::EnableLogin);
        prefs.Save();
        if (zs::Object* o = GetWorld().Get(LoginScriptsObj)) o->Show();
        for (zs::Handle h : {FB_Login_Button.GetHandle(), Google_Login_Button.GetHandle()})
            if (zs::Object* o = GetWorld().Get(h))
                if (auto* b = o->GetComponent<zs::Button>()) b->interactable = true;
    }
}

}  // namespace zestory
