// Sound that reaches OpenAL Soft's wave-file writer: the backend and its
// output file are set through OpenAL Soft's own configuration before the
// library is first used, so each test can read back what was mixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/LuaTestSupport.h"
#include "sound/SoundSource.h"
#include "sound/StreamSoundSource.h"
#include "SoundTestSupport.h"

using namespace std::chrono_literals;

namespace {

// Written during static start-up, before anything can open a device.
struct WaveBackend
{
    testsupport::TempDir dir;
    std::filesystem::path output = dir / "mixed.wav";

    WaveBackend()
    {
        std::ofstream conf(dir / "alsoft.conf");
        conf << "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
             << "[wave]\nfile = " << output.string() << "\n";
        conf.close();
        setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
};
const WaveBackend s_wave;

class WaveOutput : public soundtest::SoundTest
{
protected:
    // Shuts the device down, which completes the file, and reads it.
    soundtest::WaveData mixed()
    {
        g_sounds.terminate();
        return soundtest::readWave(s_wave.output);
    }
};

} // namespace

// A one-second tone played by name is mixed into the output at its frequency.
TEST_F(WaveOutput, PlayedToneIsMixedAtItsFrequency)
{
    writeTone("tone.ogg", 1, 1.0, 440.0);
    const SoundSourcePtr source = g_sounds.play("tone");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(pollUntil([&] { return !source->isPlaying(); }, 8s));

    const soundtest::WaveData wave = mixed();
    ASSERT_EQ(wave.channels, 2);
    ASSERT_EQ(wave.rate, 44100);
    const soundtest::ToneAnalysis tone = soundtest::analyseTone(wave);
    EXPECT_NEAR(tone.seconds, 1.0, 0.05);
    EXPECT_NEAR(tone.frequency, 440.0, 440.0 * 0.02);
}

// A three-second stereo file streams through several chunks without running
// dry: the whole of it is heard, and no underrun is reported.
TEST_F(WaveOutput, StereoStreamPlaysThroughWithoutUnderrun)
{
    writeTone("music.ogg", 2, 3.0, 330.0);
    luatest::LogCapture log;
    const SoundSourcePtr source = g_sounds.play("/music.ogg");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(pollUntil([&] { return g_sounds.getPlayingSources().empty(); }, 12s));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(log.matching("audio buffer underrun").empty());

    const soundtest::ToneAnalysis tone = soundtest::analyseTone(mixed());
    EXPECT_NEAR(tone.seconds, 3.0, 0.05);
    EXPECT_NEAR(tone.frequency, 330.0, 330.0 * 0.02);
}

// A fade out is heard getting quieter and ends with the source stopped and
// its gain back where it started.
TEST_F(WaveOutput, FadeOutEndsStoppedWithTheGainRestored)
{
    writeTone("long.ogg", 1, 3.0, 500.0);
    const SoundSourcePtr source = g_sounds.play("long", 0, 0.9f, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(pollUntil([] { return g_sounds.getPendingStreamCount() == 0; }));
    std::this_thread::sleep_for(300ms);
    source->setFading(SoundSource::FadingOff, 0.5f);
    ASSERT_TRUE(pollUntil([&] { return !source->isPlaying(); }, 5s));
    EXPECT_FLOAT_EQ(source->getGain(), 0.9f);
    EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);

    const soundtest::ToneAnalysis tone = soundtest::analyseTone(mixed());
    EXPECT_GT(tone.seconds, 0.5);
    EXPECT_LT(tone.seconds, 1.5);
}
