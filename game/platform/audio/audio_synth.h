#pragma once
// Small building blocks for sounds made in code (the game ships no sound files):
// tones with an attack/decay envelope, filtered noise, and mixing into a clip.
#include <cstdint>
#include <vector>

#include "platform/widgets/widgets.h"

namespace zs::synth {

constexpr int kRate = 44100;

// A buffer of `seconds` of silence.
inline std::vector<float> Silence(double seconds) {
    return std::vector<float>(size_t(seconds * kRate), 0.0f);
}

enum class Wave { Sine, Triangle, Square };

// Adds a tone at `start` seconds: frequency sweeps from f0 to f1, amplitude rises
// over `attack` seconds and decays exponentially with time constant `decay`.
void AddTone(std::vector<float>& buf, double start, double length, double f0, double f1, float amp,
             Wave wave = Wave::Sine, double attack = 0.004, double decay = 0.25);
// Adds noise low-passed at about `cutoff` Hz, shaped by `envelope(t)` (t in seconds).
template <class Env>
void AddNoise(std::vector<float>& buf, double start, double length, double cutoff, float amp,
              Env envelope, uint32_t seed = 1) {
    size_t s0 = size_t(start * kRate), n = size_t(length * kRate);
    double k = cutoff / (cutoff + kRate / 6.2831853);
    float lp = 0;
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < n && s0 + i < buf.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;  // xorshift: cheap, repeatable
        float white = float(x) / 2147483648.0f - 1.0f;
        lp += float(k) * (white - lp);
        buf[s0 + i] += lp * amp * float(envelope(double(i) / kRate));
    }
}
// Fades the ends of a loop into each other so it repeats without a click.
void MakeLoopable(std::vector<float>& buf, double fadeSeconds);
// Scales the buffer so its loudest sample is `peak`.
void Normalize(std::vector<float>& buf, float peak);
// A clip ready for a SoundSource.
SoundClipPtr MakeClip(std::vector<float> samples, const char* name);

}  // namespace zs::synth
