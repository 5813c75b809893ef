// The game's sounds: converting clips for the mixer, and the clips themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_sdl.h"
#include "scenes/art.h"

namespace zestory {
namespace {

TEST(Sound, ClipsAreResampledToTheDeviceAndDuplicatedPerChannel) {
    zs::SoundClip clip;
    clip.sampleRate = 22050;
    clip.samples = {0.0f, 1.0f, -1.0f, 2.0f};  // 2.0 is out of range: clamped
    auto out = zs::ToDeviceSamples(clip, 44100, 2);
    ASSERT_EQ(out.size(), 16u);  // twice the samples, two channels each
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[2], 16384);  // halfway between 0 and 1
    EXPECT_EQ(out[4], 32767);
    EXPECT_EQ(out[8], -32767);
    EXPECT_EQ(out[12], 32767);
    EXPECT_TRUE(zs::ToDeviceSamples(zs::SoundClip{}, 44100, 2).empty());
    zs::SoundClip bad;
    bad.samples = {0.5f};
    bad.sampleRate = 0;
    EXPECT_TRUE(zs::ToDeviceSamples(bad, 44100, 2).empty());
}

TEST(Sound, TheGameMakesItsFiveSoundsAudibleAndInRange) {
    Art& art = Art::Get();
    struct Case {
        zs::SoundClipPtr clip;
        double minSeconds, maxSeconds;
    } cases[] = {{art.scratchLoop, 0.5, 2},
                 {art.win, 0.5, 3},
                 {art.lose, 0.3, 2},
                 {art.click, 0.02, 0.3},
                 {art.close, 0.05, 0.5}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.clip);
        double seconds = double(c.clip->samples.size()) / c.clip->sampleRate;
        EXPECT_GE(seconds, c.minSeconds) << c.clip->name;
        EXPECT_LE(seconds, c.maxSeconds) << c.clip->name;
        float peak = 0;
        for (float v : c.clip->samples) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.2f) << c.clip->name;
        EXPECT_LE(peak, 1.0f) << c.clip->name;
    }
    // The scratch loop repeats: its ends meet without a jump.
    const auto& s = art.scratchLoop->samples;
    EXPECT_LT(std::fabs(s.front() - s.back()), 0.2f);
}

}  // namespace
}  // namespace zestory

namespace zestory {
namespace {

TEST(Sound, MixerVoicesKeepTheirChannelAndVolume) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto mixer = zs::MixerAudio::Open();
    unsetenv("SDL_AUDIODRIVER");
    if (!mixer) GTEST_SKIP() << "no audio output, not even SDL's dummy one";
    const zs::SoundClip& loop = *Art::Get().scratchLoop;
    mixer->Play(loop, 1, true, 0.0f);
    mixer->Play(loop, 2, true, 1.0f);
    int ch1 = mixer->ChannelOf(1), ch2 = mixer->ChannelOf(2);
    ASSERT_GE(ch1, 0);
    ASSERT_GE(ch2, 0);
    EXPECT_NE(ch1, ch2);
    EXPECT_EQ(Mix_Volume(ch1, -1), 0);
    mixer->SetVolume(1, 1.0f);  // the scratch sound turned up while a finger scratches
    EXPECT_EQ(Mix_Volume(ch1, -1), MIX_MAX_VOLUME);
    mixer->Play(loop, 1, true, 0.5f);  // played again: the same channel, restarted
    EXPECT_EQ(mixer->ChannelOf(1), ch1);
    EXPECT_EQ(Mix_Playing(-1), 2);
    mixer->Stop(2);
    EXPECT_EQ(Mix_Playing(ch2), 0);
    mixer->SetVolume(3, 1.0f);  // a voice that never played: nothing happens
    mixer->Stop(3);
}

}  // namespace
}  // namespace zestory
