/*
 * Runs playback from request to end. A play request resolves the name and takes either a source on
 * a preloaded buffer or a streaming source whose file a pool task opens; the poll later hands that
 * file over, updates the playing sources and drops those that have ended. Shutdown goes through
 * pending loads, then sources, buffers and channels, and last the context and the device.
 */
#include "sound/SoundManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "assets/schemas/sounds.pb.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/StartupOrder.h"
#include "core/ThreadPool.h"
#include "assets/GameGeneration.h"
#include "lua/LuaInterface.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannel.h"
#include "sound/SoundEffect.h"
#include "sound/SoundFile.h"
#include "sound/StreamSoundSource.h"
#include "stdext/exception.h"
#include "stdext/format.h"

SoundManager g_sounds ZANTOR_STARTUP(Sounds);

namespace {

const char* alcErrorText(ALCdevice* device)
{
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "unknown error";
}

// Finished sources between two forced script collections.
constexpr uint8_t FinishedSourcesPerCollection = 25;

} // namespace

SoundManager::~SoundManager() { terminate(); }

void SoundManager::init()
{
    m_initPending = false;
    if (m_initDone)
        return;
    m_initDone = true;
    m_device = alcOpenDevice(nullptr);
    if (!m_device) {
        g_logger.error("unable to open audio device");
        return;
    }
    m_context = alcCreateContext(m_device, nullptr);
    // The device stays open without a context; isAudioEnabled then gives false, and terminate
    // still closes the device.
    if (!m_context) {
        g_logger.error(stdext::format_string("unable to create audio context: %s", alcErrorText(m_device)));
        return;
    }
    if (alcMakeContextCurrent(m_context) != ALC_TRUE)
        g_logger.error(stdext::format_string("unable to make context current: %s", alcErrorText(m_device)));
}

void SoundManager::initLater()
{
    if (!m_initDone)
        m_initPending = true;
}

// With audio switched off the answer is false without opening a device that is still pending.
bool SoundManager::isAudioEnabled()
{
    if (m_audioEnabled)
        ensureInit();
    return m_device && m_context && m_audioEnabled;
}

void SoundManager::ensureContext()
{
    if (m_context)
        alcMakeContextCurrent(m_context);
}

void SoundManager::poll()
{
    // The audio work of a poll runs at most every 100 ms.
    const int64_t now = g_clock.millis();
    if (now - m_lastPoll < 100)
        return;
    m_lastPoll = now;
    ensureContext();

    // Files are handed over before the sources are updated, so a waiting stream whose file is
    // ready starts in this same poll.
    for (auto it = m_streamFiles.begin(); it != m_streamFiles.end();) {
        auto& [source, future] = *it;
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        const SoundFilePtr file = future.get();
        if (file)
            source->setSoundFile(file);
        else
            source->stop();
        // Erasing from a flat_hash_map leaves iterators to other entries valid, so stepping on
        // before the erase is enough.
        m_streamFiles.erase(it++);
    }

    for (auto it = m_sources.begin(); it != m_sources.end();) {
        const SoundSourcePtr source = *it;
        source->update();
        if (source->isPlaying()) {
            ++it;
            continue;
        }
        it = m_sources.erase(it);
        ++m_finishedSources;
    }

    for (auto& [id, channel] : m_channels)
        channel->update();

    if (m_context)
        alcProcessContext(m_context);

    // The count must exceed 25, so the 26th finished source triggers the collection. A source that
    // a script still refers to keeps its OpenAL source until that reference is collected.
    if (m_finishedSources > FinishedSourcesPerCollection) {
        m_finishedSources = 0;
        if (g_luaInterface.isInitialized())
            g_luaInterface.collectGarbage();
    }
}

