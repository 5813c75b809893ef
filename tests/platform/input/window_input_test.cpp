// SDL events as the game sees them: pointer in design units, touch echoes
// ignored, the back key, typed text, focus and minimise.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/input/sdl_input.h"
#include "platform/widgets/widgets.h"

namespace zestory {
namespace {

SDL_Event Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x, e.motion.y = y, e.motion.which = which;
    } else {
        e.button.x = x, e.button.y = y, e.button.which = which, e.button.button = SDL_BUTTON_LEFT;
    }
    return e;
}

SDL_Event Finger(Uint32 type, float x, float y, SDL_FingerID id) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.x = x, e.tfinger.y = y, e.tfinger.fingerId = id;
    return e;
}

SDL_Event Key(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    return e;
}

SDL_Event Window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

struct Recorder : zs::Component {
    ZS_COMPONENT(Recorder)
    std::vector<std::string> calls;
    void OnPause(bool p) override { calls.push_back(p ? "pause" : "resume"); }
    void OnFocus(bool f) override { calls.push_back(f ? "focus" : "blur"); }
};

struct Fixture : ::testing::Test {
    zs::World w;
    zs::SdlInput in;
    void SetUp() override {
        // A 400 x 480 point window on an 800 x 960 drawable (high-DPI, 2 pixels a point):
        // the canvas is 540 x 960 pixels with bands of 130 on each side.
        in.SetMapping(zs::CanvasFit::For(800, 960), 2, 2);
    }
    std::vector<zs::PointerEvent> Frame() {
        w.Step(1.0 / 60);
        return w.GetInput().FrameEvents();
    }
};

TEST_F(Fixture, MouseStrokesBecomePointerEventsInDesignUnits) {
    in.Handle(Mouse(SDL_MOUSEMOTION, 10, 10), w);  // not pressed: no event
    in.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 200, 240), w);
    in.Handle(Mouse(SDL_MOUSEMOTION, 335, 480), w);
    in.Handle(Mouse(SDL_MOUSEBUTTONUP, 335, 480), w);
    auto ev = Frame();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, zs::PointerEvent::Kind::Down);
    EXPECT_NEAR(ev[0].position.x, 540, 0.01);  // the centre of the window is the canvas centre
    EXPECT_NEAR(ev[0].position.y, 960, 0.01);
    EXPECT_NEAR(ev[1].position.x, 1080, 0.01);  // the canvas's right edge
    EXPECT_NEAR(ev[1].position.y, 1920, 0.01);
    EXPECT_EQ(ev[2].kind, zs::PointerEvent::Kind::Up);
    EXPECT_TRUE(w.GetInput().PointerReleasedThisFrame());
}

TEST_F(Fixture, TheFirstFingerIsThePointerAndTouchEchoesAreIgnored) {
    in.Handle(Finger(SDL_FINGERDOWN, 0.5f, 0.5f, 7), w);
    in.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 200, 240, SDL_TOUCH_MOUSEID), w);  // the echo
    in.Handle(Finger(SDL_FINGERDOWN, 0.1f, 0.1f, 8), w);                    // a second finger
    in.Handle(Finger(SDL_FINGERMOTION, 0.1f, 0.1f, 8), w);
    in.Handle(Finger(SDL_FINGERMOTION, 0.5f, 0.25f, 7), w);
    in.Handle(Finger(SDL_FINGERUP, 0.1f, 0.1f, 8), w);
    in.Handle(Finger(SDL_FINGERUP, 0.5f, 0.25f, 7), w);
    auto ev = Frame();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_NEAR(ev[1].position.y, 480, 0.01);
    EXPECT_EQ(ev[2].kind, zs::PointerEvent::Kind::Up);
}

