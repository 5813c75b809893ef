/*
 * Builds the object trees of the picking and countdown screens and ties their buttons and fields
 * to the screen components. BuildPicking makes what the three picking screens share;
 * BuildPickingScreen then adds what differs by line: the confirmed rows, the way back from the
 * lucky phase and the close button. Panels and buttons that replace one another are created
 * together at the same spot, some of them inactive, and the component gets their handles to switch
 * between them. The two public functions raise the menu canvas last, once the scene's root exists.
 */
#include "scenes/lotto_scenes.h"

#include <string>

#include "accounts/menu_canvas.h"
#include "core/game_manager.h"
#include "lottery/lotto_machine.h"
#include "lottery/prizes.h"
#include "lottery/winning_numbers.h"
#include "platform/render/render.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/lotto_art.h"
#include "scenes/lotto_kit.h"
#include "scenes/scratch_scene.h"
#include "text/number_text.h"

namespace zestory {
namespace {

using namespace lotto_kit;

// A listener that hands the tapped object to a screen operation.
template <class T>
std::function<void()> CallWith(zs::Ref<T> screen, void (T::*fn)(Object*), zs::Handle tapped) {
    // The screen and the tapped object are both looked up when the press comes, not when the
    // listener is made. If the screen is gone by then, the press is dropped.
    return [screen, fn, tapped] {
        if (T* t = screen.Get()) (t->*fn)(t->GetWorld().Get(tapped));  // the screen's own World
    };
}

// A grid of 54 number buttons named "1".."54", nine a row.
Object* NumberGrid(World& w, Object* parent, const std::string& name, PickingScreen* screen,
                   bool active) {
    Object* grid = build_kit::Make(w, parent, name, {0, -40}, {1040, 700}, active);
    // The grid as a whole gets a shrink to nine tenths, and each number below gets a fade of its
    // own. Both are stored by state name, so a renamed state is no longer found under the old one.
    zs::Animator* panelAnim = grid->AddComponent<zs::Animator>();
    zs::Tween out;
    out.duration = 0.35f;
    out.animateScale = true;
    out.fromScale = {1, 1};
    out.toScale = {0.9f, 0.9f};
    panelAnim->states["out"] = out;
    zs::Ref<PickingScreen> ref(screen);
    for (int n = 1; n <= 54; ++n) {
        // Subtracting one first keeps 9 at the end of the first row instead of the start of the
        // second. So 1 lands at (-456, -285), 10 at (-456, -171) and 54 at (456, 285), which
        // centres the grid on its object.
        int col = (n - 1) % 9, row = (n - 1) / 9;
        Vec2 pos{(float(col) - 4) * 114, (float(row) - 2.5f) * 114};
        Object* b = Ball(w, grid, std::to_string(n), pos, 104, LottoArt::NumberDisc(), "");
        if (auto* l = b->GetComponentInChildren<zs::Label>(true)) {
            l->color = {255, 255, 255, 255};
            l->GetObject().AddComponent<zs::TextStyle>();
        }
        auto* button = b->AddComponent<zs::Button>();
        button->pressedColor = {220, 210, 230, 255};
        // The screen is handed the button's object, whose name is the number it stands for.
        button->AddListener([ref, h = b->GetHandle()] {
            if (PickingScreen* s = ref.Get()) s->GetDigitOnClick(s->GetWorld().Get(h));
        });
        zs::Tween fade;
        fade.duration = 0.3f;
        fade.animateColor = true;
        fade.fromColor = {255, 255, 255, 255};
        // Only the alpha changes, from 255 to 0; the colour stays white, so the disc is not tinted
        // on its way out.
        fade.toColor = {255, 255, 255, 0};
        b->AddComponent<zs::Animator>()->states["fade"] = fade;
    }
    return grid;
}

// A row of picked-number displays: tapping one calls UncheckFromSelected with it.
Object* PickRow(World& w, Object* parent, const std::string& name, PickingScreen* screen,
                TextHolder& holder, bool withLucky, bool active) {
    Object* row = build_kit::Make(w, parent, name, {0, -560}, {1000, 150}, active);
    zs::Ref<PickingScreen> ref(screen);
    // The holder's fields in display order: the label made for place i is stored through slots[i],
    // so this order decides which field drives which ball.
    zs::Ref<zs::Label>* slots[6] = {&holder.FirstText,  &holder.SecondText, &holder.ThirdText,
                                    &holder.FourthText, &holder.FifthText,  &holder.SixthText};
    for (int i = 0; i < 6; ++i) {
        bool lucky = i == 5;
        // Without the lucky number the sixth place gets no Button, and holder.SixthText is not set
        // here.
        if (lucky && !withLucky) {
            // The lucky number comes next: an empty red place with a question mark.
            Object* q = Ball(w, row, "LuckyPlace", {float(i - 2.5f) * 150 + 30, 0}, 130,
                             Art::Get().Ball(0), "?");
            q->GetComponent<zs::Image>()->color = {255, 255, 255, 110};
            q->GetComponentInChildren<zs::Label>(true)->color = {255, 255, 255, 200};
            continue;
        }
        // With 150 between centres the five numbers stand at -375, -225, -75, 75 and 225. The
        // lucky one is at 375 + 30 = 405, so a wider gap sets it apart.
        Object* slot = Ball(w, row, "Slot" + std::to_string(i + 1),
                            {float(i - 2.5f) * 150 + (lucky ? 30 : 0), 0}, 130,
                            Art::Get().Ball(lucky ? 0 : 3));
        zs::Label* l = slot->GetComponentInChildren<zs::Label>(true);
        l->fontSize = BallNumberFont(130);
        *slots[i] = l;
        slot->AddComponent<zs::Button>()->AddListener(
            CallWith(ref, &PickingScreen::UncheckFromSelected, slot->GetHandle()));
    }
    return row;
}

// The confirmed lines at the foot of the screen: `count` rows of six.
std::vector<Object*> ConfirmedRows(World& w, Object* parent, int count) {
    // The card's bottom edge stays at 935, just inside the canvas edge at 960, and the card grows
    // upwards with the count. Three rows give a height of 385, a centre at 742.5 and a top at 550;
    // the rows then lie at -72.5, 22.5 and 117.5 from the card's centre.
    float h = 100 + 95 * float(count);
    Object* card = Card(w, parent, "ConfirmedLines", {0, 935 - h / 2}, {1000, h});
    Heading(w, card, "Title", {0, -card->size.y / 2 + 40}, {900, 60}, "YOUR LINES", 36,
            {255, 230, 150, 255});
    std::vector<Object*> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(LineRow(w, card, "SelectedNumbers" + std::to_string(i + 1),
                               {0, -card->size.y / 2 + 120 + 95 * float(i)}, 80));
    return rows;
}

// T has to derive from PickingScreen, because the helpers and callbacks take the screen as one.
// The line number changes only the wording of the two headings here; whatever else depends on it
// is left to BuildPickingScreen.
template <class T>
T* BuildPicking(World& w, const std::string& rootName, int line) {
    EnsurePersistentObjects(w);
    Object* root = Backdrop(w, rootName);
    auto* screen = root->AddComponent<T>();
    screen->normalSprite = LottoArt::NumberDisc();
    screen->selectSprite = LottoArt::PickedDisc();
    zs::Ref<T> ref(screen);

    Heading(w, root, "Title", {0, -740}, {900, 90},
            line == 1 ? "LOTTO 5 + 1" : "EXTRA LINE " + std::to_string(line), 72,
            {255, 220, 96, 255});
    screen->SelectText = Heading(w, root, "SelectText", {0, -660}, {1000, 70},
                                 line == 1 ? "Pick 5 Numbers" : "Pick 5 Extra Numbers", 48);

    // Between the picked numbers and the grid: why the last confirm stored nothing.
    screen->StoreMessage =
        Heading(w, root, "StoreMessage", {0, -440}, {1000, 56}, "", 34, {255, 180, 180, 255});
    // The two phases occupy the same places: both rows at y -560 and both grids at y -40. The
    // five-number row and grid start active and the lucky pair inactive. A phase change has to
    // switch row and grid together, or one phase's picks would stand over the other's buttons.
    Object* normalRow =
        PickRow(w, root, "NormalNumberSelectPanel", screen, screen->dataHolder, false, true);
    Object* luckyRow =
        PickRow(w, root, "LuckyNumberSelectPanel", screen, screen->luckyHolder, true, false);
    screen->NormalNumberSelectPanel = normalRow->GetHandle();
    screen->LuckyNumberSelectPanel = luckyRow->GetHandle();
    screen->NormalNumberPanel = NumberGrid(w, root, "NormalNumberPanel", screen, true)->GetHandle();
    screen->LuckyNumberPanel = NumberGrid(w, root, "LuckyNumberPanel", screen, false)->GetHandle();

    screen->QuickPickButton =
        Button(w, root, "QuickPickButton", {-250, 370}, {440, 110}, "QUICK PICK",
               build_kit::Call(zs::Ref<PickingScreen>(screen), &PickingScreen::QuickPick),
               Look::Pink)
            ->GetHandle();
    // CONTINUE and CONFIRM lie on the same spot and both start inactive, so no more than one of
    // them should be shown at a time.
    screen->ContinueButton =
        Button(w, root, "ContinueButton", {250, 370}, {440, 110}, "CONTINUE",
               build_kit::Call(zs::Ref<PickingScreen>(screen), &PickingScreen::OnContinue),
               Look::Gold, false)
            ->GetHandle();
    screen->Confirm =
        Button(w, root, "Confirm", {250, 370}, {440, 110}, "CONFIRM",
               build_kit::Call(zs::Ref<PickingScreen>(screen), &PickingScreen::OnConfirm),
               Look::Green, false)
            ->GetHandle();

    Object* wait = Dialogue(w, root, "WaitForTime", {800, 400}, "Please wait...");
    screen->WaitForTime = wait->GetHandle();
    return screen;
}

// The lucky phase's way back to the five numbers.
Object* LuckyBack(World& w, Object* parent, PickingScreen* screen, bool active) {
    return Button(w, parent, "BackToNumbers", {0, 495}, {440, 90}, "CHANGE NUMBERS",
                  build_kit::Call(zs::Ref<PickingScreen>(screen), &PickingScreen::goBack),
                  Look::Grey, active);
}

// The jackpot in dollars, kept up to date from the player state.
class JackpotText : public zs::Component {
    // Has to sit on the label's own object, since it looks for the label there on each frame. A
    // negative jackpot gives an empty text instead of an amount, and the cast to a whole number
    // drops any fraction.
    ZS_COMPONENT(JackpotText)
  public:
    void OnFrame() override {
        GameManager* gm = GameManager::instance;
        if (auto* l = GetObject().GetComponent<zs::Label>(); l && gm)
            l->text =
                gm->jackpotValue >= 0 ? "$" + getSpacedMoneyString(int64_t(gm->jackpotValue)) : "";
    }
};

}  // namespace

namespace {

void BuildPickingScreen(World& w, int line) {
    if (line == 1) {
        auto* s = BuildPicking<LottoMachine>(w, "LottoMachine", 1);
        Object* root = &s->GetObject();
        // The lucky row's own back button (the first screen has no returnButton).
        Object* back = LuckyBack(w, w.Get(s->LuckyNumberSelectPanel), s, true);
        // The button is a child of the lucky row, so it comes and goes with that row although its
        // own flag is active. The row's centre is at y -560, and -560 + 1055 = 495 is the height
        // LuckyBack uses under the root.
        back->position = {0, 1055};  // below the grid, in the row's frame
        s->selectedNumbers = ConfirmedRows(w, root, 1)[0]->GetHandle();
        // Back to the main menu, where the countdown and the extra lines' screens have theirs.
        Button(w, root, "CloseButton", {-440, -740}, {140, 100}, "X",
               build_kit::Call(zs::Ref<LottoMachine>(s), &LottoMachine::CloseOnClick), Look::Grey);
        return;
    }
    if (line == 2) {
        auto* s = BuildPicking<SecondLine>(w, "SecondLineLotto", 2);
        Object* root = &s->GetObject();
        // Here the button hangs from the root and starts inactive, so it does not follow the lucky
        // row; the screen gets its handle to show and hide it.
        s->returnButton = LuckyBack(w, root, s, false)->GetHandle();
        // Rows come back in line order, and the count passed has to cover the highest index read
        // below.
        auto rows = ConfirmedRows(w, root, 2);
        s->SelectedNumbers1 = rows[0]->GetHandle();
        s->SelectedNumbers2 = rows[1]->GetHandle();
        Object* close =
            Button(w, root, "CloseButton", {-440, -740}, {140, 100}, "X",
                   build_kit::Call(zs::Ref<SecondLine>(s), &SecondLine::CloseOnClick), Look::Grey);
        (void)close;
        return;
    }
    auto* s = BuildPicking<ThirdLine>(w, "ThirdLineLotto", 3);
    Object* root = &s->GetObject();
    s->returnButton = LuckyBack(w, root, s, false)->GetHandle();
    auto rows = ConfirmedRows(w, root, 3);
    s->SelectedNumbers1 = rows[0]->GetHandle();
    s->SelectedNumbers2 = rows[1]->GetHandle();
    s->SelectedNumbers3 = rows[2]->GetHandle();
    Button(w, root, "CloseButton", {-440, -740}, {140, 100}, "X",
           build_kit::Call(zs::Ref<ThirdLine>(s), &ThirdLine::CloseOnClick), Look::Grey);
}

void BuildCountdownScreen(World& w) {
    EnsurePersistentObjects(w);
    Object* root = Backdrop(w, "WinningNumbers");
    auto* screen = root->AddComponent<WinningNumbers>();
    zs::Ref<WinningNumbers> ref(screen);

    Button(w, root, "CloseButton", {-440, -740}, {140, 100}, "X",
           build_kit::Call(ref, &WinningNumbers::CloseOnClick), Look::Grey);
    Button(w, root, "SidebarButton", {420, -740}, {180, 100}, "MENU",
           build_kit::Call(ref, &WinningNumbers::ShowMenuCanvasSideBar), Look::Grey);
    Heading(w, root, "Title", {0, -740}, {600, 90}, "LOTTO 5 + 1", 72, {255, 220, 96, 255});

    Object* jackpot = Card(w, root, "JackpotPanel", {0, -580}, {900, 170});
    Heading(w, jackpot, "Title", {0, -42}, {800, 60}, "JACKPOT", 40, {255, 230, 150, 255});
    // JackpotText goes on the same object as this label; the amount stays empty until its first
    // frame.
    Heading(w, jackpot, "Amount", {0, 30}, {800, 90}, "", 76, {140, 240, 150, 255})
        ->GetObject()
        .AddComponent<JackpotText>();

    Object* panel = Card(w, root, "CountDownPanel", {0, -340}, {900, 240});
    Heading(w, panel, "Title", {0, -70}, {800, 60}, "NEXT DRAW IN", 40, {255, 230, 150, 255});
    screen->numbertext = Heading(w, panel, "numbertext", {0, 30}, {860, 140}, "Loading..", 96);
    screen->_countDownPanel = panel->GetHandle();
    // The small print for the draw's published commitment: empty until the server offers one.
    screen->commitmentText = build_kit::Text(w, root, "CommitmentText", {0, -205}, {900, 36}, "",
                                             26, {255, 255, 255, 150});

    // This card and DoubleLine below are alternatives with a common top edge: -50 - 130 and 30 -
    // 210 are both -180. DoubleLine starts inactive.
    Object* single = Card(w, root, "YourNumbers", {0, -50}, {900, 260});
    Heading(w, single, "Title", {0, -80}, {800, 60}, "YOUR NUMBERS", 40, {255, 230, 150, 255});
    screen->YourNumbers = single->GetHandle();
    // The row is a child of the root, not of the YourNumbers card, so hiding the card does not
    // hide the balls. Both handles have to be switched.
    screen->SelectedNumbers = LineRow(w, root, "SelectedNumbers", {0, -10}, 110)->GetHandle();

    // Below the commitment's small print, which sits under the countdown panel.
    Object* multi = Card(w, root, "DoubleLine", {0, 30}, {900, 420}, false);
    Heading(w, multi, "Title", {0, -170}, {800, 60}, "YOUR LINES", 40, {255, 230, 150, 255});
    screen->DoubleLine = multi->GetHandle();
    screen->SelectedNumbers1 = LineRow(w, multi, "SelectedNumbers1", {0, -80}, 100)->GetHandle();
    screen->SelectedNumbers2 = LineRow(w, multi, "SelectedNumbers2", {0, 35}, 100)->GetHandle();
    // Inactive at first, so that with two lines the third place stays empty.
    screen->SelectedNumbers3 =
        LineRow(w, multi, "SelectedNumbers3", {0, 150}, 100, false)->GetHandle();

    // Shares its centre with the draw button below, which starts inactive; showing one calls for
    // hiding the other.
    screen->ExtraButton =
        Button(w, root, "ExtraButton", {0, 400}, {760, 130}, "EXTRA LINE FOR AN AD",
               build_kit::Call(ref, &WinningNumbers::OnExtraClick), Look::Pink)
            ->GetHandle();
    // The method belongs to CountdownScreenBase, so the Ref is made for the base type to match it.
    screen->resultButton = Button(w, root, "resultButton", {0, 400}, {760, 150}, "DRAW!",
                                  build_kit::Call(zs::Ref<CountdownScreenBase>(screen),
                                                  &CountdownScreenBase::OnClickLotteryDraw),
                                  Look::Green, false)
                               ->GetHandle();

    // Hidden at first through Dialogue's default. The OK button is added to the dialogue itself,
    // not to its box, but both are centred alike: the box reaches down to 280 and the button to
    // 160 + 55 = 215.
    Object* hint = Dialogue(w, root, "HintWindow", {860, 560},
                            "Watch a short advert and get an extra line for this draw, free!");
    Button(w, hint, "CloseButton", {0, 160}, {320, 110}, "OK",
           build_kit::Call(ref, &WinningNumbers::OnHintClose));
    screen->HintWindow = hint->GetHandle();
}

}  // namespace

void BuildPickingScene(World& w, int line) {
    BuildPickingScreen(w, line);
    RaiseMenuCanvas(w);
}

void BuildCountdownScene(World& w) {
    BuildCountdownScreen(w);
    RaiseMenuCanvas(w);
}

}  // namespace zestory
