#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Encodes interleaved signed 16-bit samples as an Ogg Vorbis file (libvorbis's
// encoder, variable bit rate). The decoder gives back exactly as many samples
// per channel as were given.
std::string encodeOgg(const std::vector<int16_t>& interleaved, int channels, int rate, float quality = 0.4f);

// A sine tone of `frames` samples per channel, the same on every channel.
std::vector<int16_t> sineSamples(int channels, int rate, int frames, double frequency, double amplitude = 0.5);

// encodeOgg of sineSamples over `seconds`.
std::string oggTone(int channels, int rate, double seconds, double frequency, double amplitude = 0.5);

} // namespace testsupport
