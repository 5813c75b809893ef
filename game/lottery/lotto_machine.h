#pragma once
// The picking screens: line 1 (`LottoMachine`, scene "LottoMachine"), line 2
// (`SecondLine`, "SecondLineLotto") and line 3 (`ThirdLine`, "ThirdLineLotto").
//
// The picks go straight into the player state's line while the player taps; the
// screen keeps no copy. Each grid's children are named "1" to "54" and carry a
// button, an image, an animator and a child "Text" with their number. The three
// screens share `PickingScreen`; the second and third add a back button for the
// lucky phase, a close button and their own confirmed-line rows.
#include <array>
#include <cstdint>
#include <string>

#include "backend/screens.h"
#include "platform/media/texture.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

// Six text references of one row of picked numbers.
struct TextHolder {
    zs::Ref<zs::Label> FirstText, SecondText, ThirdText, FourthText, FifthText, SixthText;
    // Slot 0..5's text.
    zs::Label* At(int i) const;
};
struct TextData : TextHolder {};
struct LuckyNumberClass : TextHolder {};
struct TextDataExtra : TextHolder {};
struct LuckyNumberClassExtra : TextHolder {};
struct TextDataExtra2 : TextHolder {};
struct LuckyNumberClassExtra2 : TextHolder {};
struct TextData2 : TextHolder {};
struct LuckyNumberClass2 : TextHolder {};

class PickingScreen : public zs::Component, public LineStoreScreen {
  public:
    zs::Ref<zs::Label> SelectText;
    // One line under the picked numbers: why the last confirm stored nothing ("" else).
    zs::Ref<zs::Label> StoreMessage;
    zs::Handle LuckyNumberPanel, LuckyNumberSelectPanel;
    zs::Handle NormalNumberPanel, NormalNumberSelectPanel;
    zs::Handle Confirm, QuickPickButton, ContinueButton;
    zs::Handle WaitForTime;
    zs::Sprite selectSprite, normalSprite;
    bool nextPhase = false;
    int32_t counter = 0;

    // -- Bound to buttons
    void GetDigitOnClick(zs::Object* CountParent);
    void QuickPick();
    void OnContinue();
    void UncheckFromSelected(zs::Object* go);
    void goBack();
    void OnConfirm();

    // -- Called by the backend client after OnConfirm
    // Nothing reached the server: the screen is as it was before the confirm (the line
    // held, CONFIRM offered again) and says so.
    void UserNumbersNotSent() override;
    // The server did not take the line: it is dropped, and the screen is back at its
    // start, ready for a new line, and says so.
    void UserNumbersRefused(const std::string& _reply) override;

    // The player state's line this screen fills (slots 0-4, then the lucky number).
    virtual std::array<int32_t, 6>& Line() const = 0;
    // Clears slot i and resets button `go`.
    void uncheck(int i, zs::Object* go);
    // num = 0: labels both grids; else the button of `num` in the current phase's grid.
    zs::Object* setTextOrGetGO(int num);
    void playChildrenAnim(zs::Object* panel);
    zs::Task CheckNextPhase();
    zs::Task backAnim();
    // The five numbers' phase on show: its grid, its prompt and QUICK PICK; the lucky grid,
    // CONFIRM and the back button hidden.
    void ShowFiveNumbersPhase();
    // Plays a grid's leaving animation on it and its numbers; the wait ends with it.
    zs::Wait::Until PlayGridAway(zs::Handle panel);
    // A grid back at full size with every number in white.
    void ResetGrid(zs::Handle panel);

    void OnCreate() override;
    void OnEnable() override;
    void OnFrame() override;

  protected:
    virtual TextHolder& data() = 0;
    virtual TextHolder& lucky() = 0;
    // The lucky phase's back button of the second and third screens (none on the first).
    virtual zs::Object* ReturnButton() const { return nullptr; }
    // The prompt `backAnim` puts back.
    virtual const char* PickPrompt() const { return "Pick 5 Numbers"; }
    // Writes the confirmed lines into the screen's rows (step 2 of OnConfirm).
    virtual void ShowConfirmedLines() = 0;
    // The row of confirmed lines that shows this screen's own line.
    virtual zs::Object* OwnConfirmedRow() const = 0;
    // Clears this screen's line when it is left by its close button.
    void DropUnsavedLine();

