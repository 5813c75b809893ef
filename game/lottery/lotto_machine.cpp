/*
 * Lets a player pick a lottery line of five numbers and a lucky number, by hand or at random, and
 * send it. PickingScreen holds the flow that LottoMachine, SecondLine and ThirdLine share; each of
 * them names the line it edits. A pick is written straight into the GameManager's arrays, so
 * leaving a screen has to clear the line. Five numbers lead through an animation to the lucky
 * phase, OnConfirm then asks the DatabaseManager to save, and the two UserNumbers handlers bring
 * the picking back after a failure. LottoMachine2 is a separate, simpler screen with its own six
 * fields.
 */
#include "lottery/lotto_machine.h"

#include <functional>
#include <string>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "platform/object/random.h"
#include "platform/storage/prefs.h"

namespace zestory {
namespace {

zs::Label* FirstLabelUnder(zs::Object* o) {
    return o ? o->GetComponentInChildren<zs::Label>(true) : nullptr;
}

// The integer shown by a number button's child "Text" (0 when it shows none).
int32_t ButtonNumber(zs::Object* button) {
    zs::Object* text = button ? button->FindChild("Text") : nullptr;
    zs::Label* l = text ? text->GetComponent<zs::Label>() : nullptr;
    if (!l) return 0;
    try {
        return int32_t(std::stoi(l->text));
    } catch (...) {
        return 0;
    }
}

// Returns the GameManager's own array, so writes change the player state at once. Without a
// GameManager the caller gets a shared dummy, wiped on each call, so it can write without a check
// but nothing is kept.
std::array<int32_t, 6>& PlayerLine(int line) {
    GameManager* gm = GameManager::instance;
    static std::array<int32_t, 6> none{};
    if (!gm) return none = {};
    return line == 1 ? gm->userNumbers1 : line == 2 ? gm->userNumbers2 : gm->userNumbers3;
}

void ShowMenuFrontPanel() {
    if (MenuCanvas* menu = MenuCanvas::instance)
        if (zs::Object* front = menu->FrontPanel(); front && !front->ActiveSelf()) front->Show();
}

// The back key: the unconfirmed line is dropped and the main menu opens.
void BackToMenu(zs::World& w, std::array<int32_t, 6>& line) {
    line = {};
    zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);
    w.LoadScene(SceneNames::Login);
}

void PlayAnimation(zs::Object* o) {
    if (!o) return;
    if (auto* a = o->GetComponent<zs::Animator>(); a && !a->states.empty())
        a->Play(a->states.begin()->first);
}

// A missing object or animator counts as not playing, so a wait on this ends when the panel is
// destroyed.
bool AnimationPlaying(zs::Object* o) {
    auto* a = o ? o->GetComponent<zs::Animator>() : nullptr;
    return a && a->IsPlaying();
}

}  // namespace

zs::Label* TextHolder::At(int i) const {
    const zs::Ref<zs::Label>* refs[6] = {&FirstText,  &SecondText, &ThirdText,
                                         &FourthText, &FifthText,  &SixthText};
    return i >= 0 && i < 6 ? refs[i]->Get() : nullptr;
}

// Labels are gathered parent first, then children in order, and the first six take the numbers.
// The order of the row's children therefore decides which label shows which number; further labels
// keep their text.
void FillLineTexts(zs::Object* row, const std::array<int32_t, 6>& line) {
    if (!row) return;
    std::vector<zs::Label*> texts;
    std::function<void(zs::Object*)> walk = [&](zs::Object* o) {
        if (auto* l = o->GetComponent<zs::Label>()) texts.push_back(l);
        for (size_t i = 0; i < o->ChildCount(); ++i) walk(o->Child(i));
    };
    walk(row);
    for (size_t i = 0; i < 6 && i < texts.size(); ++i) texts[i]->text = std::to_string(line[i]);
}

// ===================================================================== PickingScreen

void PickingScreen::SetShown(zs::Handle h, bool shown) const {
    if (zs::Object* o = Obj(h)) o->SetActive(shown);
}

bool PickingScreen::Shown(zs::Handle h) const {
    zs::Object* o = Obj(h);
    return o && o->ActiveSelf();
}

