#include <gtest/gtest.h>

#include "bindings/framework/FrameworkBindings.h"
#include "support/LuaTestSupport.h"
#include "sound/SoundManager.h"
#include "support/OggWriter.h"

namespace {

// Scripts on g_sounds over the test environment's sound device.
class SoundBindings : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerSoundBindings();
        g_sounds.init();
        g_sounds.enableAudio();
        write("tone.ogg", testsupport::oggTone(1, 22050, 0.5, 440));
    }
    void TearDown() override
    {
        // Scripts let go of their sounds before the device closes, as at
        // shutdown.
        LuaTest::TearDown();
        g_sounds.terminate();
    }
};

} // namespace

// While audio is disabled, play on g_sounds and on a channel gives nil.
TEST_F(SoundBindings, DisabledAudioMakesPlayReturnNil)
{
    ASSERT_TRUE(run(R"(
        before = g_sounds.play("/tone") ~= nil and g_sounds.isAudioEnabled()
        g_sounds.disableAudio()
        g_sounds.disableAudio()
        played = g_sounds.play("/tone")
        channelPlayed = g_sounds.getChannel(1):play("/tone", 0, 1, 1)
        enabled = g_sounds.isAudioEnabled()
        g_sounds.enableAudio()
        after = g_sounds.play("/tone") ~= nil
    )")) << lastError;
    EXPECT_EQ(global("before"), "true");
    EXPECT_EQ(global("played"), "");
    EXPECT_EQ(global("channelPlayed"), "");
    EXPECT_EQ(global("enabled"), "false");
    EXPECT_EQ(global("after"), "true");
}

// A channel is made once per id, enabled at gain 1; its entries keep gain 1
// for 0.
TEST_F(SoundBindings, ChannelOfAnIdIsOneObject)
{
    ASSERT_TRUE(run(R"(
        local a = g_sounds.getChannel(3)
        local b = g_sounds.getChannel(3)
        same = rawequal(a, b) or a == b
        a.note = "kept"
        note = b.note
        id = b:getId()
        gain = b:getGain()
        enabled = b:isEnabled()
        b:setGain(0.5)
        changed = a:getGain()
        a:setEnabled(false)
        disabled = not b:isEnabled()
        className = a:getClassName()
    )")) << lastError;
    EXPECT_EQ(global("same"), "true");
    EXPECT_EQ(global("note"), "kept");
    EXPECT_EQ(global("id"), "3");
    EXPECT_EQ(global("gain"), "1");
    EXPECT_EQ(global("enabled"), "true");
    EXPECT_EQ(global("changed"), "0.5");
    EXPECT_EQ(global("disabled"), "true");
    EXPECT_EQ(global("className"), "SoundChannel");
}

// A source that never played is in OpenAL's initial state, which is not the
// stopped one; sources given by play answer with their own class.
TEST_F(SoundBindings, SourcesFromScripts)
{
    ASSERT_TRUE(run(R"(
        local source = SoundSource.create(1)
        fresh = source:isPlaying()
        source:setName("made by a script")
        source:setGain(0.25)
        source:setPosition({x = 1, y = 2})
        source:setReferenceDistance(64)
        source:setFading(2, 0.5)
        source:removeEffect()
        source:stop()

        local streamed = g_sounds.play("/tone", 0, 0, 0)
        streamClass = streamed:getClassName()
        streamPlaying = streamed:isPlaying()
        streamed:stop()
        streamStopped = not streamed:isPlaying()

        local effect = g_sounds.createSoundEffect()
        effectClass = effect:getClassName()
        effect:setPreset("noSuchRoom")
        effect:setPreset("cave")
        streamed:setEffect(effect)
        streamed:setEffect(nil)
        unknownId = g_sounds.getAudioFileNameById(-1)
        eax = g_sounds.isEaxEnabled()
    )")) << lastError;
    EXPECT_EQ(global("fresh"), "true");
    EXPECT_EQ(global("streamClass"), "StreamSoundSource");
    EXPECT_EQ(global("streamPlaying"), "true");
    EXPECT_EQ(global("streamStopped"), "true");
    EXPECT_EQ(global("effectClass"), "SoundEffect");
    EXPECT_EQ(global("unknownId"), "");
    EXPECT_EQ(global("eax"), "true");
}

// Misuse reaches the script as the binder's errors.
TEST_F(SoundBindings, MisuseRaisesTheBinderErrors)
{
    EXPECT_FALSE(run("SoundSource.play(nil)"));
    EXPECT_TRUE(luatest::contains(lastError, "failed to call a member function because the passed object is nil"))
        << lastError;
    EXPECT_FALSE(run("SoundSource.create():setFading('in', 1)"));
    EXPECT_TRUE(luatest::contains(lastError, "attempt to cast a 'string' lua value to")) << lastError;
}
