#pragma once
// The window's sound: an AudioDevice on SDL_mixer. Each clip the game made is
// converted once to the device's format and played from memory
// (Mix_QuickLoad_RAW); each sound source's voice gets a mixer channel while it plays.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/widgets/widgets.h"

namespace zs {

// Mono float samples at the clip's rate, resampled (linearly) to `rate` and
// written as signed 16-bit samples on `channels` interleaved channels.
std::vector<int16_t> ToDeviceSamples(const SoundClip& clip, int rate, int channels);

class MixerAudio : public AudioDevice {
  public:
    // Opens the audio output; nullptr (and a log line) when there is none.
    static std::unique_ptr<MixerAudio> Open();
    ~MixerAudio() override;

    void Play(const SoundClip& clip, int voice, bool loop, float volume) override;
    void SetVolume(int voice, float volume) override;
    void Stop(int voice) override;
    // The mixer channel a voice plays on, -1 when none (for tests).
    int ChannelOf(int voice) const;

  private:
    MixerAudio(int rate, int channels) : rate_(rate), channels_(channels) {}
    struct Loaded {
        std::vector<int16_t> samples;  // kept alive for the chunk, which does not copy them
        Mix_Chunk* chunk = nullptr;
    };
    Mix_Chunk* ChunkFor(const SoundClip& clip);

    int rate_, channels_;
    std::unordered_map<const SoundClip*, Loaded> chunks_;
    std::unordered_map<int, int> voiceChannel_;  // voice -> mixer channel
    std::vector<int> channelVoice_;              // mixer channel -> voice (-1: none)
};

}  // namespace zs
