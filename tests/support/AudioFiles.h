#pragma once
// Small audio files for tests: a silent PCM WAV of a given length and a
// run of MPEG-1 Layer III frames (44.1 kHz, 128 kbit/s) with or without a
// Xing summary frame.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

std::vector<std::uint8_t> silentWav(double seconds, int sampleRate = 16000, int channels = 1);
// frames audio frames of 1152 samples; with xing, a leading Info frame that
// names their count; with id3, a 100-byte tag in front.
std::vector<std::uint8_t> mp3Frames(int frames, bool xing = false, bool id3 = false);
// Write bytes to path; true on success.
bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