void PickingScreen::SetImage(zs::Object* button, const zs::Sprite& s) const {
    if (auto* img = button ? button->GetComponent<zs::Image>() : nullptr) img->sprite = s;
}

void PickingScreen::OnCreate() {
    // The sprites as whole-texture copies of the scene's ones.
    auto whole = [](const zs::Sprite& s) {
        zs::Sprite out;
        out.texture = s.texture;
        out.name = s.name;
        return out;
    };
    selectSprite = whole(selectSprite);
    normalSprite = whole(normalSprite);
    // 0 asks for labelling: each button in both grids gets its own name as its text.
    setTextOrGetGO(0);
}

void PickingScreen::OnEnable() {
    ShowMenuFrontPanel();
}

void PickingScreen::OnFrame() {
    if (GetWorld().GetInput().BackKeyPressedThisFrame()) BackToMenu(GetWorld(), Line());
}

// With 0 it writes the labels and returns null; with a number it returns the button of that name,
// from the lucky grid once nextPhase is set and from the normal one before. Buttons are found by
// the names 1, 2, 3 and so on, up to the normal grid's child count; a larger number gives null.
zs::Object* PickingScreen::setTextOrGetGO(int num) {
    zs::Object* normal = Obj(NormalNumberPanel);
    zs::Object* luckyGrid = Obj(LuckyNumberPanel);
    if (!normal) return nullptr;
    size_t count = normal->ChildCount();
    for (size_t a = 1; a <= count; ++a) {
        std::string name = std::to_string(a);
        if (num == 0) {
            for (zs::Object* grid : {normal, luckyGrid}) {
                zs::Object* b = grid ? grid->FindChild(name) : nullptr;
                zs::Object* t = b ? b->FindChild("Text") : nullptr;
                if (auto* l = t ? t->GetComponent<zs::Label>() : nullptr) l->text = name;
            }
        } else if (int(a) == num) {
            zs::Object* grid = nextPhase ? luckyGrid : normal;
            return grid ? grid->FindChild(name) : nullptr;
        }
    }
    return nullptr;
}

void PickingScreen::playChildrenAnim(zs::Object* panel) {
    if (!panel) return;
    for (size_t a = 1; a <= panel->ChildCount(); ++a)
        PlayAnimation(panel->FindChild(std::to_string(a)));
}

void PickingScreen::ClearStoreMessage() {
    if (zs::Label* l = StoreMessage.Get()) l->text = "";
}

void PickingScreen::ClearLucky(int n) {
    std::array<int32_t, 6>& line = Line();
    if (zs::Object* luckyGrid = Obj(LuckyNumberPanel))
        SetImage(luckyGrid->FindChild(std::to_string(n)), normalSprite);
    line[5] = 0;
    --counter;
    if (zs::Label* l = lucky().At(5)) l->text = "";
    SetShown(QuickPickButton, true);
    SetShown(Confirm, false);
    if (zs::Object* r = ReturnButton()) r->Show();
}

void PickingScreen::GetDigitOnClick(zs::Object* CountParent) {
    if (!CountParent) return;
    ClearStoreMessage();
    std::array<int32_t, 6>& line = Line();
    int32_t n = ButtonNumber(CountParent);
    // Painted as picked before the outcome is known; each path below that does not keep the number
    // paints it back.
    SetImage(CountParent, selectSprite);
    if (!nextPhase) {
        for (int i = 0; i < 5; ++i)
            if (line[size_t(i)] == n) {
                uncheck(i, CountParent);
                return;
            }
    } else if (line[5] == n) {
        // A second tap on the held lucky number releases it. The five are not compared in this
        // phase, so the lucky number may equal one of them.
        SetImage(CountParent, normalSprite);
        line[5] = 0;
        --counter;
        if (zs::Label* l = lucky().At(5)) l->text = "";
        SetShown(QuickPickButton, true);
        SetShown(Confirm, false);
        if (zs::Object* r = ReturnButton()) r->Show();
        return;
    }
    // The first empty slot is filled, not the next after the last pick. With 7, 0, 19, 23, 40 a
    // tap on 31 goes into slot 1 and raises counter from 4 to 5.
    int empty = -1;
    for (int k = 0; k < 5 && empty < 0; ++k)
        if (line[size_t(k)] == 0) empty = k;
    if (empty >= 0) {
        line[size_t(empty)] = n;
        ++counter;
        if (zs::Label* l = data().At(empty)) l->text = std::to_string(n);
    } else if (!nextPhase || line[5] != 0) {
        SetImage(CountParent, normalSprite);
    } else {
        line[5] = n;
        ++counter;
        if (zs::Label* l = lucky().At(5)) l->text = std::to_string(n);
        SetShown(QuickPickButton, false);
        SetShown(Confirm, true);
        if (zs::Object* r = ReturnButton()) r->Hide();
    }
    // After a quick pick the button is hidden and OnContinue moves on instead, so a surplus tap on
    // a full line does not start the lucky phase here.
    if (counter == 5 && Shown(QuickPickButton)) {
        nextPhase = true;
        if (zs::Label* l = SelectText.Get()) l->text = "Select a lucky number";
        StartTask(CheckNextPhase());
    }
}