TEST_F(Fixture, EscapeIsTheBackKeyUnlessAFieldIsBeingEdited) {
    in.Handle(Key(SDLK_ESCAPE), w);
    Frame();
    EXPECT_TRUE(w.GetInput().BackKeyPressedThisFrame());

    zs::Object* o = w.Create("field");
    o->position = {540, 960};
    o->size = {600, 100};
    auto* f = o->AddComponent<zs::InputField>();
    std::string ended;
    f->onEndEdit = [&](const std::string& t) { ended = t; };
    in.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 200, 240), w);
    in.Handle(Mouse(SDL_MOUSEBUTTONUP, 200, 240), w);
    Frame();
    ASSERT_TRUE(f->IsFocused());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "ab");
    in.Handle(text, w);
    in.Handle(Key(SDLK_BACKSPACE), w);
    in.Handle(Key(SDLK_ESCAPE), w);
    Frame();
    EXPECT_FALSE(w.GetInput().BackKeyPressedThisFrame());
    EXPECT_EQ(ended, "a");
    EXPECT_FALSE(f->IsFocused());
}

TEST_F(Fixture, WindowFocusAndMinimiseReachTheComponents) {
    auto* r = w.Create("r")->AddComponent<Recorder>();
    Frame();
    for (Uint8 e :
         {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_MINIMIZED,
          SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_RESTORED})
        in.Handle(Window(e), w);
    EXPECT_EQ(r->calls, (std::vector<std::string>{"blur", "pause", "resume", "focus"}));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(in.Handle(quit, w));
}

// Tab walks the fields of the form being filled in screen order and round, Shift-Tab
// back; a field left ends its editing (its form reads it then); fields of another
// dialogue are not visited; typed text goes to the field that has the focus.
TEST_F(Fixture, TabMovesThroughTheFieldsOfOneForm) {
    auto dialogue = [&](const std::string& name) {
        zs::Object* d = w.Create(name);
        d->position = {540, 960};
        d->size = {1080, 1920};
        d->blocksPointer = true;
        return d;
    };
    zs::Object* behind = dialogue("behind");
    zs::Object* form = dialogue("form");
    std::vector<std::string> ended;
    auto field = [&](zs::Object* parent, const std::string& name, float y) {
        zs::Object* o = w.Create(name, parent);
        o->position = {0, y};
        o->size = {600, 100};
        auto* f = o->AddComponent<zs::InputField>();
        f->onEndEdit = [&ended, name](const std::string& t) { ended.push_back(name + "=" + t); };
        return f;
    };
    zs::InputField* other = field(behind, "other", -400);
    zs::InputField* first = field(form, "first", -200);
    zs::InputField* second = field(form, "second", 0);
    zs::InputField* third = field(form, "third", 200);
    third->interactable = false;  // skipped
    zs::InputField* fourth = field(form, "fourth", 400);
    Frame();

    in.Handle(Key(SDLK_TAB), w);  // nothing focused: the top form's first field
    EXPECT_TRUE(first->IsFocused());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "Ann");
    in.Handle(text, w);
    in.Handle(Key(SDLK_TAB), w);
    EXPECT_TRUE(second->IsFocused());
    std::strcpy(text.text.text, "Lee");
    in.Handle(text, w);
    in.Handle(Key(SDLK_TAB), w);
    EXPECT_TRUE(fourth->IsFocused());
    in.Handle(Key(SDLK_TAB), w);  // round to the first
    EXPECT_TRUE(first->IsFocused());
    SDL_Event back = Key(SDLK_TAB);
    back.key.keysym.mod = KMOD_LSHIFT;
    in.Handle(back, w);
    EXPECT_TRUE(fourth->IsFocused());
    EXPECT_FALSE(other->IsFocused());
    EXPECT_EQ(first->text, "Ann");
    EXPECT_EQ(second->text, "Lee");
    EXPECT_EQ(ended, (std::vector<std::string>{"first=Ann", "second=Lee", "fourth=", "first=Ann"}));

    // A field of the dialogue behind walks its own form (a single field stays put).
    other->OnPointerDown({});
    in.Handle(Key(SDLK_TAB), w);
    EXPECT_TRUE(other->IsFocused());
}

}  // namespace
}  // namespace zestory
