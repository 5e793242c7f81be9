#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "sound/SoundManager.h"
#include "support/MountedDir.h"
#include "support/Eventually.h"
#include "support/OggWriter.h"

namespace soundtest {

// A sound manager opened on the device the test environment chooses (the
// null backend unless a test program switches to the wave writer), over a
// mounted temporary folder; shut down again after the test.
class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_sounds.init();
        ASSERT_NE(g_sounds.getDevice(), nullptr) << "no OpenAL device in the test environment";
        g_sounds.enableAudio();
    }
    void TearDown() override { g_sounds.terminate(); }

    void writeFile(const std::string& name, const std::string& bytes) { m_dir.write(name, bytes); }
    void writeTone(const std::string& name, int channels, double seconds, double frequency = 440.0)
    {
        writeFile(name, testsupport::oggTone(channels, 44100, seconds, frequency));
    }

    // Polls the sound manager on the real clock every 20 ms until done()
    // holds or the time is up; true when done() held.
    bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return testsupport::eventually(done, timeout, [] {
            g_clock.update();
            g_sounds.poll();
        }, std::chrono::milliseconds(20));
    }

    testsupport::MountedDir m_dir;
};

// The samples of a 16-bit PCM WAV file (interleaved), with its format.
struct WaveData
{
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;
};

inline WaveData readWave(const std::filesystem::path& file)
{
    WaveData wave;
    const std::string bytes = testsupport::readFile(file);
    auto u32 = [&bytes](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    auto u16 = [&bytes](size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wave;
    int bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            wave.channels = u16(body + 2);
            wave.rate = int(u32(body + 4));
            bits = u16(body + 14);
        } else if (id == "data") {
            // A file still being written may not have its final size yet.
            if (size == 0 || size == 0xFFFFFFFFu || body + size > bytes.size())
                size = bytes.size() - body;
            if (bits == 16)
                for (size_t i = body; i + 2 <= body + size; i += 2)
                    wave.samples.push_back(int16_t(u16(i)));
            break;
        }
        at = body + size + (size & 1);
    }
    return wave;
}

// Frames of the first channel whose magnitude passes the threshold, and the
// frequency of their zero crossings between the first and the last of them.
struct ToneAnalysis
{
    int loudFrames = 0;
    double seconds = 0;
    double frequency = 0;
};

inline ToneAnalysis analyseTone(const WaveData& wave, int threshold = 1000)
{
    ToneAnalysis result;
    if (wave.channels <= 0 || wave.rate <= 0)
        return result;
    const size_t frames = wave.samples.size() / size_t(wave.channels);
    auto sample = [&](size_t frame) { return wave.samples[frame * size_t(wave.channels)]; };
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (std::abs(int(sample(i))) >= threshold) {
            ++result.loudFrames;
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last)
        return result;
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i)
        if ((sample(i - 1) < 0) != (sample(i) < 0))
            ++crossings;
    result.seconds = double(last - first) / wave.rate;
    result.frequency = crossings / 2.0 / result.seconds;
    return result;
}

} // namespace soundtest
