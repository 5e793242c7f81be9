#include <gtest/gtest.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/efx.h>

#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "assets/schemas/sounds.pb.h"
#include "core/ThreadPool.h"
#include "game/Game.h"
#include "support/LuaTestSupport.h"
#include "sound/SoundChannel.h"
#include "sound/SoundEffect.h"
#include "sound/SoundFile.h"
#include "sound/SoundSource.h"
#include "sound/StreamSoundSource.h"
#include "support/ExceptionMessage.h"
#include "support/ManualClock.h"
#include "support/Eventually.h"
#include "SoundTestSupport.h"

using namespace std::chrono_literals;
using soundtest::SoundTest;

namespace {

int sourceState(const SoundSourcePtr& source)
{
    ALint state = 0;
    alGetSourcei(source->getSourceId(), AL_SOURCE_STATE, &state);
    return state;
}

float sourceGain(const SoundSourcePtr& source)
{
    float gain = -1;
    alGetSourcef(source->getSourceId(), AL_GAIN, &gain);
    return gain;
}

bool isStream(const SoundSourcePtr& source)
{
    return dynamic_cast<StreamSoundSource*>(source.get()) != nullptr;
}

class SoundManagerTest : public SoundTest
{
protected:
    // A mono file of `frames` samples at 44.1 kHz (2 decoded bytes each).
    void writeMono(const std::string& name, int frames)
    {
        writeFile(name, testsupport::encodeOgg(testsupport::sineSamples(1, 44100, frames, 500.0), 1, 44100));
    }
};

} // namespace

// Only sounds of at most 100000 decoded bytes are kept decoded; a cached
// sound plays from its buffer at once, anything else is streamed. Names get
// the "ogg" ending when they lack it.
TEST_F(SoundManagerTest, PreloadCachesSoundsOfAtMost100000DecodedBytes)
{
    writeMono("small.ogg", 50000);
    writeMono("large.ogg", 50001);
    g_sounds.preload("/small");
    g_sounds.preload("/large.ogg");
    EXPECT_TRUE(g_sounds.isCached("/small.ogg"));
    EXPECT_FALSE(g_sounds.isCached("/large.ogg"));

    const SoundSourcePtr cached = g_sounds.play("/small", 0, 0.5f, 0);
    ASSERT_NE(cached, nullptr);
    EXPECT_FALSE(isStream(cached));
    EXPECT_EQ(cached->getName(), "/small.ogg");
    EXPECT_EQ(sourceState(cached), AL_PLAYING);
    EXPECT_FLOAT_EQ(sourceGain(cached), 0.5f);

    const SoundSourcePtr streamed = g_sounds.play("/large.ogg");
    ASSERT_NE(streamed, nullptr);
    EXPECT_TRUE(isStream(streamed));
    EXPECT_FLOAT_EQ(sourceGain(streamed), 1.0f);
    EXPECT_EQ(g_sounds.getPlayingSources().size(), 2u);

    EXPECT_NE(testsupport::messageOf([] { g_sounds.preload("/absent"); }).find("unable to open file '/absent.ogg'"),
              std::string::npos);
}

// A streamed sound reports playing from the moment play returns; it starts
// once a poll has collected its file from the thread pool.
TEST_F(SoundManagerTest, StreamStartsWhenThePollCollectsItsFile)
{
    writeTone("tone.ogg", 2, 2.0);
    const SoundSourcePtr source = g_sounds.play("tone");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NE(sourceState(source), AL_PLAYING);
    EXPECT_EQ(g_sounds.getPendingStreamCount(), 1u);

    ASSERT_TRUE(pollUntil([] { return g_sounds.getPendingStreamCount() == 0; }));
    EXPECT_EQ(sourceState(source), AL_PLAYING);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(static_cast<StreamSoundSource&>(*source).getSoundFile()->getName(), "/tone.ogg");
}

// A stream stopped before its file has arrived stays stopped when it comes,
// and plays again only when asked.
TEST_F(SoundManagerTest, StreamStoppedWhileWaitingDoesNotStartLater)
{
    writeTone("tone.ogg", 2, 2.0);
    const SoundSourcePtr source = g_sounds.play("tone");
    ASSERT_NE(source, nullptr);
    g_sounds.disableAudio();
    EXPECT_FALSE(source->isPlaying());
    g_sounds.enableAudio();
    ASSERT_TRUE(pollUntil([] { return g_sounds.getPendingStreamCount() == 0; }));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_NE(sourceState(source), AL_PLAYING);
    source->play();
    EXPECT_EQ(sourceState(source), AL_PLAYING);
}

