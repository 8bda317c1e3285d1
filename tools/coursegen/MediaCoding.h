#pragma once
// The encodings the bundled course is stored in, each made the same way on
// every run: 16 kHz mono MP3 (LAME, constant bit rate, no tags) and the
// zip package (fixed dates, entries in the order given). Pictures are the
// platform's JPEG (ui::Image::jpegData).
#include <cstdint>
#include <string>
#include <vector>

namespace course {

inline constexpr int kSampleRate = 16000;

std::vector<uint8_t> encodeMp3(const std::vector<int16_t>& samples);
// The samples of a 16 kHz mono MP3; empty when it does not decode.
std::vector<int16_t> decodeMp3(const std::vector<uint8_t>& mp3);
// A 16 kHz 16-bit mono WAV file of the samples.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples);

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool compress = true;  // else stored as it is
};
bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries, std::string& error);

}  // namespace course
