/*
 * Translates SDL events into pointer, key, text, focus and pause calls on the world. Mouse and
 * finger share one pointer: whichever is pressed first holds it until its own release, and the
 * other is ignored meanwhile. Both kinds of press go through Press, which settles text editing
 * before queuing the pointer. SetMapping has to follow changes of window size, since positions are
 * converted with the mapping stored last.
 */
#include "platform/input/sdl_input.h"

#include "platform/widgets/widgets.h"

namespace zs {

void SdlInput::SetMapping(const CanvasFit& fit, float pixelsPerPointX, float pixelsPerPointY) {
    fit_ = fit;
    // A scale of zero or less falls back to 1, so positions don't collapse to the origin.
    ppx_ = pixelsPerPointX > 0 ? pixelsPerPointX : 1;
    ppy_ = pixelsPerPointY > 0 ? pixelsPerPointY : 1;
}

Vec2 SdlInput::ToDesign(float windowX, float windowY) const {
    // At 2 pixels a point, window position (100, 50) is drawable pixel (200, 100) before the
    // canvas fit is undone.
    return fit_.ToDesign({windowX * ppx_, windowY * ppy_});
}

void SdlInput::Press(World& world, Vec2 p) {
    // A press away from the field being edited ends its editing, as a tap does on a phone.
    if (InputField* f = InputField::Focused()) {
        Object* hit = world.HitTest(p);
        if (!hit || hit->GetHandle() != f->GetHandle()) {
            f->EndEdit();
            SDL_StopTextInput();
        }
    }
    // The press is queued even when it ended an edit, so one tap both leaves the field and reaches
    // what it landed on.
    world.GetInput().QueuePointerDown(p);
}

bool SdlInput::Handle(const SDL_Event& e, World& world) {
    Input& in = world.GetInput();
    switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_MOUSEBUTTONDOWN:
            // Touches arrive as finger events; their mouse echoes would press twice.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            if (fingerHeld_) break;
            mouseHeld_ = true;
            Press(world, ToDesign(float(e.button.x), float(e.button.y)));
            break;
        case SDL_MOUSEMOTION:
            // Motion counts only during an accepted press; plain hovering is not queued.
            if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseHeld_) break;
            in.QueuePointerMove(ToDesign(float(e.motion.x), float(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
                !mouseHeld_)
                break;
            // Only a release whose press was accepted gets here, so a click ignored during a touch
            // queues no stray up event.
            mouseHeld_ = false;
            in.QueuePointerUp(ToDesign(float(e.button.x), float(e.button.y)));
            break;
        case SDL_FINGERDOWN:
            if (fingerHeld_ || mouseHeld_) break;  // only the first finger is the pointer
            fingerHeld_ = true;
            finger_ = e.tfinger.fingerId;
            // Finger positions are fractions of the window, so they scale by the drawable size
            // directly and skip the point scale: 0.5 across 1080 pixels is 540.
            Press(world,
                  fit_.ToDesign({e.tfinger.x * fit_.pixelWidth, e.tfinger.y * fit_.pixelHeight}));
            break;
        case SDL_FINGERMOTION:
            if (!fingerHeld_ || e.tfinger.fingerId != finger_) break;
            in.QueuePointerMove(
                fit_.ToDesign({e.tfinger.x * fit_.pixelWidth, e.tfinger.y * fit_.pixelHeight}));
            break;
        case SDL_FINGERUP:
            if (!fingerHeld_ || e.tfinger.fingerId != finger_) break;
            fingerHeld_ = false;
            in.QueuePointerUp(
                fit_.ToDesign({e.tfinger.x * fit_.pixelWidth, e.tfinger.y * fit_.pixelHeight}));
            break;
        case SDL_KEYDOWN: {
            InputField* f = InputField::Focused();
            SDL_Keycode k = e.key.keysym.sym;
            // The order of these tests matters. While a field is focused, Escape only ends the
            // edit; a second press becomes the back key. Repeats are not queued, so holding Escape
            // through the end of an edit doesn't also go back.
            if (f && k == SDLK_BACKSPACE) {
                f->Backspace();
            } else if (k == SDLK_TAB) {
                InputField::FocusNext((e.key.keysym.mod & KMOD_SHIFT) != 0);
            } else if (f && (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE)) {
                f->EndEdit();
                SDL_StopTextInput();
            } else if ((k == SDLK_ESCAPE || k == SDLK_AC_BACK) && !e.key.repeat) {
                in.QueueBackKey();
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (InputField* f = InputField::Focused()) f->InsertText(e.text.text);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    world.SetFocused(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    world.SetFocused(false);
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    if (!minimised_) world.SetPaused(true);
                    minimised_ = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    // SHOWN can also come for a window that was not minimised; the flag makes sure
                    // that only a pause set here is lifted here.
                    if (minimised_) world.SetPaused(false);
                    minimised_ = false;
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return true;
}

}  // namespace zs