// A streamed file that cannot be opened is logged by the loading task; the
// poll that collects the empty result stops the source, and the next drops it.
TEST_F(SoundManagerTest, MissingStreamedFileStopsItsSource)
{
    writeFile("notogg.ogg", "plain text, no sound");
    luatest::LogCapture log;
    const SoundSourcePtr missing = g_sounds.play("/missing");
    const SoundSourcePtr foreign = g_sounds.play("/notogg");
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(foreign, nullptr);
    ASSERT_TRUE(pollUntil([] { return g_sounds.getPlayingSources().empty(); }));
    EXPECT_FALSE(missing->isPlaying());
    EXPECT_FALSE(foreign->isPlaying());
    EXPECT_EQ(log.matching("unable to open file '/missing.ogg'").size(), 1u);
    EXPECT_EQ(log.matching("unknown sound file format /notogg.ogg").size(), 1u);
}

// The poll's work runs at most every 100 ms of the program clock.
TEST_F(SoundManagerTest, PollWorksAtMostEvery100Milliseconds)
{
    testsupport::ManualClock clock;
    luatest::LogCapture log;
    // The loading task of a missing file logs its failure just before its
    // result reaches the future; once the line is there, waiting for the idle
    // pool covers that last step without a margin on the wall clock.
    auto waitForFailedLoad = [&log](const std::string& file) {
        if (!testsupport::eventually([&] { return !log.matching("unable to open file '" + file + "'").empty(); }, 10s, {}, 5ms))
            return false;
        g_threadPool.wait();
        return true;
    };

    const SoundSourcePtr first = g_sounds.play("/missing-1");
    ASSERT_TRUE(waitForFailedLoad("/missing-1.ogg"));
    clock.setMillis(99);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getPendingStreamCount(), 1u);
    clock.setMillis(150);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getPendingStreamCount(), 0u);

    const SoundSourcePtr second = g_sounds.play("/missing-2");
    ASSERT_TRUE(waitForFailedLoad("/missing-2.ogg"));
    clock.setMillis(249);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getPendingStreamCount(), 1u);
    clock.setMillis(250);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getPendingStreamCount(), 0u);
}

// Disabling audio stops every playing source at once, play gives nothing
// while it is off, and enabling again restarts nothing.
TEST_F(SoundManagerTest, DisabledAudioStopsSourcesAndPlaysNothing)
{
    writeMono("beep.ogg", 20000);
    g_sounds.preload("/beep");
    const SoundSourcePtr source = g_sounds.play("/beep");
    ASSERT_NE(source, nullptr);
    g_sounds.disableAudio();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_EQ(sourceState(source), AL_STOPPED);
    EXPECT_EQ(g_sounds.play("/beep"), nullptr);
    EXPECT_EQ(g_sounds.getChannel(1)->play("/beep"), nullptr);
    g_sounds.enableAudio();
    EXPECT_EQ(sourceState(source), AL_STOPPED);
    EXPECT_TRUE(pollUntil([] { return g_sounds.getPlayingSources().empty(); }));
}