// In the five-number phase a hidden quick-pick button means QuickPick filled the line. With one
// number gone it is no longer full, so Continue gives way to quick pick again. A null go only
// skips the repaint.
void PickingScreen::uncheck(int i, zs::Object* go) {
    if (!Shown(QuickPickButton)) {
        SetShown(QuickPickButton, true);
        SetShown(ContinueButton, false);
    }
    SetImage(go, normalSprite);
    Line()[size_t(i)] = 0;
    --counter;
    if (zs::Label* l = data().At(i)) l->text = "";
}

void PickingScreen::QuickPick() {
    ClearStoreMessage();
    std::array<int32_t, 6>& line = Line();
    zs::Random& rng = zs::Random::Global();
    if (nextPhase) {
        if (line[5] != 0) {
            SetImage(setTextOrGetGO(line[5]), normalSprite);
            --counter;
        }
        int32_t n = rng.Range(1, 55);
        line[5] = n;
        ++counter;
        if (zs::Object* luckyGrid = Obj(LuckyNumberPanel))
            SetImage(luckyGrid->FindChild(std::to_string(n)), selectSprite);
        if (zs::Label* l = lucky().At(5)) l->text = std::to_string(n);
        SetShown(QuickPickButton, false);
        SetShown(Confirm, true);
        if (zs::Object* r = ReturnButton()) r->Hide();
        return;
    }
    // Numbers picked by hand are dropped, not completed: uncheck clears slot, button and counter,
    // so all five are drawn afresh.
    for (int i = 0; i < 5; ++i)
        if (line[size_t(i)] != 0) uncheck(i, setTextOrGetGO(line[size_t(i)]));
    zs::Object* normal = Obj(NormalNumberPanel);
    for (int i = 0; i < 5; ++i) {
        int32_t n;
        bool taken;
        // Draws again while the number is already among the five, so a second 12 is thrown away
        // and the five have no duplicates.
        do {
            n = rng.Range(1, 55);
            taken = false;
            for (int k = 0; k < 5; ++k) taken = taken || line[size_t(k)] == n;
        } while (taken);
        line[size_t(i)] = n;
        if (normal) SetImage(normal->FindChild(std::to_string(n)), selectSprite);
        ++counter;
        if (zs::Label* l = data().At(i)) l->text = std::to_string(n);
    }
    SetShown(QuickPickButton, false);
    SetShown(ContinueButton, true);
}

// nextPhase is set at once and not after the animation, so taps made meanwhile already count for
// the lucky number.
void PickingScreen::OnContinue() {
    nextPhase = true;
    if (zs::Label* l = SelectText.Get()) l->text = "Select a lucky number";
    StartTask(CheckNextPhase());
    SetShown(QuickPickButton, true);
    SetShown(ContinueButton, false);
}

// A tap on a number in the selection row releases it. The button is looked up by the label's
// value; an empty or unreadable label does nothing.
void PickingScreen::UncheckFromSelected(zs::Object* go) {
    zs::Label* t = FirstLabelUnder(go);
    if (!t || t->text.empty()) return;
    int32_t n = 0;
    try {
        n = int32_t(std::stoi(t->text));
    } catch (...) {
        return;
    }
    if (nextPhase) {
        ClearLucky(n);
        return;
    }
    std::array<int32_t, 6>& line = Line();
    zs::Object* normal = Obj(NormalNumberPanel);
    for (int i = 0; i < 5; ++i)
        if (line[size_t(i)] == n)
            uncheck(i, normal ? normal->FindChild(std::to_string(n)) : nullptr);
}

