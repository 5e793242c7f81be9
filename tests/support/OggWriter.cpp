/*
 * Turns 16-bit samples into a complete Ogg Vorbis file in memory. encodeOgg feeds the samples to
 * libvorbis in steps, takes finished packets from it, passes them to an Ogg stream and appends
 * each page that stream yields to the result. The sine generator makes input for it, and oggTone
 * chains the two.
 */
#include "support/OggWriter.h"

#include <cmath>
#include <stdexcept>

#include <vorbis/vorbisenc.h>

namespace testsupport {

namespace {

void appendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

} // namespace

std::string encodeOgg(const std::vector<int16_t>& interleaved, int channels, int rate, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis encoder refused the format");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The file holds one logical stream, so the fixed serial number 1 cannot clash with another.
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing, unlike pageout, forces the three headers out even when a page is not full, so the
    // audio begins on a fresh page as Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);

    const size_t frames = interleaved.size() / size_t(channels);
    constexpr size_t Step = 4096;
    bool ended = false;
    for (size_t done = 0; !ended;) {
        // With 10000 frames the passes submit 4096, 4096 and 1808, then 0.
        const size_t count = std::min(Step, frames - done);
        if (count == 0) {
            // Submitting zero frames tells the encoder that the input is over. It then marks its
            // last packet as end of stream, and the page carrying that mark is what ends the outer
            // loop.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(interleaved[(done + i) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(count));
            done += count;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(out, page);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
    }

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    // The DSP state points to info, so info is cleared after it.
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<int16_t> sineSamples(int channels, int rate, int frames, double frequency, double amplitude)
{
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        // An amplitude of 0.5 peaks at 16384 after rounding; above 1.0 the value would leave the
        // 16-bit range.
        const double value = amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * double(i) / double(rate));
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(value));
    }
    return samples;
}

std::string oggTone(int channels, int rate, double seconds, double frequency, double amplitude)
{
    return encodeOgg(sineSamples(channels, rate, int(std::lround(seconds * rate)), frequency, amplitude), channels, rate);
}

} // namespace testsupport