// A device left for later opens at the first operation that needs it, which
// then works as if the device had been open all along: a sound a script
// plays before the first frame still plays. The poll, stopping and switching
// audio need no device and open none, and neither does a play while audio
// is off.
TEST_F(SoundManagerTest, ADeviceLeftForLaterOpensAtTheFirstOperationThatNeedsIt)
{
    writeMono("beep.ogg", 20000);
    const std::vector<std::pair<std::string, std::function<void()>>> firstUses = {
        {"play",
         [this] {
             const SoundSourcePtr source = g_sounds.play("/beep");
             ASSERT_NE(source, nullptr);
             EXPECT_TRUE(pollUntil([&] { return sourceState(source) == AL_PLAYING; }));
         }},
        {"preload", [] { g_sounds.preload("/beep"); EXPECT_TRUE(g_sounds.isCached("/beep.ogg")); }},
        {"a channel", [] { EXPECT_NE(g_sounds.getChannel(2)->play("/beep"), nullptr); }},
        {"an effect", [] { EXPECT_NE(g_sounds.createSoundEffect()->getEffectId(), 0u); }},
        {"isAudioEnabled", [] { EXPECT_TRUE(g_sounds.isAudioEnabled()); }},
        {"the listener",
         [] {
             g_sounds.setPosition({3, 4});
             float x = 0, y = 0, z = 1;
             alGetListener3f(AL_POSITION, &x, &y, &z);
             EXPECT_EQ(x, 3.f);
             EXPECT_EQ(y, 4.f);
         }},
        {"init", [] { g_sounds.init(); }},
    };
    for (const auto& [name, firstUse] : firstUses) {
        SCOPED_TRACE(name);
        g_sounds.terminate();
        g_sounds.enableAudio();
        g_sounds.initLater();
        g_clock.update();
        g_sounds.poll();
        g_sounds.stopAll();
        g_sounds.disableAudio();
        EXPECT_FALSE(g_sounds.isAudioEnabled());
        EXPECT_EQ(g_sounds.play("/beep"), nullptr);
        g_sounds.enableAudio();
        ASSERT_EQ(g_sounds.getDevice(), nullptr);
        EXPECT_TRUE(g_sounds.isInitPending());

        firstUse();
        EXPECT_NE(g_sounds.getDevice(), nullptr);
        EXPECT_FALSE(g_sounds.isInitPending());
    }
}

// Fades follow the program clock: a fade out lowers the gain to 0, then stops
// the source with its gain restored; a fade in starts silent; a fade replacing
// a running one carries its progress over.
TEST_F(SoundManagerTest, FadesRunOnTheClockAndCarryOver)
{
    writeMono("long.ogg", 48000);
    g_sounds.preload("/long");
    testsupport::ManualClock clock;
    const SoundSourcePtr source = g_sounds.play("/long", 0, 0.8f, 0);
    ASSERT_NE(source, nullptr);

    source->setFading(SoundSource::FadingOff, 1.0f);
    clock.setMillis(500);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.4f, 1e-4);
    EXPECT_EQ(sourceState(source), AL_PLAYING);
    clock.setMillis(1000);
    source->update();
    EXPECT_EQ(sourceState(source), AL_STOPPED);
    EXPECT_FLOAT_EQ(source->getGain(), 0.8f);
    EXPECT_FLOAT_EQ(sourceGain(source), 0.8f);
    EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);

    const SoundSourcePtr faded = g_sounds.play("/long", 2.0f, 0.6f, 0);
    EXPECT_FLOAT_EQ(faded->getGain(), 0.0f);
    clock.setMillis(1500);
    faded->update();
    EXPECT_NEAR(faded->getGain(), 0.15f, 1e-4);
    // A quarter of the fade in done: the fade out counts as three quarters
    // done and ends after the remaining quarter of its length.
    faded->setFading(SoundSource::FadingOff, 1.0f);
    clock.setMillis(1740);
    faded->update();
    EXPECT_EQ(sourceState(faded), AL_PLAYING);
    clock.setMillis(1760);
    faded->update();
    EXPECT_EQ(sourceState(faded), AL_STOPPED);
    EXPECT_NEAR(faded->getGain(), 0.15f, 1e-4);

    // A fade of no length ends at the next update.
    const SoundSourcePtr instant = g_sounds.play("/long");
    instant->setFading(SoundSource::FadingOff, 0);
    instant->update();
    EXPECT_EQ(sourceState(instant), AL_STOPPED);
    EXPECT_FLOAT_EQ(instant->getGain(), 1.0f);
    const SoundSourcePtr notANumber = g_sounds.play("/long");
    notANumber->setFading(SoundSource::FadingOff, std::nanf(""));
    notANumber->update();
    EXPECT_EQ(sourceState(notANumber), AL_STOPPED);
    EXPECT_FLOAT_EQ(notANumber->getGain(), 1.0f);
}

