// Without a sound device every operation is a harmless no-op.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Clock.h"
#include "support/LuaTestSupport.h"
#include "sound/SoundChannel.h"
#include "sound/SoundEffect.h"
#include "sound/SoundManager.h"
#include "sound/SoundSource.h"
#include "support/MountedDir.h"
#include "support/OggWriter.h"

namespace {

// No backend OpenAL Soft knows: opening the default device fails.
struct NoBackend
{
    NoBackend() { setenv("ALSOFT_DRIVERS", "none-such", 1); }
};
const NoBackend s_noBackend;

} // namespace

TEST(NoSoundDevice, EveryOperationIsAHarmlessNoOp)
{
    testsupport::MountedDir dir;
    dir.write("tone.ogg", testsupport::oggTone(1, 22050, 0.2, 440));
    luatest::LogCapture log;
    g_sounds.init();
    EXPECT_EQ(log.matching("unable to open audio device").size(), 1u);
    EXPECT_FALSE(g_sounds.isAudioEnabled());

    g_sounds.preload("/tone");
    EXPECT_FALSE(g_sounds.isCached("/tone.ogg"));
    EXPECT_EQ(g_sounds.play("/tone"), nullptr);
    EXPECT_EQ(g_sounds.createSoundSource("/tone"), nullptr);

    const SoundChannelPtr channel = g_sounds.getChannel(1);
    EXPECT_EQ(channel->play("/tone"), nullptr);
    channel->enqueue("/tone");
    channel->disable();
    channel->enable();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);

    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect, nullptr);
    effect->setPreset("cave");
    EXPECT_EQ(effect->getEffectId(), 0u);

    g_sounds.setPosition({ 10, 20 });
    g_sounds.disableAudio();
    g_sounds.enableAudio();
    g_sounds.stopAll();
    for (int i = 0; i < 5; ++i) {
        g_clock.update();
        g_sounds.poll();
    }
    EXPECT_TRUE(g_sounds.getPlayingSources().empty());
    g_sounds.terminate();
    EXPECT_EQ(log.matching("ERROR").size(), 1u) << log.lines().back();
}

// A device left for later that does not open is tried once, at the first
// operation that needs it, not again at every call.
TEST(NoSoundDevice, ADeviceLeftForLaterIsTriedOnce)
{
    testsupport::MountedDir dir;
    dir.write("tone.ogg", testsupport::oggTone(1, 22050, 0.2, 440));
    luatest::LogCapture log;
    g_sounds.initLater();
    EXPECT_TRUE(log.matching("unable to open audio device").empty());
    EXPECT_EQ(g_sounds.play("/tone"), nullptr);
    EXPECT_EQ(g_sounds.play("/tone"), nullptr);
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    g_sounds.init();
    EXPECT_EQ(log.matching("unable to open audio device").size(), 1u);
    g_sounds.terminate();
}
