/*
 * Writes small files into a mounted directory and loads them through SoundFile::loadSoundFile,
 * checking both how bad input fails and what good input decodes to. Files without an Ogg signature
 * raise an exception, while those that have one but cannot be decoded give a null file and a log
 * line. Good files are encoded from known samples, so the decoded size can be checked to the byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/LuaTestSupport.h"
#include "sound/OggSoundFile.h"
#include "sound/SoundFile.h"
#include "support/ExceptionMessage.h"
#include "support/MountedDir.h"
#include "support/OggWriter.h"

using testsupport::messageOf;

namespace {

class SoundFiles : public ::testing::Test
{
protected:
    testsupport::MountedDir dir;
};

} // namespace

// What the loader makes of files that are not decodable Ogg Vorbis: the
// unreadable and foreign ones raise, a broken Ogg stream is logged and gives
// no file.
TEST_F(SoundFiles, BadFilesRaiseOrGiveNothing)
{
    struct Case
    {
        const char* name;
        // A std::string, because the bytes of /wave.ogg contain NULs and need their explicit
        // length of 16.
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        { "/empty.ogg", "", "unknown sound file format /empty.ogg" },
        { "/short.ogg", "Og", "unknown sound file format /short.ogg" },
        { "/wave.ogg", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "unknown sound file format /wave.ogg" },
    };
    for (const Case& c : cases) {
        // Files are written relative to the directory but loaded by absolute path, so the leading
        // slash is skipped.
        dir.write(c.name + 1, c.bytes);
        EXPECT_EQ(messageOf([&] { SoundFile::loadSoundFile(c.name); }), c.error) << c.name;
    }
    EXPECT_NE(messageOf([] { SoundFile::loadSoundFile("/missing.ogg"); }).find("unable to open file '/missing.ogg'"),
              std::string::npos);

    // Both broken files keep the leading "OggS", which takes them past the format check and into
    // the decoder.
    const std::string tone = testsupport::oggTone(1, 22050, 0.2, 440);
    const std::pair<const char*, std::string> broken[] = {
        { "/garbage.ogg", "OggS" + std::string(200, '\x5a') },
        { "/truncated.ogg", tone.substr(0, 60) },
    };
    for (const auto& [name, bytes] : broken) {
        dir.write(name + 1, bytes);
        // A new capture for each file, so the count of one covers this load alone.
        luatest::LogCapture log;
        SoundFilePtr file;
        EXPECT_EQ(messageOf([&] { file = SoundFile::loadSoundFile(name); }), "no exception") << name;
        EXPECT_EQ(file, nullptr) << name;
        EXPECT_EQ(log.matching("ogg file not supported: " + std::string(name)).size(), 1u) << name;
    }
}

// The decoded size is samples x 2 x channels, reads past the end give what is
// left and then nothing, and a reset starts again at the first sample.
TEST_F(SoundFiles, DecodesExactlyTheEncodedSamplesAndRewinds)
{
    for (int channels : { 1, 2 }) {
        const int frames = 12345;
        const auto samples = testsupport::sineSamples(channels, 44100, frames, 300.0);
        dir.write("tone.ogg", testsupport::encodeOgg(samples, channels, 44100));
        const SoundFilePtr file = SoundFile::loadSoundFile("/tone.ogg");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChannels(), channels);
        EXPECT_EQ(file->getRate(), 44100);
        EXPECT_EQ(file->getBps(), 16);
        // 12345 frames give 24690 bytes in mono and 49380 in stereo.
        EXPECT_EQ(file->getSize(), frames * 2 * channels);
        EXPECT_EQ(file->getName(), "/tone.ogg");

        // The spare 1000 bytes make the second read ask for more than is left: in mono 24690
        // bytes, with 23690 remaining.
        std::vector<char> first(size_t(file->getSize()) + 1000);
        const int head = file->read(first.data(), 1000);
        ASSERT_EQ(head, 1000);
        const int rest = file->read(first.data() + head, int(first.size()) - head);
        EXPECT_EQ(head + rest, file->getSize());
        EXPECT_EQ(file->read(first.data(), 100), 0);

        file->reset();
        std::vector<char> again(1000);
        ASSERT_EQ(file->read(again.data(), 1000), 1000);
        EXPECT_EQ(std::memcmp(first.data(), again.data(), 1000), 0);
    }
}