    zs::Object* Obj(zs::Handle h) const { return GetWorld().Get(h); }
    void SetShown(zs::Handle h, bool shown) const;
    bool Shown(zs::Handle h) const;
    void SetImage(zs::Object* button, const zs::Sprite& s) const;
    void ClearLucky(int n);
    // The last confirm's outcome goes once the player picks on.
    void ClearStoreMessage();

  private:
    // Counts the confirms and the server's answers to them: a phase change still waiting
    // for its animation when one comes ends there, over a screen that has moved on.
    int phaseRun_ = 0;
    // Both grids back at full size and in white once their animations have ended (a grid
    // still turning away would otherwise fade its numbers out after the reset).
    zs::Task ResetGridsWhenStill();
};

// Writes the six slots of `line` into the texts among the descendants of `row`, in
// hierarchy order.
void FillLineTexts(zs::Object* row, const std::array<int32_t, 6>& line);

class LottoMachine : public PickingScreen {
    ZS_COMPONENT(LottoMachine)
  public:
    TextData dataHolder;
    LuckyNumberClass luckyHolder;
    zs::Handle selectedNumbers;

    std::array<int32_t, 6>& Line() const override;
    void OnFirstFrame() override;
    // The close button: as the back key, the unconfirmed line is dropped and the main
    // menu opens.
    void CloseOnClick();

  protected:
    TextHolder& data() override { return dataHolder; }
    TextHolder& lucky() override { return luckyHolder; }
    void ShowConfirmedLines() override;
    zs::Object* OwnConfirmedRow() const override { return Obj(selectedNumbers); }
};

class SecondLine : public PickingScreen {
    ZS_COMPONENT(SecondLine)
  public:
    TextDataExtra dataHolder;
    LuckyNumberClassExtra luckyHolder;
    zs::Handle returnButton;
    zs::Handle SelectedNumbers1, SelectedNumbers2;

    std::array<int32_t, 6>& Line() const override;
    // Shows line 1, already held, in its row while line 2 is picked.
    void OnFirstFrame() override;
    // Back to the countdown without saving; the line picked here is dropped.
    void CloseOnClick();

  protected:
    TextHolder& data() override { return dataHolder; }
    TextHolder& lucky() override { return luckyHolder; }
    zs::Object* ReturnButton() const override { return Obj(returnButton); }
    const char* PickPrompt() const override { return "Pick 5 Extra Numbers"; }
    void ShowConfirmedLines() override;
    zs::Object* OwnConfirmedRow() const override { return Obj(SelectedNumbers2); }
};

class ThirdLine : public PickingScreen {
    ZS_COMPONENT(ThirdLine)
  public:
    TextDataExtra2 dataHolder;
    LuckyNumberClassExtra2 luckyHolder;
    zs::Handle returnButton;
    zs::Handle SelectedNumbers1, SelectedNumbers2, SelectedNumbers3;

    std::array<int32_t, 6>& Line() const override;
    // Shows lines 1 and 2, already held, in their rows while line 3 is picked.
    void OnFirstFrame() override;
    void CloseOnClick();

  protected:
    TextHolder& data() override { return dataHolder; }
    TextHolder& lucky() override { return luckyHolder; }
    zs::Object* ReturnButton() const override { return Obj(returnButton); }
    const char* PickPrompt() const override { return "Pick 5 Extra Numbers"; }
    void ShowConfirmedLines() override;
    zs::Object* OwnConfirmedRow() const override { return Obj(SelectedNumbers3); }
};

// The reduced picking screen: four numbers, then two lucky ones, kept in its own
// fields; it saves nothing and no scene load names it.
class LottoMachine2 : public zs::Component {
    ZS_COMPONENT(LottoMachine2)
  public:
    int32_t FirstNumber = 0, SecondNumber = 0, ThirdNumber = 0, FourthNumber = 0, FifthNumber = 0,
            SixthNumber = 0;
    zs::Ref<zs::Label> SelectText;
    TextData2 data;
    LuckyNumberClass2 lucky;
    zs::Handle LuckyNumberPanel, LuckyNumberSelectPanel;
    zs::Handle NormalNumberPanel, NormalNumberSelectPanel;
    int32_t counter = 0;
    zs::Handle WaitForTime;

    void GetDigitOnClick(zs::Object* CountParent);
    void CheckNextPhase();
};

}  // namespace zestory
