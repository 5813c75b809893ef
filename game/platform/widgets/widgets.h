#pragma once
// User-interface widgets as components. They hold what the game sets (texts,
// sprites, colours, listeners); the window's renderer draws them in tree order
// and the headless backend simply keeps the values, so the same scenes run on both.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/media/texture.h"
#include "platform/object/math.h"
#include "platform/object/world.h"

namespace zs {

// A filled rectangle, optionally rounded, optionally with a sprite drawn over it.
class Image : public Component {
    ZS_COMPONENT(Image)
  public:
    Sprite sprite;                    // none: a plain coloured panel
    Color color{255, 255, 255, 255};  // tint of the sprite, or the panel colour
    float cornerRadius = 0;           // design units; panels only
    bool preserveAspect = false;
};

enum class TextAlign { Left, Center, Right };

// A text label; the window lays it out inside its object's rectangle.
class Label : public Component {
    ZS_COMPONENT(Label)
  public:
    std::string text;
    Color color{255, 255, 255, 255};
    float fontSize = 48;  // design units (pixel height on the 1080 x 1920 canvas)
    bool bold = false;
    TextAlign align = TextAlign::Center;
    // Wrapped at the rectangle's width; false: one line, shrunk to fit when too long.
    bool wrap = true;
};

// A press-and-release button. Listeners are bound by the scene data, or at run
// time by the game (RemoveAllListeners + AddListener), to public operations.
class Button : public Component, public PointerTarget {
    ZS_COMPONENT(Button)
  public:
    bool interactable = true;
    Color normalColor{255, 255, 255, 255};
    Color pressedColor{200, 200, 200, 255};
    Color disabledColor{160, 160, 160, 200};

    void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t ListenerCount() const { return listeners_.size(); }
    // Runs the listeners as a click would (bots and tests use the real pointer path instead).
    void Click();
    bool IsPressed() const { return pressed_; }

    void OnPointerDown(Vec2) override;
    void OnPointerUp(Vec2, bool inside) override;
    void OnDisable() override { pressed_ = false; }

  private:
    std::vector<std::function<void()>> listeners_;
    bool pressed_ = false;
};

// Pointer press and release on an area, for cards that react to the finger itself.
class PointerArea : public Component, public PointerTarget {
    ZS_COMPONENT(PointerArea)
  public:
    std::function<void(Vec2)> onDown, onDrag;
    std::function<void(Vec2, bool)> onUp;
    void OnPointerDown(Vec2 p) override {
        if (onDown) onDown(p);
    }
    void OnPointerDrag(Vec2 p) override {
        if (onDrag) onDrag(p);
    }
    void OnPointerUp(Vec2 p, bool inside) override {
        if (onUp) onUp(p, inside);
    }
};

// A one-line text input. The window feeds it typed text while it has focus.
class InputField : public Component, public PointerTarget {
    ZS_COMPONENT(InputField)
  public:
    std::string text;
    std::string placeholder;
    size_t characterLimit = 64;
    bool interactable = true;
    std::function<void(const std::string&)> onEndEdit;
    // Called with the text each time typing changes it.
    std::function<void(const std::string&)> onValueChanged;
    // The outline of the field's panel while it has the focus.
    Color focusColor{255, 176, 40, 255};
    float focusBorderWidth = 6;  // design units
    void OnPointerDown(Vec2) override;
    bool IsFocused() const;
    // Typed text and editing keys, from the window (or a test).
    void InsertText(std::string_view utf8);
    void Backspace();
    void EndEdit();
    static InputField* Focused();
    // Tab: the focus goes to the next field of the same form (Shift-Tab: the one before),
    // round at the ends; the field left ends its editing. A form is the fields shown under
    // the same dialogue (the nearest ancestor that blocks presses), in screen order. With
    // no field focused, the first field of the topmost form takes it.
    static void FocusNext(bool backwards = false);

  private:
    static Handle& FocusHandle();
};

// A sound made by the game at start (no files): mono float samples at 44.1 kHz.
struct SoundClip {
    std::vector<float> samples;
    int sampleRate = 44100;
    std::string name;
};
using SoundClipPtr = std::shared_ptr<SoundClip>;

// The audio device seen by sound sources; the window installs SDL_mixer's, the
// headless backend keeps the default, which only records what was played.
class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    virtual void Play(const SoundClip& clip, int voice, bool loop, float volume) {
        (void)clip, (void)voice, (void)loop, (void)volume;
    }
    virtual void SetVolume(int voice, float volume) { (void)voice, (void)volume; }
    virtual void Stop(int voice) { (void)voice; }
    static AudioDevice& Get();
    static void Install(std::unique_ptr<AudioDevice> device);
};

// A sound source on an object: play, stop, volume and loop.
class SoundSource : public Component {
    ZS_COMPONENT(SoundSource)
  public:
    SoundClipPtr clip;
    bool loop = false;
    bool playOnEnable = false;
    float Volume() const { return volume_; }
    void SetVolume(float v);
    void Play();
    void Stop();
    bool IsPlaying() const { return playing_; }
    int PlayCount() const { return playCount_; }  // how many times Play() ran (tests)
    void OnEnable() override;
    void OnDisable() override;

  private:
    float volume_ = 1;
    bool playing_ = false;
    int playCount_ = 0;
    int voice_ = -1;
};

// Named animation states on an object: Play(name) starts a state's tween;
// asking for the state that is already playing keeps it playing.
struct Tween {
    float duration = 0.3f;
    bool loop = false;
    bool pingPong = false;
    Vec2 fromPosition, toPosition;
    Vec2 fromScale{1, 1}, toScale{1, 1};
    Color fromColor{255, 255, 255, 255}, toColor{255, 255, 255, 255};
    bool animatePosition = false, animateScale = false, animateColor = false;
};

class Animator : public Component {
    ZS_COMPONENT(Animator)
  public:
    std::unordered_map<std::string, Tween> states;
    void Play(const std::string& state);
    const std::string& CurrentState() const { return current_; }
    bool IsPlaying() const { return !current_.empty() && !finished_; }
    void OnFrame() override;

  private:
    std::string current_;
    float elapsed_ = 0;
    bool finished_ = true;
};

}  // namespace zs
