/*
 * Handles button clicks, text entry, sound playback and tweens for scene objects. All input fields
 * share one focus handle, which is resolved in the current World when needed, so at most one field
 * is focused. Sound sources take voice numbers from a common counter and play through the one
 * installed device. An animator advances its tween once per frame and writes the result straight
 * into its object.
 */
#include "platform/widgets/widgets.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zs {

void Button::Click() {
    if (!interactable) return;
    auto copy = listeners_;  // a listener may rebind the button
    for (auto& fn : copy) fn();
}

void Button::OnPointerDown(Vec2) {
    pressed_ = interactable;
}

// A click needs a press that began while the button was interactable and a release inside it.
// Click checks `interactable` again, so disabling the button in between cancels it.
void Button::OnPointerUp(Vec2, bool inside) {
    bool was = pressed_;
    pressed_ = false;
    if (was && inside) Click();
}

Handle& InputField::FocusHandle() {
    static Handle focus;
    return focus;
}

// Null when the handle no longer resolves or its object is inactive. The handle itself is kept, so
// IsFocused can still be true then.
InputField* InputField::Focused() {
    World* w = World::Current();
    Object* o = w ? w->Get(FocusHandle()) : nullptr;
    return o && o->ActiveInHierarchy() ? o->GetComponent<InputField>() : nullptr;
}

bool InputField::IsFocused() const {
    return FocusHandle() == GetHandle();
}

void InputField::OnPointerDown(Vec2) {
    if (interactable) FocusHandle() = GetHandle();
}

// Text that does not fit is refused whole, not cut: with a limit of 10 and 8 characters present,
// inserting 3 adds nothing.
void InputField::InsertText(std::string_view utf8) {
    // Count code points, not bytes, against the limit.
    auto codepoints = [](std::string_view s) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts a
        // two-byte letter once.
        return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    if (utf8.empty() || codepoints(text) + codepoints(utf8) > characterLimit) return;
    text += utf8;
    if (onValueChanged) onValueChanged(text);
}

void InputField::Backspace() {
    if (text.empty()) return;
    while (!text.empty()) {
        char c = text.back();
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;  // removed a whole code point
    }
    if (onValueChanged) onValueChanged(text);
}

namespace {
// The dialogue a field belongs to: its nearest ancestor that blocks presses (none: the world).
const Object* FormOf(const Object& o) {
    for (const Object* p = o.Parent(); p; p = p->Parent())
        if (p->blocksPointer) return p;
    return nullptr;
}
}  // namespace

// Moves the focus in tree order among the interactable fields of one form, wrapping at the ends.
void InputField::FocusNext(bool backwards) {
    World* w = World::Current();
    if (!w) return;
    std::vector<InputField*> all;
    w->ForEachInTreeOrder([&](Object& o) {
        if (auto* f = o.GetComponent<InputField>(); f && f->interactable) all.push_back(f);
    });
    if (all.empty()) return;
    InputField* current = Focused();
    // Without a focused field, the form drawn last (on top) is the one typed into.
    const Object* form = FormOf(current ? current->GetObject() : all.back()->GetObject());
    std::vector<InputField*> fields;
    for (InputField* f : all)
        if (FormOf(f->GetObject()) == form) fields.push_back(f);
    size_t next = 0;
    if (current) {
        size_t at = size_t(std::find(fields.begin(), fields.end(), current) - fields.begin());
        // The size is added before subtracting because the index is unsigned: going back from 0
        // among 3 fields gives (0 + 3 - 1) % 3 = 2.
        next = backwards ? (at + fields.size() - 1) % fields.size() : (at + 1) % fields.size();
        if (fields[next] == current) return;
    } else if (backwards) {
        next = fields.size() - 1;
    }
    // Kept as a handle, since the handler run by EndEdit may destroy the target and leave a
    // pointer dangling.
    Handle target = fields[next]->GetHandle();
    if (current) current->EndEdit();
    // The field left may have closed its form from its end-of-edit handler.
    Object* o = w->Get(target);
    if (o && o->ActiveInHierarchy() && o->GetComponent<InputField>()) FocusHandle() = target;
}

