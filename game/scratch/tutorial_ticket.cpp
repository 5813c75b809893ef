/*
 * Plays one scripted ticket that always pays kPrize. The first frame fills the boxes and opens
 * scratching; OnFrame then waits for a release with enough of the card erased and calls
 * OnFinishTicketScratch, which pays, saves and starts CloseTicket to give the screen back to the
 * menu. isScratchAllowed ties the steps together: it is set on the first frame and cleared at the
 * finish, which keeps the prize to one payment.
 */
#include "scratch/tutorial_ticket.h"

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "platform/object/random.h"
#include "scratch/ticket_parts.h"
#include "text/rounded_percentage.h"

namespace zestory {

std::string TutorialTicket::BoxText(int w, int i) {
    if (i / 3 == w) return "$0.5";
    // The losing boxes rise by 100 per index, so no two of them match. With w = 1, boxes 0 to 2
    // read 300, 400, 500 and boxes 6 to 8 read 900, 1000, 1100.
    int base = w == 0 ? 200 : w == 1 ? 300 : 100;
    return std::to_string(base + 100 * i);
}

void TutorialTicket::HideTicket() {
    GetObject().Hide();
    if (zs::Object* p = GetObject().Parent()) p->Hide();
}

void TutorialTicket::OnCreate() {
    GameManager* gm = GameManager::instance;
    // With no GameManager the ticket hides, just as it does once the tutorial has been played.
    if (gm && !gm->isTutorialPlayed) {
        LotteryController::InitFunc();
        return;
    }
    HideTicket();
}

void TutorialTicket::OnFirstFrame() {
    if (zs::Object* top = MenuTopLevelPanel()) top->Hide();
    if (zs::ScratchCardManager* m = CardManager.Get()) m->SetEraseTexture(Brush);
    isScratchAllowed = true;
    InitSymbols();
}

int TutorialTicket::InitSymbols() {
    int w = zs::Random::Global().RangeInclusive(0, 2);
    for (int i = 0; i < 9; ++i)
        if (zs::Label* l = BoxAmountLabel(GetWorld().Get(Symbols[size_t(i)])))
            l->text = BoxText(w, i);
    return w;
}

void TutorialTicket::HideTutorialObjects() {
    zs::Object* hand = GetWorld().Get(HandImageObj);
    // The hand's own active state serves as the "once" flag: after the first touch it is hidden
    // and later calls stop here.
    if (!hand || !hand->ActiveSelf()) return;
    hand->Hide();
    if (zs::Object* path = GetWorld().Get(TutorialPathObj)) path->Hide();
}

void TutorialTicket::OnClickDownMe() {
    if (isScratchAllowed) {
        // Pressing and releasing only change the volume; neither handler starts the sound.
        if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(1);
    } else if (zs::ScratchCardManager* m = CardManager.Get()) {
        m->GetObject().Hide();
    }
}

void TutorialTicket::OnClickUpMe() {
    if (isScratchAllowed) {
        if (zs::SoundSource* s = ScratchSound.Get()) s->SetVolume(0);
    } else if (zs::ScratchCardManager* m = CardManager.Get()) {
        m->GetObject().Hide();
    }
}

void TutorialTicket::OnFrame() {
    // Something (a balance refresh, the end of sign-in) may bring the menu back over
    // the ticket; it stays hidden while the ticket is up.
    if (zs::Object* top = MenuTopLevelPanel(); top && top->ActiveSelf()) top->Hide();
    // The finish is tested only in the frame of a release, so a player who passes the threshold
    // can go on scratching until the finger lifts.
    if (!GetWorld().GetInput().PointerReleasedThisFrame() || !isScratchAllowed) return;
    zs::EraseProgress* ep = EraseProgress.Get();
    if (!ep || RoundedPercentage(ep->CurrentProgress()) < kFinishThreshold) return;
    if (zs::Object* overlay = CardOverlay(CardManager.Get())) overlay->Hide();
    OnFinishTicketScratch();
}

void TutorialTicket::OnFinishTicketScratch() {
    if (!isScratchAllowed) return;
    // Cleared before anything is paid, so a second call stops at the test above.
    isScratchAllowed = false;
    if (zs::SoundSource* s = WinSound.Get()) {
        s->SetVolume(1);
        s->Play();
    }
    if (zs::Object* o = GetWorld().Get(WinnerImageObj)) o->Show();
    if (zs::Object* box = GetWorld().Get(ResultBox)) {
        box->Show();
        if (zs::Object* t = box->Child(0))
            if (auto* l = t->GetComponent<zs::Label>()) l->text = "0.5 Dollar";
    }
    LotteryController& lc = LotteryController::Instance();
    lc.AddDollars(kPrize);
    for (int i = 0; i < 9; ++i) {
        zs::Object* box = GetWorld().Get(Symbols[size_t(i)]);
        zs::Label* l = BoxAmountLabel(box);
        // Winning boxes are recognised by their text, so this literal must stay the same as the
        // one in BoxText; otherwise no marker would show.
        if (l && l->text == "$0.5")
            if (zs::Object* m = BoxMatchMarker(box)) m->Show();
    }
    if (DatabaseManager* db = DatabaseManager::instance) db->UpdateTutorialPlayed();
    // The save comes after AddDollars so that the prize is already in the balance.
    lc.SaveData();
    StartTask(CloseTicket());
}

zs::Task TutorialTicket::CloseTicket() {
    co_await zs::Wait::Seconds(kCloseDelay);
    if (GameManager* gm = GameManager::instance) gm->isTutorialPlayed = true;
    if (zs::Object* o = GetWorld().Get(WinnerImageObj)) o->Hide();
    if (zs::Object* o = GetWorld().Get(ResultBox)) o->Hide();
    // No wait stands between this and HideTicket, so OnFrame, which hides this panel whenever it
    // finds it active, gets no frame in which to undo the step.
    if (zs::Object* top = MenuTopLevelPanel()) top->Show();
    ShowDailyRewardCalendar(GetWorld());
    HideTicket();  // last: hiding ends this task
}

void ShowDailyRewardCalendar(zs::World& world) {
    MenuCanvas* menu = MenuCanvas::instance;
    zs::Object* root = menu ? world.Get(menu->_DailyRewardObj) : nullptr;
    if (!root) return;
    root->Show();
    if (zs::Object* first = root->Child(0)) first->Show();
}

}  // namespace zestory
