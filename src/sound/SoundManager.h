#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "sound/declarations.h"
#include "stdext/Point.h"

struct ALCdevice_struct;
struct ALCcontext_struct;

// The single owner of the audio device: plays sound files by name (from a
// cache of small decoded buffers, or streamed from a file opened on the
// thread pool), keeps the sources that play until they end, advances fades,
// stream refills and channel playlists in its poll, owns the numbered
// channels, places the listener and reads the sound catalog.
//
// Without a device (none present, or init not run) every operation is a
// harmless no-op: play gives nothing, channels start nothing.
//
// Opening the device costs a start-up what the sound system takes to come
// up, so the application asks for it with initLater and opens it once the
// first frame is shown; an operation that needs the device before then
// (a script that plays, preloads, asks for a channel, an effect, whether
// audio is on, or places the listener) opens it first, so nothing a script
// sees depends on when that happens.
//
// Threads: init, initLater and terminate run on the main thread outside the
// main loop, or on the thread that owns the manager when the loop runs;
// everything else on the draw thread, which is also the Lua thread. The only
// other thread is the thread-pool task that opens a streamed file, which
// hands its result over through a future collected by the poll.
class SoundManager
{
public:
    static constexpr int MaxCachedBytes = 100000;

    SoundManager() = default;
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Opens the device now (once: a device that does not open is not tried
    // again until terminate).
    void init();
    // The device opens at init, or first at the first operation that needs
    // it.
    void initLater();
    bool isInitPending() const { return m_initPending; }
    void poll();
    void terminate();

    void preload(const std::string& filename);
    SoundSourcePtr play(const std::string& filename, float fadeTime = 0, float gain = 0, float pitch = 0);
    SoundSourcePtr createSoundSource(const std::string& filename);
    SoundChannelPtr getChannel(int channel);
    void stopAll();

    void setAudioEnabled(bool enable);
    void enableAudio() { setAudioEnabled(true); }
    void disableAudio() { setAudioEnabled(false); }
    bool isAudioEnabled();

    void setPosition(const TPoint<int>& pos);
    SoundEffectPtr createSoundEffect();
    bool isEaxEnabled();

    bool loadClientFiles(const std::string& directory);
    bool loadSoundbank(const std::string& directory, const std::string& file);
    std::string getAudioFileNameById(int32_t id) const;

    // The virtual path a sound name stands for ("ogg" added when missing,
    // relative names taken from the running script's directory).
    std::string resolveSoundFile(const std::string& file) const;

    ALCdevice_struct* getDevice() const { return m_device; }
    const std::vector<SoundSourcePtr>& getPlayingSources() const { return m_sources; }
    size_t getPendingStreamCount() const { return m_streamFiles.size(); }
    bool isCached(const std::string& resolvedPath) const { return m_buffers.contains(resolvedPath); }

private:
    void ensureContext();
    // The deferred init, for an operation that needs the device.
    void ensureInit()
    {
        if (m_initPending)
            init();
    }

    ALCdevice_struct* m_device = nullptr;
    ALCcontext_struct* m_context = nullptr;

    absl::flat_hash_map<StreamSoundSourcePtr, std::shared_future<SoundFilePtr>> m_streamFiles;
    absl::flat_hash_map<std::string, SoundBufferPtr> m_buffers;
    absl::flat_hash_map<int, SoundChannelPtr> m_channels;
    std::map<uint32_t, std::string> m_clientSoundFiles;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled = true;
    bool m_initPending = false;
    bool m_initDone = false;

    int64_t m_lastPoll = 0;
    uint8_t m_finishedSources = 0;
};

extern SoundManager g_sounds;