// The wait holds the panel's handle, not a pointer, and looks it up on each check, so a destroyed
// panel ends it. Only the panel's own animation is waited for, not those of its buttons.
zs::Wait::Until PickingScreen::PlayGridAway(zs::Handle panel) {
    zs::Object* grid = Obj(panel);
    PlayAnimation(grid);
    playChildrenAnim(grid);
    zs::World* w = &GetWorld();
    return zs::Wait::Until{[w, panel] { return !AnimationPlaying(w->Get(panel)); }};
}

void PickingScreen::ResetGrid(zs::Handle panel) {
    zs::Object* grid = Obj(panel);
    if (!grid) return;
    grid->scale = {1, 1};
    for (size_t a = 1; a <= grid->ChildCount(); ++a) {
        zs::Object* child = grid->FindChild(std::to_string(a));
        if (!child) continue;
        if (auto* img = child->GetComponent<zs::Image>()) img->color = {255, 255, 255, 255};
        if (zs::Label* l = FirstLabelUnder(child)) l->color = {255, 255, 255, 255};
    }
}

zs::Task PickingScreen::CheckNextPhase() {
    // OnConfirm and both UserNumbers handlers raise phaseRun_. If that happens during the wait,
    // say from 3 to 4, this task belongs to a state that is over and must not switch panels any
    // more.
    int run = phaseRun_;
    co_await PlayGridAway(NormalNumberPanel);
    if (run != phaseRun_) co_return;
    ResetGrid(LuckyNumberPanel);
    // While WaitForTime is shown the lucky grid stays hidden; only the selection row appears.
    if (!Shown(WaitForTime)) SetShown(LuckyNumberPanel, true);
    SetShown(LuckyNumberSelectPanel, true);
    SetShown(NormalNumberPanel, false);
    SetShown(NormalNumberSelectPanel, false);
    if (zs::Object* r = ReturnButton()) r->Show();
    const std::array<int32_t, 6>& line = Line();
    for (int i = 0; i < 5; ++i)
        if (zs::Label* l = lucky().At(i)) l->text = std::to_string(line[size_t(i)]);
    // Back in the lucky phase with the lucky number still held (CHANGE NUMBERS, then new
    // numbers): it is picked, so the line can be confirmed, as after picking it.
    if (line[5] != 0) {
        SetShown(QuickPickButton, false);
        SetShown(Confirm, true);
        if (zs::Object* r = ReturnButton()) r->Hide();
    }
}

void PickingScreen::goBack() {
    StartTask(backAnim());
}

// The reverse of CheckNextPhase. nextPhase falls only after the animation, so until then taps
// still act on the lucky number. The line itself is kept, including a held lucky number.
zs::Task PickingScreen::backAnim() {
    int run = phaseRun_;
    co_await PlayGridAway(LuckyNumberPanel);
    if (run != phaseRun_) co_return;
    ResetGrid(NormalNumberPanel);
    ShowFiveNumbersPhase();
    nextPhase = false;
}

void PickingScreen::ShowFiveNumbersPhase() {
    if (zs::Label* l = SelectText.Get()) l->text = PickPrompt();
    SetShown(LuckyNumberPanel, false);
    SetShown(LuckyNumberSelectPanel, false);
    SetShown(NormalNumberPanel, true);
    SetShown(NormalNumberSelectPanel, true);
    SetShown(Confirm, false);
    SetShown(QuickPickButton, true);
    if (zs::Object* r = ReturnButton()) r->Hide();
}

void PickingScreen::OnConfirm() {
    // Stops a CheckNextPhase or backAnim that is still waiting, which would otherwise show picking
    // panels over the confirmed line.
    ++phaseRun_;
    SetShown(Confirm, false);
    SetShown(LuckyNumberPanel, false);
    SetShown(QuickPickButton, false);
    SetShown(LuckyNumberSelectPanel, false);
    if (zs::Object* r = ReturnButton()) r->Hide();
    if (zs::Label* l = SelectText.Get()) l->text = "";
    if (zs::Label* l = StoreMessage.Get()) l->text = "";
    // The rows show the line before the server has answered; the two handlers below blank this
    // screen's own row again if it fails.
    ShowConfirmedLines();
    if (DatabaseManager* db = DatabaseManager::instance)
        db->SaveUserNumbers(std::string(SceneNames::WinningNumbers), this);
}

