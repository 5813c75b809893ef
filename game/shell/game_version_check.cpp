/*
 * Holds sign-in back until the version request is answered. OnFirstFrame sends the request, and
 * the answer arrives through UpdateGameVersionDialogue or VersionCheckFailed; after a failure
 * OnClickRetry sends it again. The flag in MenuCanvas makes a later first frame hide this object
 * without a new request.
 */
#include "shell/game_version_check.h"

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "platform/services/url_opener.h"
#include "platform/storage/app_info.h"

namespace zestory {

void GameVersionCheck::OnFirstFrame() {
    // A check with no sign-in to start has nothing to guard (a bare component).
    if (!LoginScriptsObj) return;
    MenuCanvas* menu = MenuCanvas::instance;
    if (menu && menu->hasCheckedGameVersion) {
        GetObject().Hide();
        return;
    }
    // Set when the request is sent, not when it is answered; a retry still works because
    // OnClickRetry does not look at this flag.
    if (menu) menu->hasCheckedGameVersion = true;
    if (DatabaseManager* db = DatabaseManager::instance) {
        // The version the build gave the app, compared whole with the server's.
        db->applicationVersion = zs::AppInfo::Version();
        db->GetGameVersion();
    }
}

void GameVersionCheck::UpdateGameVersionDialogue(bool showVersionMissMatchDialogue) {
    dialogueCalls.push_back(showVersionMissMatchDialogue);
    zs::Object& o = GetObject();
    for (size_t i : {size_t(1), size_t(2)})
        if (zs::Object* c = o.Child(i)) c->SetActive(!showVersionMissMatchDialogue);
    if (zs::Object* dialogue = o.Child(3)) dialogue->SetActive(showVersionMissMatchDialogue);
    // A retry panel left from an earlier failure goes whichever way the answer falls.
    if (zs::Object* retry = GetWorld().Get(RetryPanel)) retry->Hide();
    if (showVersionMissMatchDialogue) return;
    o.Hide();
    if (zs::Object* scripts = GetWorld().Get(LoginScriptsObj)) scripts->Show();
}

void GameVersionCheck::VersionCheckFailed() {
    if (zs::Object* checking = GetObject().Child(2)) checking->Hide();
    if (zs::Object* retry = GetWorld().Get(RetryPanel)) retry->Show();
}

void GameVersionCheck::OnClickRetry() {
    if (zs::Object* retry = GetWorld().Get(RetryPanel)) retry->Hide();
    if (zs::Object* checking = GetObject().Child(2)) checking->Show();
    // Relies on applicationVersion as OnFirstFrame set it.
    if (DatabaseManager* db = DatabaseManager::instance) db->GetGameVersion();
}

void GameVersionCheck::OnClickUpdateGame() {
    // On Android the market scheme is opened by the store app, and the package id selects the
    // game's page.
    zs::UrlOpener::Open("market://details?id=" + zs::AppInfo::PackageId());
}

}  // namespace zestory
