// The game's five sounds, made in code when the art is first asked for.
#include "platform/audio/audio_synth.h"
#include "scenes/art.h"

namespace zestory {
namespace {

zs::SoundClipPtr MakeScratchLoop() {
    using namespace zs::synth;
    auto buf = Silence(1.2);
    // Grainy paper noise: a bright band with a rough, fast flutter.
    AddNoise(
        buf, 0, 1.2, 4200, 0.55f,
        [](double t) {
            // fabs of the 9 Hz sine gives 18 swells a second, and the 2.3 Hz sine varies their
            // depth. The result stays between 0.55 and 1, so the noise never drops out.
            return 0.55 + 0.45 * std::fabs(std::sin(2 * 3.14159265 * 9.0 * t)) *
                              (0.7 + 0.3 * std::sin(2 * 3.14159265 * 2.3 * t));
        },
        7);
    AddNoise(
        buf, 0, 1.2, 900, 0.35f, [](double) { return 1.0; }, 11);
    MakeLoopable(buf, 0.1);
    // The level is set last, once both layers and the loop join are in the buffer.
    Normalize(buf, 0.45f);
    return MakeClip(std::move(buf), "scratch");
}

zs::SoundClipPtr MakeWin() {
    using namespace zs::synth;
    auto buf = Silence(1.4);
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    for (int i = 0; i < 4; ++i) {
        // Notes start at 0, 0.09, 0.18 and 0.27 s and last 0.5 s, so they overlap; the quieter
        // sine an octave up brightens each one.
        AddTone(buf, i * 0.09, 0.5, notes[i], notes[i], 0.35f, Wave::Triangle, 0.004, 0.18);
        AddTone(buf, i * 0.09, 0.5, notes[i] * 2, notes[i] * 2, 0.10f, Wave::Sine, 0.002, 0.12);
    }
    // The same four notes return together as a chord that ends at 1.38 s, just inside the 1.4 s
    // buffer.
    for (double f : {523.25, 659.25, 783.99, 1046.5})
        AddTone(buf, 0.38, 1.0, f, f, 0.2f, Wave::Sine, 0.01, 0.45);
    for (int i = 0; i < 6; ++i)  // glitter on top
        AddTone(buf, 0.42 + i * 0.07, 0.15, 2093 + i * 180, 2093 + i * 180, 0.06f, Wave::Sine,
                0.001, 0.05);
    Normalize(buf, 0.8f);
    return MakeClip(std::move(buf), "win");
}

zs::SoundClipPtr MakeLose() {
    using namespace zs::synth;
    auto buf = Silence(0.9);
    AddTone(buf, 0.0, 0.3, 392, 380, 0.35f, Wave::Triangle, 0.01, 0.3);
    AddTone(buf, 0.22, 0.3, 330, 318, 0.35f, Wave::Triangle, 0.01, 0.3);
    AddTone(buf, 0.44, 0.45, 262, 240, 0.35f, Wave::Triangle, 0.01, 0.35);
    Normalize(buf, 0.6f);
    return MakeClip(std::move(buf), "lose");
}

zs::SoundClipPtr MakeClick() {
    using namespace zs::synth;
    auto buf = Silence(0.07);
    AddTone(buf, 0, 0.07, 1400, 700, 0.5f, Wave::Sine, 0.001, 0.02);
    // The envelope falls in a straight line to 0 at 0.01 s, just as the noise stops, so it does
    // not end in a step.
    AddNoise(
        buf, 0, 0.01, 6000, 0.3f, [](double t) { return 1 - t / 0.01; }, 3);
    Normalize(buf, 0.5f);
    return MakeClip(std::move(buf), "click");
}

zs::SoundClipPtr MakeClose() {
    using namespace zs::synth;
    auto buf = Silence(0.22);
    AddTone(buf, 0, 0.22, 900, 260, 0.5f, Wave::Sine, 0.003, 0.08);
    // By 0.16 s the envelope is down to about 0.04, so the noise has nearly faded when it stops.
    AddNoise(
        buf, 0, 0.16, 2500, 0.15f, [](double t) { return std::exp(-t / 0.05); }, 5);
    Normalize(buf, 0.5f);
    return MakeClip(std::move(buf), "close");
}

}  // namespace

Art::Art() {
    scratchLoop = MakeScratchLoop();
    win = MakeWin();
    lose = MakeLose();
    click = MakeClick();
    close = MakeClose();
}

}  // namespace zestory
