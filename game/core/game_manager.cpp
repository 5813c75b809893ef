#include "core/game_manager.h"

#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "core/singleton.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"

namespace zestory {

GameManager* GameManager::instance = nullptr;

GameManager::SignInKits& GameManager::Kits() {
    static SignInKits kits;
    return kits;
}

void GameManager::OnCreate() {
    // A reloaded scene brings a second player state: the first one keeps its values.
    ClaimPersistentInstance(instance, this);
}

void GameManager::OnDestroyed() {
    ReleaseInstance(instance, this);
}

bool GameManager::HasSpecialTicket(std::string_view ticketName) const {
    return !ticketName.empty() && specialTicketsList.find(ticketName) != std::string::npos;
}

void GameManager::Logout() {
    SignInKits& kits = Kits();
    if (kits.isFacebookLoggedIn && kits.isFacebookLoggedIn()) {
        if (kits.facebookLogOut) kits.facebookLogOut();
        zs::Log::Info("FB Logout");
    } else {
        if (kits.googleSignOut) kits.googleSignOut();
        zs::Log::Info("Google Logout");
    }

    userName.clear();
    firstName.clear();
    lastName.clear();
    _email.clear();
    photoUrl.clear();
    phone_number = "";

    for (size_t i = 0; i < userNumbers1.size(); ++i) {
        userNumbers1[i] = 0;
        userNumbers2[i] = 0;
        userNumbers3[i] = 0;
        winningNumbers[i] = 0;
    }
    storedNumbers = {};
    lotterySeconds = lotteryMinutes = lotteryHours = 0;
    currency1 = 0;
    currency2 = 0;
    tickets = 0;
    // Nothing of this player may pass to the next one on the device: not the photo
    // the winners board would show, nor the unlocked tickets, nor the tutorial.
    userImageDataForWinnerScreen.clear();
    specialTicketsList.clear();
    isTutorialPlayed = false;

    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.DeleteKey(PrefKeys::PreviousLogin);
    prefs.SetInt(PrefKeys::EnableLogin, 1);
    prefs.Save();

    GetWorld().LoadScene(SceneNames::Login);
}

}  // namespace zestory