namespace {
void BlankRow(zs::Object* row) {
    if (!row) return;
    std::function<void(zs::Object*)> walk = [&](zs::Object* o) {
        if (auto* l = o->GetComponent<zs::Label>()) l->text = "";
        for (size_t i = 0; i < o->ChildCount(); ++i) walk(o->Child(i));
    };
    walk(row);
}
}  // namespace

// OnConfirm left line, counter and nextPhase alone, so only the widgets are rebuilt and a new
// confirm sends the same six numbers.
void PickingScreen::UserNumbersNotSent() {
    // Back to the lucky phase with the lucky number held, as before the confirm.
    ++phaseRun_;
    BlankRow(OwnConfirmedRow());
    const std::array<int32_t, 6>& line = Line();
    for (int i = 0; i < 6; ++i)
        if (zs::Label* l = lucky().At(i)) l->text = std::to_string(line[size_t(i)]);
    // A confirm during the animation cancels CheckNextPhase before it hides these, so it is done
    // here.
    SetShown(NormalNumberPanel, false);
    SetShown(NormalNumberSelectPanel, false);
    if (zs::Label* l = SelectText.Get()) l->text = "Select a lucky number";
    if (!Shown(WaitForTime)) SetShown(LuckyNumberPanel, true);
    SetShown(LuckyNumberSelectPanel, true);
    SetShown(QuickPickButton, false);
    SetShown(Confirm, true);
    StartTask(ResetGridsWhenStill());
    if (zs::Label* l = StoreMessage.Get()) l->text = "Your numbers could not be sent. Try again.";
}

namespace {
// Until neither grid plays an animation.
zs::Wait::Until GridsStill(zs::World* w, zs::Handle normal, zs::Handle luckyGrid) {
    return zs::Wait::Until{[w, normal, luckyGrid] {
        return !AnimationPlaying(w->Get(normal)) && !AnimationPlaying(w->Get(luckyGrid));
    }};
}
}  // namespace

// The animation may still be changing the grids when a reply arrives, so the reset waits for it.
// It touches only scale and colour and fits either phase, hence no phaseRun_ check.
zs::Task PickingScreen::ResetGridsWhenStill() {
    co_await GridsStill(&GetWorld(), NormalNumberPanel, LuckyNumberPanel);
    ResetGrid(NormalNumberPanel);
    ResetGrid(LuckyNumberPanel);
}

// Unlike after a failed send, the line is dropped: slots, counter and phase go back to the start,
// and both grids are unpainted, since the five and the lucky number were marked in different ones.
void PickingScreen::UserNumbersRefused(const std::string& _reply) {
    (void)_reply;  // logged by the backend client; its words are the server's, not the player's
    ++phaseRun_;
    Line() = {};
    counter = 0;
    nextPhase = false;
    BlankRow(OwnConfirmedRow());
    for (zs::Handle grid : {NormalNumberPanel, LuckyNumberPanel}) {
        ResetGrid(grid);
        if (zs::Object* g = Obj(grid))
            for (size_t i = 0; i < g->ChildCount(); ++i) SetImage(g->Child(i), normalSprite);
    }
    for (int i = 0; i < 6; ++i) {
        if (zs::Label* l = data().At(i)) l->text = "";
        if (zs::Label* l = lucky().At(i)) l->text = "";
    }
    ShowFiveNumbersPhase();
    SetShown(ContinueButton, false);
    StartTask(ResetGridsWhenStill());
    if (zs::Label* l = StoreMessage.Get()) l->text = "Not accepted for this draw. Pick a new line.";
}

// ======================================================================= the screens

std::array<int32_t, 6>& LottoMachine::Line() const {
    return PlayerLine(1);
}

void LottoMachine::OnFirstFrame() {
    if (Line()[0] != 0) GetWorld().LoadScene(SceneNames::WinningNumbers);
}

void LottoMachine::CloseOnClick() {
    BackToMenu(GetWorld(), Line());
}

