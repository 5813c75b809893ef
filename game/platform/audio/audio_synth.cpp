/*
 * Makes sounds by arithmetic on mono float buffers at kRate. AddTone adds to what a buffer already
 * holds, so tones can overlap and their sum can pass 1. Normalize therefore belongs after the
 * mixing, and MakeClip wraps the finished samples for playing.
 */
#include "platform/audio/audio_synth.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zs::synth {

void AddTone(std::vector<float>& buf, double start, double length, double f0, double f1, float amp,
             Wave wave, double attack, double decay) {
    size_t s0 = size_t(start * kRate), n = size_t(length * kRate);
    double phase = 0;
    for (size_t i = 0; i < n && s0 + i < buf.size(); ++i) {
        double t = double(i) / kRate;
        double f = f0 + (f1 - f0) * (t / length);
        // Phase is summed sample by sample, in cycles, so the wave stays continuous while the
        // frequency sweeps.
        phase += f / kRate;
        double p = phase - std::floor(phase);
        double v = wave == Wave::Sine       ? std::sin(6.2831853 * p)
                   : wave == Wave::Triangle ? 4 * std::fabs(p - 0.5) - 1
                                            : (p < 0.5 ? 0.6 : -0.6);
        double env =
            std::min(1.0, t / std::max(attack, 1e-6)) * std::exp(-t / std::max(decay, 1e-6));
        double tail = std::min(1.0, (length - t) / 0.005);  // no click at the cut
        buf[s0 + i] += float(v * env * tail * amp);
    }
}

void MakeLoopable(std::vector<float>& buf, double fadeSeconds) {
    size_t f = std::min(buf.size() / 2, size_t(fadeSeconds * kRate));
    if (f == 0) return;
    size_t n = buf.size();
    // Cross-fade the tail into the head, then drop the tail.
    for (size_t i = 0; i < f; ++i) {
        float a = float(i) / float(f);
        // With 1000 samples and a fade of 100, the new first sample is old sample 900, which
        // follows old sample 899, now the last, so the wrap is seamless.
        buf[i] = buf[i] * a + buf[n - f + i] * (1 - a);
    }
    buf.resize(n - f);
}

void Normalize(std::vector<float>& buf, float peak) {
    float m = 0;
    for (float v : buf) m = std::max(m, std::fabs(v));
    // Silence has no peak to scale by; this avoids dividing by zero.
    if (m <= 0) return;
    for (float& v : buf) v *= peak / m;
}

SoundClipPtr MakeClip(std::vector<float> samples, const char* name) {
    auto c = std::make_shared<SoundClip>();
    c->samples = std::move(samples);
    c->sampleRate = kRate;
    c->name = name;
    return c;
}

}  // namespace zs::synth
