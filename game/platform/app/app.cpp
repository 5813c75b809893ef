#include "platform/app/app.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/audio/audio_sdl.h"
#include "platform/input/sdl_input.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "platform/storage/screen_info.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

namespace zs {

namespace {
// The longest an idle window sleeps without a reason to wake: what a frame only polls
// for (a file that changed, a state another thread set) shows within this.
constexpr double kIdleCap = 0.25;
// A focused field's caret shows for this part of each second (as the renderer draws it).
constexpr double kCaretOn = 0.55;
}  // namespace

bool HasDisplay(std::string* why, bool keepVideo) {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
        if (why) *why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    bool wasInit = SDL_WasInit(SDL_INIT_VIDEO);
    if (!wasInit && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = std::string("no display (") + SDL_GetError() + ")";
        return false;
    }
    if (!wasInit && !keepVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

BrushCursor ScratchBrushCursor(const World& world) {
    BrushCursor b;
    for (ScratchCard* card : world.FindComponents<ScratchCard>()) {
        if (!card->IsScratching()) continue;
        b.visible = true;
        b.position = const_cast<World&>(world).GetInput().PointerPosition();
        float cells = card->cellsPerUnit > 0 ? card->cellsPerUnit : 1;
        b.radius = card->BrushSolidRadius() / cells;
        break;
    }
    return b;
}

int RunHeadless(World& world, int frames, double frameSeconds,
                const std::function<bool(World&)>& afterFrame) {
    int n = 0;
    while (n < frames) {
        world.Step(frameSeconds);
        ++n;
        if (afterFrame && !afterFrame(world)) break;
    }
    return n;
}

int RunWindowed(World& world, const WindowOptions& options) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Log::Error(std::string("Cannot open the window: ") + SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        Log::Error(std::string("Cannot open the window: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }
    Uint32 flags = SDL_RENDERER_ACCELERATED | (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    SDL_Renderer* sdl = SDL_CreateRenderer(window, -1, flags);
    if (!sdl) sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl) {
        Log::Error(std::string("Cannot draw in the window: ") + SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(sdl, &info);
    bool vsynced = options.vsync && (info.flags & SDL_RENDERER_PRESENTVSYNC);

    if (options.sound)
        if (auto audio = MixerAudio::Open()) AudioDevice::Install(std::move(audio));

    {
        Renderer renderer(sdl);
        renderer.brushCursor = options.brushCursor ? options.brushCursor : ScratchBrushCursor;
        SdlInput input;
        // Frames are drawn into a texture that keeps its pixels, so each frame
        // repaints only where something changed; the texture then fills the window.
        SDL_Texture* frameTex = nullptr;
        int frameW = 0, frameH = 0;
        bool drawnToTexture = false;  // this frame went into frameTex (not straight out)
        bool retained = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        renderer.retainsFrame = retained;
        world.SetDrawer([&](World& w) {
            if (!retained) {
                renderer.Draw(w);
                return;
            }
            int pw = 0, ph = 0;
            SDL_GetRendererOutputSize(sdl, &pw, &ph);
            if (!frameTex || pw != frameW || ph != frameH) {
                if (frameTex) SDL_DestroyTexture(frameTex);
                frameTex = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_TARGET, pw, ph);
                frameW = pw, frameH = ph;
                renderer.Invalidate();
            }
            if (!frameTex || SDL_SetRenderTarget(sdl, frameTex) != 0) {
                renderer.Invalidate();
                renderer.Draw(w);
                return;
            }
            renderer.Draw(w);
            SDL_SetRenderTarget(sdl, nullptr);
            drawnToTexture = true;
        });

        const Uint64 freq = SDL_GetPerformanceFrequency();
        Uint64 last = SDL_GetPerformanceCounter();
        double slept = 0;     // of the time since the last frame, how much went on waiting
        bool exposed = true;  // the window needs the frame shown again (first, uncovered)
        bool running = true;
        for (int frame = 0; running && (options.maxFrames <= 0 || frame < options.maxFrames);
             ++frame) {
            int pw = 0, ph = 0, ww = 0, wh = 0;
            SDL_GetRendererOutputSize(sdl, &pw, &ph);
            SDL_GetWindowSize(window, &ww, &wh);
            ScreenInfo::Set(pw, ph);
            input.SetMapping(CanvasFit::For(pw, ph), ww > 0 ? float(pw) / ww : 1,
                             wh > 0 ? float(ph) / wh : 1);
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                // A lost device or resized targets take the kept frame with them.
                if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET)
                    renderer.Invalidate();
                if (e.type == SDL_WINDOWEVENT) exposed = true;
                if (!input.Handle(e, world)) running = false;
            }
            if (!running) break;

            Uint64 now = SDL_GetPerformanceCounter();
            double dt = double(now - last) / double(freq);
            last = now;
            // A stall (a dragged window, a breakpoint) must not turn into a burst of game
            // time; the time the loop itself waited is game time like any other.
            slept = std::min(slept, dt);
            world.Step(std::min(dt - slept, 0.1) + slept);
            slept = 0;
            // A frame in which nothing drawn changed is not shown again: the window keeps it.
            bool changed = !drawnToTexture || renderer.LastFrame().repaintedPixels > 0;
            if (changed || exposed) {
                if (drawnToTexture) {
                    SDL_SetTextureBlendMode(frameTex, SDL_BLENDMODE_NONE);
                    SDL_RenderCopy(sdl, frameTex, nullptr, nullptr);
                }
                SDL_RenderPresent(sdl);
                exposed = false;
            }
            drawnToTexture = false;
            if (options.afterFrame) options.afterFrame(world);

            bool editing = InputField::Focused() != nullptr;
            if (editing && !SDL_IsTextInputActive()) SDL_StartTextInput();
            if (!editing && SDL_IsTextInputActive()) SDL_StopTextInput();

            double spent = double(SDL_GetPerformanceCounter() - now) / double(freq);
            double wait = 0;
            if (!changed) {
                // Nothing changed: sleep until the next thing due, or input (a blinking
                // caret is due at its next turn). At most kIdleCap, for what polls by itself.
                wait = world.IdleSeconds(kIdleCap);
                if (editing) {
                    double phase = std::fmod(world.GetTime().realtime, 1.0);
                    wait = std::min(wait, phase < kCaretOn ? kCaretOn - phase : 1.0 - phase);
                }
            }
            // No vsync to pace us (or nothing shown to wait on): about 60 frames a second.
            if (!vsynced || !changed) wait = std::max(wait, 1.0 / 60 - spent);
            if (wait > 0.001) {
                Uint64 before = SDL_GetPerformanceCounter();
                SDL_WaitEventTimeout(nullptr, int(std::ceil(wait * 1000)));
                slept = double(SDL_GetPerformanceCounter() - before) / double(freq);
            }
        }
        world.SetDrawer(nullptr);
        if (frameTex) SDL_DestroyTexture(frameTex);
    }
    Prefs::Global().Shutdown();
    AudioDevice::Install(nullptr);
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return 0;
}

}  // namespace zs