void LottoMachine::ShowConfirmedLines() {
    FillLineTexts(Obj(selectedNumbers), PlayerLine(1));
}

std::array<int32_t, 6>& SecondLine::Line() const {
    return PlayerLine(2);
}

void PickingScreen::DropUnsavedLine() {
    // A stored line opens the countdown by itself: whatever is left here was never stored
    // (half picked, or refused because its draw came first), and it must not show on the
    // countdown as held nor be paid at the draw.
    Line() = {};
}

// Without a first line the row keeps the scene's text instead of showing six zeros.
void SecondLine::OnFirstFrame() {
    if (PlayerLine(1)[0] != 0) FillLineTexts(Obj(SelectedNumbers1), PlayerLine(1));
}

void SecondLine::CloseOnClick() {
    DropUnsavedLine();
    GetWorld().LoadScene(SceneNames::WinningNumbers);
}

void SecondLine::ShowConfirmedLines() {
    FillLineTexts(Obj(SelectedNumbers1), PlayerLine(1));
    FillLineTexts(Obj(SelectedNumbers2), PlayerLine(2));
}

std::array<int32_t, 6>& ThirdLine::Line() const {
    return PlayerLine(3);
}

void ThirdLine::OnFirstFrame() {
    if (PlayerLine(1)[0] != 0) FillLineTexts(Obj(SelectedNumbers1), PlayerLine(1));
    if (PlayerLine(2)[0] != 0) FillLineTexts(Obj(SelectedNumbers2), PlayerLine(2));
}

void ThirdLine::CloseOnClick() {
    DropUnsavedLine();
    GetWorld().LoadScene(SceneNames::WinningNumbers);
}

void ThirdLine::ShowConfirmedLines() {
    FillLineTexts(Obj(SelectedNumbers1), PlayerLine(1));
    FillLineTexts(Obj(SelectedNumbers2), PlayerLine(2));
    FillLineTexts(Obj(SelectedNumbers3), PlayerLine(3));
}

// ====================================================================== LottoMachine2

void LottoMachine2::GetDigitOnClick(zs::Object* CountParent) {
    int32_t* fields[6] = {&FirstNumber,  &SecondNumber, &ThirdNumber,
                          &FourthNumber, &FifthNumber,  &SixthNumber};
    // Each tap fills the first field that is still 0. With 4, 9 and 15 held, a tap on 22 becomes
    // FourthNumber and is shown in slot 3.
    for (int i = 0; i < 6; ++i)
        if (*fields[i] == 0) {
            *fields[i] = ButtonNumber(CountParent);
            if (zs::Label* l = data.At(i)) l->text = std::to_string(*fields[i]);
            break;
        }
    auto set = [this](zs::Handle h, bool shown) {
        if (zs::Object* o = GetWorld().Get(h)) o->SetActive(shown);
    };
    if (SixthNumber != 0) {
        set(WaitForTime, true);
        set(LuckyNumberPanel, false);
        set(LuckyNumberSelectPanel, false);
        if (zs::Label* l = SelectText.Get()) l->text = "";
    }
    // counter works as a latch: it goes from 0 to 1 with the fourth number, so taps for the fifth
    // and sixth do not switch the panels again.
    if (FourthNumber != 0 && counter == 0) {
        if (zs::Label* l = SelectText.Get()) l->text = "Select a lucky number";
        ++counter;
        CheckNextPhase();
    }
}

// Switches at once, without the animation and wait of PickingScreen, and copies the four numbers
// so far to the lucky row, whose last two slots it leaves alone.
void LottoMachine2::CheckNextPhase() {
    auto set = [this](zs::Handle h, bool shown) {
        if (zs::Object* o = GetWorld().Get(h)) o->SetActive(shown);
    };
    set(LuckyNumberPanel, true);
    set(LuckyNumberSelectPanel, true);
    set(NormalNumberPanel, false);
    set(NormalNumberSelectPanel, false);
    int32_t first[4] = {FirstNumber, SecondNumber, ThirdNumber, FourthNumber};
    for (int i = 0; i < 4; ++i)
        if (zs::Label* l = lucky.At(i)) l->text = std::to_string(first[i]);
}

}  // namespace zestory
