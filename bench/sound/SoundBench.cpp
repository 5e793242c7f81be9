// Decoding a 10 s stereo Ogg file through the stream path (loader, decoder,
// 102400-byte chunks handed to OpenAL and queued on a streaming source)
// beside ov_read of the same bytes in a plain loop, the floor; and the CPU
// the process spends per second of playback with one stream and four other
// sources playing, beside an idle device. Runs on OpenAL Soft's null backend.
#include <benchmark/benchmark.h>

#include <AL/al.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "core/Clock.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundFile.h"
#include "sound/SoundManager.h"
#include "sound/SoundSource.h"
#include "sound/StreamSoundSource.h"
#include "support/MountedDir.h"
#include "support/OggWriter.h"

namespace {

// The fixture files, made once per run in a mounted temporary folder.
struct Files
{
    testsupport::MountedDir dir;
    std::string music;

    Files()
    {
        music = testsupport::oggTone(2, 44100, 10.0, 440.0);
        dir.write("music.ogg", music);
        dir.write("effect.ogg", testsupport::oggTone(1, 44100, 1.0, 660.0));
        g_sounds.init();
        g_sounds.enableAudio();
    }
};

Files& files()
{
    static Files instance;
    return instance;
}

// A memory stream for the floor: vorbisfile's callbacks over the file bytes.
struct Memory
{
    const std::string* bytes;
    size_t position = 0;
};

size_t memoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<Memory*>(source);
    const size_t wanted = size * count;
    const size_t left = memory->bytes->size() - memory->position;
    const size_t n = std::min(wanted, left) / (size ? size : 1) * size;
    std::memcpy(out, memory->bytes->data() + memory->position, n);
    memory->position += n;
    return size ? n / size : 0;
}

int memorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* memory = static_cast<Memory*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(memory->position) : int64_t(memory->bytes->size());
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t(memory->bytes->size()))
        return -1;
    memory->position = size_t(target);
    return 0;
}

long memoryTell(void* source)
{
    return long(static_cast<Memory*>(source)->position);
}

void BM_OvReadPlainLoop(benchmark::State& state)
{
    const std::string& bytes = files().music;
    std::vector<char> buffer(4096);
    int64_t decoded = 0;
    for (auto _ : state) {
        Memory memory{ &bytes };
        OggVorbis_File file;
        const ov_callbacks callbacks = { memoryRead, memorySeek, nullptr, memoryTell };
        if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("ov_open_callbacks failed");
            break;
        }
        int section = 0;
        long read;
        while ((read = ov_read(&file, buffer.data(), int(buffer.size()), 0, 2, 1, &section)) > 0)
            decoded += read;
        ov_clear(&file);
    }
    state.SetBytesProcessed(decoded);
}
BENCHMARK(BM_OvReadPlainLoop)->Unit(benchmark::kMillisecond);

void BM_StreamPathDecode(benchmark::State& state)
{
    files();
    int64_t chunks = 0;
    for (auto _ : state) {
        auto source = std::make_shared<StreamSoundSource>();
        source->setSoundFile(SoundFile::loadSoundFile("/music.ogg"));
        SoundBuffer buffer;
        // The source never plays; its queue is emptied after every chunk so
        // the one buffer can take the next.
        bool more = true;
        while (more) {
            more = source->fillBufferAndQueue(buffer.getBufferId());
            alSourcei(source->getSourceId(), AL_BUFFER, AL_NONE);
            ++chunks;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 44100 * 4);
    state.counters["chunks"] = benchmark::Counter(double(chunks) / double(state.iterations()));
}
BENCHMARK(BM_StreamPathDecode)->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One second of playback with the poll run as the draw thread would (every
// frame at 60 frames per second); reports process CPU milliseconds per second.
void playFor(benchmark::State& state, int streams, int others)
{
    files();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        std::vector<SoundSourcePtr> sources;
        for (int i = 0; i < streams; ++i)
            sources.push_back(g_sounds.play("/music"));
        g_sounds.preload("/effect");
        for (int i = 0; i < others; ++i) {
            const SoundSourcePtr source = g_sounds.play("/effect");
            source->setLooping(true);
            sources.push_back(source);
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        const auto end = start + std::chrono::seconds(1);
        for (auto frame = start; frame < end; frame += std::chrono::microseconds(16667)) {
            g_clock.update();
            g_sounds.poll();
            std::this_thread::sleep_until(frame);
        }
        cpu += processCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_sounds.stopAll();
    }
    state.counters["cpu_ms_per_s"] = benchmark::Counter(cpu * 1000.0 / wall);
}

void BM_PlaybackCpuIdleDevice(benchmark::State& state) { playFor(state, 0, 0); }
BENCHMARK(BM_PlaybackCpuIdleDevice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlaybackCpuStreamAndFourSources(benchmark::State& state) { playFor(state, 1, 4); }
BENCHMARK(BM_PlaybackCpuStreamAndFourSources)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
