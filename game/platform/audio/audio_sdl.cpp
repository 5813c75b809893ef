/*
 * Plays sound clips through SDL_mixer. Play has a clip converted to the opened device's rate and
 * channel count, keeps the result in a cache keyed by the clip's address, and starts it on a mixer
 * channel. Two tables, voice to channel and channel to voice, are updated together in Play.
 * SetVolume and Stop find their channel through ChannelOf, which accepts an entry only when both
 * tables agree.
 */
#include "platform/audio/audio_sdl.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/object/log.h"

namespace zs {

constexpr int kMixerChannels = 32;

std::vector<int16_t> ToDeviceSamples(const SoundClip& clip, int rate, int channels) {
    std::vector<int16_t> out;
    if (clip.samples.empty() || clip.sampleRate <= 0 || rate <= 0 || channels <= 0) return out;
    size_t n = size_t(std::llround(double(clip.samples.size()) * rate / clip.sampleRate));
    out.reserve(n * channels);
    double step = double(clip.sampleRate) / rate;
    size_t last = clip.samples.size() - 1;
    for (size_t i = 0; i < n; ++i) {
        double pos = i * step;
        // Upsampling reads past the last sample, so both indices are clamped: 2 samples at twice
        // the rate give positions 0, 0.5, 1 and 1.5, and the last one holds sample 1.
        size_t a = std::min(size_t(pos), last), b = std::min(a + 1, last);
        float frac = float(pos - double(a));
        float v = clip.samples[a] + (clip.samples[b] - clip.samples[a]) * frac;
        auto s = int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
        for (int c = 0; c < channels; ++c) out.push_back(s);
    }
    return out;
}

std::unique_ptr<MixerAudio> MixerAudio::Open() {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Error(std::string("No audio: ") + SDL_GetError());
        return nullptr;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        Log::Error(std::string("No audio: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    // The device may have been opened with another rate or channel count than asked, and
    // ToDeviceSamples must convert to the real ones or the pitch would be off.
    Mix_QuerySpec(&rate, &format, &channels);
    if (format != AUDIO_S16SYS) {
        // Asked for 16-bit samples; a device that gives something else is not used.
        Log::Error("No audio: the device does not take 16-bit samples");
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kMixerChannels);
    auto device = std::unique_ptr<MixerAudio>(new MixerAudio(rate, channels));
    device->channelVoice_.assign(kMixerChannels, -1);
    return device;
}

MixerAudio::~MixerAudio() {
    // Channels stop before their chunks are freed, and chunks go before the mixer closes. The
    // sample vectors go last, with the members.
    Mix_HaltChannel(-1);
    for (auto& [clip, l] : chunks_) Mix_FreeChunk(l.chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* MixerAudio::ChunkFor(const SoundClip& clip) {
    auto it = chunks_.find(&clip);
    if (it != chunks_.end()) return it->second.chunk;
    Loaded l;
    l.samples = ToDeviceSamples(clip, rate_, channels_);
    if (l.samples.empty()) return nullptr;
    l.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(l.samples.data()),
                                Uint32(l.samples.size() * sizeof(int16_t)));
    if (!l.chunk) return nullptr;
    Mix_Chunk* c = l.chunk;
    // The chunk points into the vector's heap buffer. Moving the vector hands that buffer over, so
    // the pointer stays good inside the map.
    chunks_.emplace(&clip, std::move(l));
    return c;
}

int MixerAudio::ChannelOf(int voice) const {
    auto it = voiceChannel_.find(voice);
    if (it == voiceChannel_.end()) return -1;
    int ch = it->second;
    return ch >= 0 && ch < int(channelVoice_.size()) && channelVoice_[ch] == voice ? ch : -1;
}

void MixerAudio::Play(const SoundClip& clip, int voice, bool loop, float volume) {
    Mix_Chunk* chunk = ChunkFor(clip);
    if (!chunk) return;
    int ch = ChannelOf(voice);
    if (ch >= 0) Mix_HaltChannel(ch);
    // A voice that still owns a channel restarts on it; -1 lets the mixer pick a free one.
    ch = Mix_PlayChannel(ch, chunk, loop ? -1 : 0);
    if (ch < 0 || ch >= int(channelVoice_.size())) return;  // every channel busy: dropped
    // If voice 7 last used channel 3 and voice 9 now gets it, 7's entry is dropped, so a later
    // Stop(7) cannot silence 9.
    if (int prev = channelVoice_[ch]; prev >= 0 && prev != voice) voiceChannel_.erase(prev);
    channelVoice_[ch] = voice;
    voiceChannel_[voice] = ch;
    // A channel keeps the volume of its last sound, so it is set on each play: 0.5 becomes 64 of
    // 128.
    Mix_Volume(ch, int(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

void MixerAudio::SetVolume(int voice, float volume) {
    if (int ch = ChannelOf(voice); ch >= 0)
        Mix_Volume(ch, int(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

void MixerAudio::Stop(int voice) {
    if (int ch = ChannelOf(voice); ch >= 0) Mix_HaltChannel(ch);
}

}  // namespace zs