// A channel plays one source at a time; with one queued entry it plays it
// again each time it ends, on the next poll.
TEST_F(SoundManagerTest, ChannelReplaysItsOnlyQueuedEntry)
{
    writeMono("blip.ogg", 6000);
    g_sounds.preload("/blip");
    const SoundChannelPtr channel = g_sounds.getChannel(2);
    EXPECT_EQ(g_sounds.getChannel(2), channel);
    channel->enqueue("/blip", 0, 0, 0);
    ASSERT_EQ(channel->getQueue().size(), 1u);
    EXPECT_FLOAT_EQ(channel->getQueue().front().gain, 1.0f);
    EXPECT_EQ(channel->getQueue().front().filename, "/blip.ogg");
    EXPECT_EQ(channel->getCurrentSource(), nullptr);

    std::set<SoundSourcePtr> played;
    ASSERT_TRUE(pollUntil([&] {
        if (const auto& current = channel->getCurrentSource())
            played.insert(current);
        return played.size() >= 3;
    })) << "plays seen: " << played.size();
    EXPECT_EQ(channel->getQueue().size(), 1u);

    channel->stop(0);
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
}

// Channel gain, fading stop, and enabling and disabling.
TEST_F(SoundManagerTest, ChannelGainStopAndEnabling)
{
    writeMono("hum.ogg", 44100);
    g_sounds.preload("/hum");
    const SoundChannelPtr channel = g_sounds.getChannel(5);
    EXPECT_TRUE(channel->isEnabled());
    EXPECT_FLOAT_EQ(channel->getGain(), 1.0f);
    EXPECT_EQ(channel->getId(), 5);

    const SoundSourcePtr first = channel->play("/hum", 0, 0.8f, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->getGain(), 0.8f);
    channel->setGain(0.5f);
    EXPECT_FLOAT_EQ(first->getGain(), 0.5f);
    const SoundSourcePtr second = channel->play("/hum", 0, 0.8f, 0);
    EXPECT_EQ(sourceState(first), AL_STOPPED);
    EXPECT_FLOAT_EQ(second->getGain(), 0.4f);

    // Disabled: play gives nothing and leaves the current source; the queue
    // is kept, and enabling starts its next entry at once.
    channel->enqueue("/hum", 0, 1, 1);
    channel->disable();
    EXPECT_EQ(sourceState(second), AL_STOPPED);
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    EXPECT_EQ(channel->play("/hum"), nullptr);
    channel->enable();
    const SoundSourcePtr third = channel->getCurrentSource();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(sourceState(third), AL_PLAYING);

    // A fading stop keeps the source current until its fade has stopped it.
    channel->stop(0.2f);
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSource(), third);
    EXPECT_EQ(third->getFadeState(), SoundSource::FadingOff);
    ASSERT_TRUE(pollUntil([&] { return channel->getCurrentSource() == nullptr; }, 3s));
    EXPECT_EQ(sourceState(third), AL_STOPPED);
}

// stopAll stops every playing source and every channel, emptying the queues.
TEST_F(SoundManagerTest, StopAllStopsSourcesAndChannels)
{
    writeMono("hum.ogg", 44100);
    g_sounds.preload("/hum");
    const SoundSourcePtr loose = g_sounds.play("/hum");
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    const SoundSourcePtr music = channel->play("/hum");
    channel->enqueue("/hum");
    g_sounds.stopAll();
    EXPECT_EQ(sourceState(loose), AL_STOPPED);
    EXPECT_EQ(sourceState(music), AL_STOPPED);
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
}

