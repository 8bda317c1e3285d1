#include "tests/support/AudioFiles.h"

#include <cstring>
#include <fstream>

namespace testsupport {
namespace {
void put32le(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put16le(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// 0xFFFB: MPEG-1 Layer III without CRC; 0x90: 128 kbit/s, 44.1 kHz, no padding.
constexpr size_t kFrameLength = 417;
std::vector<std::uint8_t> frame(bool mono = false) {
    std::vector<std::uint8_t> f(kFrameLength, 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = 0x90;
    f[3] = mono ? 0xC0 : 0x00;
    return f;
}
}  // namespace

std::vector<std::uint8_t> silentWav(double seconds, int sampleRate, int channels) {
    std::uint32_t frames = std::uint32_t(seconds * sampleRate + 0.5);
    std::uint32_t dataBytes = frames * 2u * std::uint32_t(channels);
    // Room for the whole file first: it saves the copies, and GCC 12 at -O2
    // takes a first insert into an empty vector for an overflow (a false
    // -Wstringop-overflow).
    std::vector<std::uint8_t> b;
    b.reserve(44 + std::size_t(dataBytes));
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32le(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32le(b, 16);
    put16le(b, 1);
    put16le(b, std::uint16_t(channels));
    put32le(b, std::uint32_t(sampleRate));
    put32le(b, std::uint32_t(sampleRate * channels * 2));
    put16le(b, std::uint16_t(channels * 2));
    put16le(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32le(b, dataBytes);
    b.resize(b.size() + dataBytes, 0);
    return b;
}

std::vector<std::uint8_t> mp3Frames(int frames, bool xing, bool id3) {
    std::vector<std::uint8_t> b;
    if (id3) {
        std::vector<std::uint8_t> tag(110, 0);
        std::memcpy(tag.data(), "ID3\x03\x00\x00", 6);
        tag[9] = 100;  // syncsafe size
        tag[20] = 0xFF;  // a stray sync byte inside the tag body
        b.insert(b.end(), tag.begin(), tag.end());
    }
    if (xing) {
        auto f = frame();
        std::memcpy(f.data() + 36, "Info", 4);
        f[43] = 1;  // frames field present
        f[44] = std::uint8_t(frames >> 24);
        f[45] = std::uint8_t(frames >> 16);
        f[46] = std::uint8_t(frames >> 8);
        f[47] = std::uint8_t(frames);
        b.insert(b.end(), f.begin(), f.end());
    }
    for (int i = 0; i < frames; ++i) {
        auto f = frame();
        b.insert(b.end(), f.begin(), f.end());
    }
    return b;
}

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace testsupport
