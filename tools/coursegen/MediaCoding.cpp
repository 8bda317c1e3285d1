/*
 * Turns 16-bit speech samples into MP3 or WAV bytes and back, and packs named byte blocks into a
 * zip archive. The audio functions work wholly in memory and share one fixed format, mono at
 * kSampleRate, so what the encoder returns can go straight to the decoder and on to the WAV
 * writer. An empty vector is how the MP3 functions report failure, while the zip writer returns
 * false and puts the reason in its error argument.
 */
#include "tools/coursegen/MediaCoding.h"

#include <cstdio>

#include <lame/lame.h>
#include <minizip/zip.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "speech/QNRecorder.h"

namespace course {

namespace {

// Speech needs little: 32 kbit/s keeps the whole course small.
constexpr int kBitRate = 32;
// LAME's scale runs from 0, the slowest and best, to 9, the fastest and worst.
constexpr int kEncoderQuality = 2;

}  // namespace

// The settings must be in place before lame_init_params, which fixes them for the stream. Empty
// bytes mean that the set-up, the encoding or the flush failed.
std::vector<uint8_t> encodeMp3(const std::vector<int16_t>& samples) {
    lame_t lame = lame_init();
    lame_set_num_channels(lame, 1);
    lame_set_in_samplerate(lame, kSampleRate);
    lame_set_out_samplerate(lame, kSampleRate);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, kBitRate);
    lame_set_quality(lame, kEncoderQuality);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_write_id3tag_automatic(lame, 0);
    std::vector<uint8_t> out;
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return out;
    }
    std::vector<int16_t> pcm = samples;
    // LAME's stated worst case for one call: 1.25 bytes per sample plus 7200. For 16000 samples
    // that is 27200 bytes.
    std::vector<uint8_t> buffer(pcm.size() * 5 / 4 + 7200);
    const int n = lame_encode_buffer(lame, pcm.data(), nullptr, int(pcm.size()), buffer.data(), int(buffer.size()));
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    // The encoder holds back samples until a frame is full; without the flush the end of the
    // speech would be lost.
    const int tail = lame_encode_flush(lame, buffer.data(), int(buffer.size()));
    if (tail > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + tail);
    lame_close(lame);
    return n < 0 || tail < 0 ? std::vector<uint8_t>{} : out;
}

std::vector<int16_t> decodeMp3(const std::vector<uint8_t>& mp3) {
    hip_t hip = hip_decode_init();
    std::vector<int16_t> out;
    std::vector<short> left(1 << 16), right(1 << 16);
    // At 32 kbit/s, 512 bytes hold about 0.128 s, or some 2048 samples, far below the 65536 that
    // each channel buffer takes.
    constexpr size_t kChunk = 512;
    for (size_t pos = 0; pos < mp3.size(); pos += kChunk) {
        std::vector<unsigned char> chunk(mp3.begin() + long(pos), mp3.begin() + long(std::min(mp3.size(), pos + kChunk)));
        // A result of 0 only means that the decoder needs more bytes, so the loop goes on. Just
        // the left channel is kept, since the stream is mono.
        const int n = hip_decode(hip, chunk.data(), chunk.size(), left.data(), right.data());
        if (n < 0) {
            out.clear();
            break;
        }
        out.insert(out.end(), left.begin(), left.begin() + n);
    }
    hip_decode_exit(hip);
    return out;
}

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples) {
    const auto header = QNRecorder::getHeader(int64_t(samples.size() * 2), 1, kSampleRate, kSampleRate * 2);
    std::vector<uint8_t> out(header.begin(), header.end());
    // WAV stores the low byte first. Going through uint16_t gives negative samples their two's
    // complement bytes: -2 is 0xFFFE and becomes FE FF.
    for (int16_t s : samples) {
        out.push_back(uint8_t(uint16_t(s) & 0xFF));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries, std::string& error) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) {
        error = "cannot write " + path;
        return false;
    }
    bool ok = true;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        // A fixed date: the package changes only when its files do.
        info.tmz_date.tm_year = 2024;
        // Months count from 0 here, so this is January.
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        // The upper 16 bits of the attributes carry the Unix mode: a regular file, readable by
        // everyone and writable by its owner.
        info.external_fa = uLong(S_IFREG | 0644) << 16;
        // "Version made by": Unix (3), so the mode above counts.
        ok = ok && zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           e.compress ? Z_DEFLATED : 0, e.compress ? Z_BEST_COMPRESSION : 0, 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0) == ZIP_OK;
        // An empty entry is still opened and closed, so it appears in the archive with no content.
        if (!e.bytes.empty())
            ok = ok && zipWriteInFileInZip(zf, e.bytes.data(), unsigned(e.bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
        if (!ok) {
            error = "cannot add " + e.name + " to " + path;
            break;
        }
    }
    // The archive is closed even after a failed entry, to release the handle, but the first error
    // message is kept.
    if (zipClose(zf, nullptr) != ZIP_OK && ok) {
        error = "cannot finish " + path;
        ok = false;
    }
    return ok;
}

}  // namespace course