// The catalog names its sound banks; their sounds are found by id.
TEST_F(SoundManagerTest, CatalogMapsSoundIdsToFileNames)
{
    zantor::protobuf::sounds::Sounds bank;
    auto* sound = bank.add_sound();
    sound->set_id(7);
    sound->set_filename("sounds/seven.ogg");
    sound->set_is_stream(true);
    sound = bank.add_sound();
    sound->set_id(4000000000u);
    sound->set_filename("sounds/big.ogg");
    bank.add_music_template()->set_sound_id(7);
    writeFile("things/bank-1.dat", bank.SerializeAsString());
    zantor::protobuf::sounds::Sounds second;
    sound = second.add_sound();
    sound->set_id(7);
    sound->set_filename("sounds/seven-b.ogg");
    writeFile("things/bank-2.dat", second.SerializeAsString());
    writeFile("things/broken.dat", "\x0a\xff\xff");
    writeFile("things/catalog-sound.json", R"([
        {"type": "appearances", "file": "appearances.dat"},
        {"type": "sounds", "file": "bank-1.dat"},
        {"file": "no-type.dat"},
        {"type": "sounds", "file": "broken.dat"},
        {"type": "sounds", "file": "bank-2.dat"}
    ])");

    luatest::LogCapture log;
    EXPECT_TRUE(g_sounds.loadClientFiles("/things/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(7), "sounds/seven-b.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(int32_t(4000000000u)), "sounds/big.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(8), "");
    EXPECT_EQ(g_sounds.getAudioFileNameById(-1), "");
    EXPECT_EQ(log.matching("Failed to load soundbank 'broken.dat': Couldn't parse appearances lib.").size(), 1u);
}

// A catalog that cannot be read ends the load with false; the warning is for
// clients of version 1300 and up only.
TEST_F(SoundManagerTest, UnreadableCatalogsFailWithAWarningForNewerClients)
{
    writeFile("bad/catalog-sound.json", "[{\"type\": \"sounds\",");
    writeFile("scalar/catalog-sound.json", "[1]");
    writeFile("nofile/catalog-sound.json", R"([{"type": "sounds", "file": 3}])");
    writeFile("none/catalog-sound.json", R"([{"type": "appearances", "file": "a"}])");
    for (const char* dir : { "/bad/", "/scalar/", "/nofile/", "/absent/" }) {
        for (int v : { 1299, 1300 }) {
            g_game.setClientVersion(uint16_t(v));
            luatest::LogCapture log;
            EXPECT_FALSE(g_sounds.loadClientFiles(dir)) << dir;
            EXPECT_EQ(log.matching("Failed to load '" + std::string(dir) + "' (Sounds): ").size(), v >= 1300 ? 1u : 0u)
                << dir << " " << v;
        }
    }
    EXPECT_TRUE(g_sounds.loadClientFiles("/none/"));
    g_game.setClientVersion(0);
}

// A preset is read back through OpenAL; unknown (also wrongly capitalised)
// names change nothing; every effect has its own effect object and slot.
TEST_F(SoundManagerTest, ReverbPresetsReachTheEffect)
{
    ASSERT_TRUE(g_sounds.isEaxEnabled());
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect->getEffectId(), 0u);
    ASSERT_NE(effect->getSlotId(), 0u);
    effect->setPreset("castleSmallRoom");
    float hf = 0, lf = 0, density = 0;
    alGetEffectf(effect->getEffectId(), AL_EAXREVERB_HFREFERENCE, &hf);
    alGetEffectf(effect->getEffectId(), AL_EAXREVERB_LFREFERENCE, &lf);
    EXPECT_FLOAT_EQ(hf, 5168.6f);
    EXPECT_FLOAT_EQ(lf, 139.5f);
    ALint type = 0;
    alGetEffecti(effect->getEffectId(), AL_EFFECT_TYPE, &type);
    EXPECT_EQ(type, AL_EFFECT_EAXREVERB);

    {
        luatest::LogCapture log;
        effect->setPreset("CastleSmallRoom");
        EXPECT_EQ(log.matching("Failed to find preset: CastleSmallRoom").size(), 1u);
    }
    alGetEffectf(effect->getEffectId(), AL_EAXREVERB_HFREFERENCE, &hf);
    EXPECT_FLOAT_EQ(hf, 5168.6f);
    effect->setPreset("generic");
    alGetEffectf(effect->getEffectId(), AL_EAXREVERB_HFREFERENCE, &hf);
    alGetEffectf(effect->getEffectId(), AL_EAXREVERB_DENSITY, &density);
    EXPECT_FLOAT_EQ(hf, 5000.0f);
    EXPECT_FLOAT_EQ(density, 1.0f);

    SoundEffectPtr other = g_sounds.createSoundEffect();
    EXPECT_NE(other->getEffectId(), effect->getEffectId());
    EXPECT_NE(other->getSlotId(), effect->getSlotId());
    const ALuint otherEffect = other->getEffectId();

    // Sources send to the slot and stop sending again, without errors.
    writeMono("hum.ogg", 44100);
    g_sounds.preload("/hum");
    const SoundSourcePtr source = g_sounds.play("/hum");
    luatest::LogCapture log;
    source->setEffect(effect);
    source->removeEffect();
    source->removeEffect();
    source->setEffect(other);
    source->setEffect(nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    other.reset();
    EXPECT_FALSE(alIsEffect(otherEffect));
    EXPECT_TRUE(alIsEffect(effect->getEffectId()));
    EXPECT_TRUE(alIsAuxiliaryEffectSlot(effect->getSlotId()));
}