void SoundManager::terminate()
{
    m_initPending = false;
    m_initDone = false;
    ensureContext();

    // Waits for each load still running, so no task started here outlives this call. The results
    // are dropped unread.
    for (auto& [source, future] : m_streamFiles)
        future.wait();
    m_streamFiles.clear();

    // Sources delete their OpenAL objects on destruction, which needs the context destroyed
    // further down. They go before the cached buffers because OpenAL refuses to delete a buffer
    // still attached to a source.
    m_sources.clear();
    m_buffers.clear();
    m_channels.clear();

    // Audio stays off after a later init until setAudioEnabled(true) is called.
    m_audioEnabled = false;
    // A manager opened again polls on its first call, as a new one does.
    m_lastPoll = 0;

    if (m_context) {
        // A current context must not be destroyed, so it is released first; the device can be
        // closed only once its contexts are gone.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

std::string SoundManager::resolveSoundFile(const std::string& file) const
{
    return g_resources.resolvePath(g_resources.guessFilePath(file, "ogg"));
}

// Decodes a small sound ahead, so createSoundSource finds it under its resolved path and needs no
// stream. A sound of exactly 100000 bytes is still cached, one of 100001 is not. An exception from
// loadSoundFile passes on to the caller.
void SoundManager::preload(const std::string& filename)
{
    ensureInit();
    if (!m_device || !m_context)
        return;
    const std::string path = resolveSoundFile(filename);
    if (m_buffers.contains(path))
        return;

    ensureContext();
    const SoundFilePtr soundFile = SoundFile::loadSoundFile(path);
    // Larger sounds are always streamed.
    if (!soundFile || soundFile->getSize() > MaxCachedBytes)
        return;
    auto buffer = std::make_shared<SoundBuffer>();
    if (buffer->fillBuffer(soundFile))
        m_buffers[path] = buffer;
}

SoundSourcePtr SoundManager::play(const std::string& filename, float fadeTime, float gain, float pitch)
{
    if (!isAudioEnabled())
        return nullptr;
    ensureContext();

    // Zero, the default argument, stands for normal gain, so a caller cannot start a sound silent
    // by passing 0.
    if (gain == 0 || std::isnan(gain))
        gain = 1.0f;
    if (pitch == 0 || std::isnan(pitch))
        pitch = 1.0f;

    const std::string path = resolveSoundFile(filename);
    SoundSourcePtr source = createSoundSource(path);
    if (!source) {
        g_logger.error(stdext::format_string("unable to play '%s'", path));
        return nullptr;
    }

    source->setName(path);
    source->setRelative(true);
    source->setGain(gain);
    source->setPitch(pitch);
    // setFading takes the gain set above as the fade's gain and then drops the source to 0, so it
    // must come after setGain, and before play or the sound would begin at full level.
    if (fadeTime > 0)
        source->setFading(SoundSource::FadingOn, fadeTime);
    source->play();

    // The poll's source loop updates only sources listed here; one obtained straight from
    // createSoundSource is not in the list.
    m_sources.push_back(source);
    return source;
}

SoundSourcePtr SoundManager::createSoundSource(const std::string& filename)
{
    ensureInit();
    if (!m_device || !m_context)
        return nullptr;
    try {
        const std::string path = resolveSoundFile(filename);
        if (const auto it = m_buffers.find(path); it != m_buffers.end()) {
            auto source = std::make_shared<SoundSource>();
            source->setBuffer(it->second);
            return source;
        }

        auto source = std::make_shared<StreamSoundSource>();
        // The task captures only the path and touches neither the source nor the manager. It turns
        // exceptions into null, which the poll answers by stopping the source.
        std::future<SoundFilePtr> file = g_threadPool.submitBackgroundTask([path]() -> SoundFilePtr {
            try {
                return SoundFile::loadSoundFile(path);
            } catch (const std::exception& e) {
                g_logger.error(e.what());
                return nullptr;
            }
        });
        m_streamFiles.emplace(source, file.share());
        return source;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to load sound source: '%s'", e.what()));
        return nullptr;
    }
}

SoundChannelPtr SoundManager::getChannel(int channel)
{
    ensureInit();
    ensureContext();
    SoundChannelPtr& stored = m_channels[channel];
    if (!stored)
        stored = std::make_shared<SoundChannel>(channel);
    return stored;
}

void SoundManager::stopAll()
{
    ensureContext();
    for (const SoundSourcePtr& source : m_sources)
        source->stop();
    for (auto& [id, channel] : m_channels)
        channel->stop(0);
}

void SoundManager::setAudioEnabled(bool enable)
{
    if (m_audioEnabled == enable)
        return;
    m_audioEnabled = enable;
    if (enable)
        return;
    // The channels keep their queues; their next update drops the stopped
    // sources.
    ensureContext();
    for (const SoundSourcePtr& source : m_sources)
        source->stop();
}

void SoundManager::setPosition(const TPoint<int>& pos)
{
    ensureInit();
    alListener3f(AL_POSITION, static_cast<float>(pos.x), static_cast<float>(pos.y), 0.0f);
}

SoundEffectPtr SoundManager::createSoundEffect()
{
    ensureInit();
    return std::make_shared<SoundEffect>(m_device);
}

bool SoundManager::isEaxEnabled()
{
    ensureInit();
    return alGetEnumValue("AL_EFFECT_EAXREVERB") != 0;
}

// The directory is joined to the names as it stands, so it must end with a separator. True means
// the catalog was read to its end: a bank that fails logs its own error and the loop goes on,
// while banks loaded before a malformed entry stay registered.
bool SoundManager::loadClientFiles(const std::string& directory)
{
    try {
        const std::string catalogPath = g_resources.resolvePath(g_resources.guessFilePath(directory + "catalog-sound", "json"));
        const nlohmann::json catalog = nlohmann::json::parse(g_resources.readFileContents(catalogPath));
        if (!catalog.is_array() && !catalog.is_object())
            throw stdext::exception("the catalog is neither an array nor an object");

        for (const auto& element : catalog) {
            if (!element.is_object())
                throw stdext::exception("a catalog entry is not an object");
            const auto type = element.find("type");
            if (type == element.end() || !type->is_string() || type->get<std::string>() != "sounds")
                continue;
            const auto file = element.find("file");
            if (file == element.end() || !file->is_string())
                throw stdext::exception("a sounds entry has no file name");
            loadSoundbank(directory, file->get<std::string>());
        }
        return true;
    } catch (const std::exception& e) {
        if (g_gameGeneration.getClientVersion() >= 1300)
            g_logger.warning(stdext::format_string("Failed to load '%s' (Sounds): %s", directory, e.what()));
        return false;
    }
}

bool SoundManager::loadSoundbank(const std::string& directory, const std::string& file)
{
    try {
        const std::string bytes = g_resources.readFileContents(g_resources.resolvePath(directory + file));

        zantor::protobuf::sounds::Sounds sounds;
        if (!sounds.ParseFromString(bytes))
            throw stdext::exception("Couldn't parse appearances lib.");

        // Ids from several banks share one map; a later bank replaces the name of an id already
        // present.
        for (const auto& sound : sounds.sound())
            m_clientSoundFiles[sound.id()] = sound.filename();
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to load soundbank '%s': %s", file, e.what()));
        return false;
    }
}

std::string SoundManager::getAudioFileNameById(int32_t id) const
{
    // Ids are stored unsigned, so -1 is looked up as 4294967295.
    const auto it = m_clientSoundFiles.find(static_cast<uint32_t>(id));
    return it == m_clientSoundFiles.end() ? std::string() : it->second;
}
