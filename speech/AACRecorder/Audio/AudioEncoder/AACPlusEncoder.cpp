/*
 * Turns PCM chunks into ADTS frames through the fdk-aac library. configure has to succeed first,
 * since it opens the handle and learns the frame size by which the input is cut. encode joins each
 * chunk to the bytes in m_pendingPcm, passes whole frames to encodeFrame and keeps the remainder.
 * flush completes that remainder with silence and then draws out what the library still holds. The
 * object owns the handle, which the destructor or the next configure closes.
 */
#include "speech/AACRecorder/Audio/AudioEncoder/AACPlusEncoder.h"

#include <fdk-aac/aacenc_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/sys/Log.h"

namespace {
// A buffer bound for one encoded frame, above what the library reports for
// the recorder's settings.
const std::uint64_t kMinOutputBytes = 1543;
}  // namespace

AACPlusEncoder::~AACPlusEncoder() {
    if (m_handle) aacEncClose(&m_handle);
}

bool AACPlusEncoder::configure(int sampleRate, int channels, int bitRate) {
    m_channels = channels;
    if (m_handle) aacEncClose(&m_handle);
    if (aacEncOpen(&m_handle, 0, static_cast<UINT>(channels)) != AACENC_OK) {
        m_handle = nullptr;
        return false;
    }
    sys::log("aacplus setting: sampleRate=%d, bitrate=%d", sampleRate, bitRate);
    // Applied in this order up to the first refusal. A channel count other than 1 selects the
    // two-channel mode.
    const std::pair<AACENC_PARAM, UINT> settings[] = {
        {AACENC_AOT, static_cast<UINT>(m_profile == Profile::LowComplexity ? AOT_AAC_LC : AOT_SBR)},
        {AACENC_SAMPLERATE, static_cast<UINT>(sampleRate)},
        {AACENC_CHANNELMODE, static_cast<UINT>(channels == 1 ? MODE_1 : MODE_2)},
        {AACENC_BITRATE, static_cast<UINT>(bitRate)},
        {AACENC_BANDWIDTH, 0},  // the library chooses
        {AACENC_TRANSMUX, TT_MP4_ADTS},
    };
    // Each later step runs only while result is still OK, so the code logged below belongs to the
    // step that failed first.
    AACENC_ERROR result = AACENC_OK;
    for (const auto& [param, value] : settings) {
        result = aacEncoder_SetParam(m_handle, param, value);
        if (result != AACENC_OK) break;
    }
    // An encode call without buffers applies the settings.
    if (result == AACENC_OK) result = aacEncEncode(m_handle, nullptr, nullptr, nullptr, nullptr);
    // Asked for only after the settings are applied, because the frame length depends on them.
    AACENC_InfoStruct info{};
    if (result == AACENC_OK) result = aacEncInfo(m_handle, &info);
    // If a first configure fails here, m_frameBytes is still 0, which makes encode and flush
    // return nothing although the handle is open.
    if (result != AACENC_OK) {
        sys::logError("aacplus set config error: %d", static_cast<int>(result));
        return false;
    }
    // frameLength counts samples per channel at two bytes each: 2048 in mono gives 4096 bytes.
    m_frameBytes = channels * 2 * static_cast<int>(info.frameLength);
    m_maxOutputBytes = std::max<std::uint64_t>(kMinOutputBytes, info.maxOutBufBytes);
    return true;
}

