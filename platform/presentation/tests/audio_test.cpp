// Sounds and particle effects: plays recorded, lengths kept by stepping game time.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/presentation/audio.h"
#include "platform/presentation/particles.h"

using namespace platform;

namespace {
// A power of two, so frame times add up without rounding and the tests may compare times exactly
// and count frames to the very end of a sound.
constexpr double kFrame = 1.0 / 64;
}

TEST(AudioSource, PlaysForTheClipLengthAndRecordsThePlay) {
    AudioLog::Clear();
    World world;
    SceneObject& o = world.CreateObject("torch");
    o.SetPosition({1, 2, 3});
    AudioSource& source = o.AddComponent<AudioSource>();
    EXPECT_FALSE(source.IsPlaying());  // no clip: nothing played on enable
    source.clip = {"crackle", 0.25};
    source.pitch = 2.0f;               // twice as fast: over in 0.125 s
    source.spatialBlend = 1.0f;
    source.outputAudioMixerGroup = "SFX";
    // One step first, so that the recorded gameTime is a nonzero value that can be told from a
    // default.
    world.Step(kFrame);
    source.Play();

    // A size of one also shows that enabling the source without a clip recorded nothing. ASSERT,
    // because back() needs an entry.
    ASSERT_EQ(AudioLog::Plays().size(), 1u);
    const SoundPlay& play = AudioLog::Plays().back();
    EXPECT_EQ(play.clip, "crackle");
    EXPECT_EQ(play.position, glm::vec3(1, 2, 3));
    EXPECT_EQ(play.pitch, 2.0f);
    EXPECT_EQ(play.mixerGroup, "SFX");
    EXPECT_EQ(play.gameTime, kFrame);
    EXPECT_EQ(play.sourceId, source.GetInstanceID());

    // Seven frames are 0.109375 s, short of 0.125; the eighth lands exactly on 0.125, and a sound
    // that has reached its length counts as over.
    world.StepFrames(7, kFrame);
    EXPECT_TRUE(source.IsPlaying());
    world.Step(kFrame);
    EXPECT_FALSE(source.IsPlaying());

    source.loop = true;
    source.Play();
    // 100 frames are 1.5625 s, over twelve times the pitched length, so only looping can explain
    // that it still plays.
    world.StepFrames(100, kFrame);
    EXPECT_TRUE(source.IsPlaying());
    o.SetActive(false);
    EXPECT_FALSE(source.IsPlaying());
}

TEST(AudioLog, KeepsTheNewestPlaysUpToItsCapacity) {
    // The log is static and outlives each World, so plays of earlier tests would upset the counts
    // below.
    AudioLog::Clear();
    int heard = 0;
    const EventHandle h = AudioLog::Played().Add([&](const SoundPlay&) { ++heard; });
    for (size_t i = 0; i < AudioLog::kCapacity + 10; ++i)
        AudioSource::PlayClipAtPoint({"step" + std::to_string(i), 0.1}, {0, 0, 0}, 0.5f);
    // The listener holds a reference to the local heard, so it must go before this test returns.
    AudioLog::Played().Remove(h);
    // The ten oldest entries, step0 to step9, were dropped, which leaves step10 in front; the
    // total and the listener still count them.
    EXPECT_EQ(AudioLog::Plays().size(), AudioLog::kCapacity);
    EXPECT_EQ(AudioLog::TotalPlays(), AudioLog::kCapacity + 10);
    EXPECT_EQ(AudioLog::Plays().front().clip, "step10");
    EXPECT_EQ(AudioLog::Plays().back().volume, 0.5f);
    EXPECT_EQ(heard, static_cast<int>(AudioLog::kCapacity + 10));

    LogCapture log;
    // A play without a clip is logged as a message but adds nothing to the total.
    AudioSource::PlayClipAtPoint({}, {0, 0, 0});
    EXPECT_EQ(AudioLog::TotalPlays(), AudioLog::kCapacity + 10);
    EXPECT_TRUE(log.ContainsSubstring("no clip"));
}

TEST(AudioListener, VolumeIsClampedAndNaNIgnored) {
    const struct {
        float set, expected;
    } cases[] = {{0.0f, 0.0f}, {0.4f, 0.4f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 1.0f}};
    // The last case sets 1, which is the value the NaN below must leave in place.
    for (const auto& c : cases) {
        AudioListener::SetVolume(c.set);
        EXPECT_EQ(AudioListener::Volume(), c.expected) << c.set;
    }
    LogCapture log;
    AudioListener::SetVolume(std::nanf(""));
    EXPECT_EQ(AudioListener::Volume(), 1.0f);
    EXPECT_EQ(log.Entries().size(), 1u);
}

TEST(ParticleSystem, PlaysForItsDurationUnlessLooping) {
    ParticleSystem::ClearPlays();
    World world;
    SceneObject& hit = world.CreateObject("spark");
    ParticleSystem& effect = hit.AddComponent<ParticleSystem>();
    effect.playOnAwake = false;
    effect.loop = false;
    effect.duration = 0.5;
    SceneObject& child = world.CreateObject("smoke", &hit);
    ParticleSystem& smoke = child.AddComponent<ParticleSystem>();
    smoke.loop = true;
    EXPECT_TRUE(smoke.IsPlaying());  // played on enable
    EXPECT_EQ(ParticleSystem::TotalPlays(), 2u);  // both did: their fields were set after they were added
    effect.Stop();                   // with its children
    EXPECT_FALSE(smoke.IsPlaying());

    ParticleSystem::ClearPlays();
    effect.Play();
    EXPECT_TRUE(smoke.IsPlaying());
    EXPECT_EQ(ParticleSystem::TotalPlays(), 2u);
    // 31 frames are 0.484375 s; the 32nd reaches the duration of 0.5 s and ends the effect.
    world.StepFrames(31, kFrame);
    EXPECT_TRUE(effect.IsPlaying());
    world.Step(kFrame);
    EXPECT_FALSE(effect.IsPlaying());
    // Ten seconds on, the looping child still runs: a parent that ends by itself does not stop its
    // children, while Stop does, even on a parent already finished.
    world.StepFrames(640, kFrame);
    EXPECT_TRUE(smoke.IsPlaying());
    effect.Stop();
    EXPECT_FALSE(smoke.IsPlaying());
    // The parent's play is recorded before the child's, so the child is last.
    EXPECT_EQ(ParticleSystem::Plays().back().object, "smoke");
}