// The focus is dropped before the handler runs, so a focus set by the handler is not cleared here.
void InputField::EndEdit() {
    if (IsFocused()) FocusHandle() = {};
    if (onEndEdit) onEndEdit(text);
}

namespace {
std::unique_ptr<AudioDevice>& Device() {
    static std::unique_ptr<AudioDevice> device = std::make_unique<AudioDevice>();
    return device;
}
int g_nextVoice = 0;
}  // namespace

AudioDevice& AudioDevice::Get() {
    return *Device();
}
// Null brings back a plain AudioDevice, so Get has an object to return. References obtained from
// Get earlier end with the replaced device.
void AudioDevice::Install(std::unique_ptr<AudioDevice> device) {
    Device() = device ? std::move(device) : std::make_unique<AudioDevice>();
}

void SoundSource::SetVolume(float v) {
    volume_ = std::clamp(v, 0.0f, 1.0f);
    if (voice_ >= 0) AudioDevice::Get().SetVolume(voice_, volume_);
}

// The voice number is taken on the first Play and kept, so later plays, volume changes and stops
// address the same voice. Without a clip the source still counts as playing.
void SoundSource::Play() {
    ++playCount_;
    playing_ = true;
    if (voice_ < 0) voice_ = g_nextVoice++;
    if (clip) AudioDevice::Get().Play(*clip, voice_, loop, volume_);
}

void SoundSource::Stop() {
    playing_ = false;
    if (voice_ >= 0) AudioDevice::Get().Stop(voice_);
}

void SoundSource::OnEnable() {
    if (playOnEnable) Play();
}

void SoundSource::OnDisable() {
    if (playing_) Stop();
}

// A finished state starts over when asked for again. An unknown name leaves the current tween
// running.
void Animator::Play(const std::string& state) {
    if (state == current_ && !finished_) return;  // asked again: keep playing
    if (!states.count(state)) return;
    current_ = state;
    elapsed_ = 0;
    finished_ = false;
}

void Animator::OnFrame() {
    if (finished_ || current_.empty()) return;
    GetWorld().WakeIn(0, true);  // a frame for each step of the tween, even a still one
    const Tween& t = states[current_];
    elapsed_ += GetWorld().GetTime().deltaTime;
    float u = t.duration > 0 ? elapsed_ / t.duration : 1;
    if (u >= 1) {
        if (t.loop) {
            // Keeps the overshoot so a loop does not drift: with a duration of 0.5, an elapsed 0.6
            // becomes 0.1, and u is 0.2.
            elapsed_ = std::fmod(elapsed_, std::max(t.duration, 1e-6f));
            u = t.duration > 0 ? elapsed_ / t.duration : 0;
        } else {
            u = 1;
            finished_ = true;
        }
    }
    // Ping-pong goes out and back within one duration: u of 0.25 and 0.75 both give k = 0.5, and a
    // tween that ends at u = 1 rests on its `from` values.
    float k = t.pingPong ? (u < 0.5f ? u * 2 : 2 - u * 2) : u;
    Object& o = GetObject();
    if (t.animatePosition) o.position = t.fromPosition + (t.toPosition - t.fromPosition) * k;
    if (t.animateScale) o.scale = t.fromScale + (t.toScale - t.fromScale) * k;
    if (t.animateColor)
        if (auto* img = o.GetComponent<Image>()) {
            auto lerp = [k](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + (b - a) * k)); };
            img->color = {lerp(t.fromColor.r, t.toColor.r), lerp(t.fromColor.g, t.toColor.g),
                          lerp(t.fromColor.b, t.toColor.b), lerp(t.fromColor.a, t.toColor.a)};
        }
}

}  // namespace zs