// The channel count argument is ignored, as m_frameBytes already includes it. A library error
// comes back as its negated code.
int AACPlusEncoder::encodeFrame(const std::uint8_t* pcm, int byteCount, int, std::vector<std::uint8_t>& out) {
    if (!m_handle || m_frameBytes == 0) return 0;
    if (byteCount < m_frameBytes) return -1;
    // The library's buffer descriptors take non-const pointers; it only reads input.
    void* inPtr = const_cast<std::uint8_t*>(pcm);
    INT inId = IN_AUDIO_DATA, inSize = m_frameBytes, inElSize = 2;
    AACENC_BufDesc in{1, &inPtr, &inId, &inSize, &inElSize};
    std::vector<std::uint8_t> scratch(m_maxOutputBytes);
    void* outPtr = scratch.data();
    INT outId = OUT_BITSTREAM_DATA, outSize = static_cast<INT>(scratch.size()), outElSize = 1;
    AACENC_BufDesc outDesc{1, &outPtr, &outId, &outSize, &outElSize};
    AACENC_InArgs inArgs{};
    // Counts the samples of all channels together, so 4096 bytes are 2048 samples.
    inArgs.numInSamples = m_frameBytes / 2;
    AACENC_OutArgs outArgs{};
    const AACENC_ERROR err = aacEncEncode(m_handle, &in, &outDesc, &inArgs, &outArgs);
    if (err != AACENC_OK) return -static_cast<int>(err);
    const int n = outArgs.numOutBytes;
    // out keeps its old content when no bytes were produced, so a caller must check the count
    // before reading it.
    if (n > 0) out.assign(scratch.begin(), scratch.begin() + n);
    return n;
}

std::vector<std::uint8_t> AACPlusEncoder::encode(const std::uint8_t* pcm, int byteCount) {
    std::vector<std::uint8_t> result;
    if (!m_handle || m_frameBytes == 0 || byteCount <= 0) return result;
    std::vector<std::uint8_t> work = std::move(m_pendingPcm);
    work.insert(work.end(), pcm, pcm + byteCount);
    // With 4096-byte frames, 1000 pending bytes and a chunk of 8000 make 9000: two frames are
    // encoded and 808 bytes wait for the next call.
    const std::size_t frames = m_frameBytes > 0 ? work.size() / m_frameBytes : 0;
    std::vector<std::uint8_t> frame;
    for (std::size_t j = 0; j < frames; ++j) {
        const int n = encodeFrame(work.data() + j * m_frameBytes, m_frameBytes, m_channels, frame);
        // A count of 0 is normal while the library fills its look-ahead.
        if (n > 0) result.insert(result.end(), frame.begin(), frame.end());
    }
    m_pendingPcm.assign(work.begin() + frames * m_frameBytes, work.end());
    return result;
}

std::vector<std::uint8_t> AACPlusEncoder::flush() {
    std::vector<std::uint8_t> result;
    if (!m_handle || m_frameBytes == 0) return result;
    if (!m_pendingPcm.empty()) {
        // With 808 of 4096 bytes pending, 3288 zero bytes complete exactly one frame, and encode
        // leaves nothing pending.
        const std::vector<std::uint8_t> silence(m_frameBytes - m_pendingPcm.size(), 0);
        result = encode(silence.data(), static_cast<int>(silence.size()));
    }
    // The frames the library still holds for its look-ahead; it says when
    // it has none left. The bound only guards against a library that never does.
    std::vector<std::uint8_t> scratch(m_maxOutputBytes);
    for (int round = 0; round < 16; ++round) {
        void* inPtr = nullptr;
        INT inId = IN_AUDIO_DATA, inSize = 0, inElSize = 2;
        AACENC_BufDesc in{1, &inPtr, &inId, &inSize, &inElSize};
        void* outPtr = scratch.data();
        INT outId = OUT_BITSTREAM_DATA, outSize = static_cast<INT>(scratch.size()), outElSize = 1;
        AACENC_BufDesc outDesc{1, &outPtr, &outId, &outSize, &outElSize};
        AACENC_InArgs inArgs{};
        // A sample count of -1 tells the library that the input has ended.
        inArgs.numInSamples = -1;
        AACENC_OutArgs outArgs{};
        // The library reports the end of its held frames as a code other than OK, so this is also
        // the normal way out.
        if (aacEncEncode(m_handle, &in, &outDesc, &inArgs, &outArgs) != AACENC_OK) break;
        if (outArgs.numOutBytes <= 0) break;
        result.insert(result.end(), scratch.begin(), scratch.begin() + outArgs.numOutBytes);
    }
    return result;
}
