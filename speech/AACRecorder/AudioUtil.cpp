/*
 * Changes the shared audio session's category, options and mode, tells what the current output
 * route is, and identifies audio files by their bytes. Each switch compares the session's present
 * state with the wanted one and calls the platform only when they differ, logging an error if that
 * fails. Nothing is cached here: the state is the session's own. The loudspeaker option and
 * Bluetooth can be changed only after a category that the code accepts for them is set. Both file
 * queries rest on one reader.
 */
#include "speech/AACRecorder/AudioUtil.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sys/AudioPlayer.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "speech/AACRecorder/Audio/AdtsStream.h"
#include "speech/AACRecorder/Audio/AudioRecorder/AQRecorder/AQRecorder.h"

namespace {

const std::uint32_t kFileFormatWave = fourCharCode("WAVE");
const std::uint32_t kFileFormatAdts = fourCharCode("adts");
const std::uint32_t kFileFormatAmr = fourCharCode("amrf");
const std::uint32_t kFileFormatMp3 = fourCharCode("MPG3");
// The trailing space is part of the code, which needs four characters.
const std::uint32_t kDataFormatAac = fourCharCode("aac ");
const std::uint32_t kDataFormatAmr = fourCharCode("samr");
const std::uint32_t kDataFormatMp3 = fourCharCode(".mp3");
const char kAmrMagic[] = "#!AMR\n";

sys::AudioSession& session() { return sys::AudioSession::shared(); }
bool isPlayAndRecord() { return session().category() == sys::AudioCategory::kPlayAndRecord; }

struct FileFormat {
    std::uint32_t fileFormat = 0;
    std::uint32_t formatID = 0;
    double sampleRate = 0;
    int channels = 0;
    double duration = 0;
};

// The container and data format of an audio file, as far as this device
// can read them: WAV, MP3, ADTS and (container only) AMR.
std::optional<FileFormat> readFileFormat(const std::string& path) {
    const std::optional<std::string> text = sys::readFile(path);
    if (!text || text->empty()) return std::nullopt;
    const std::vector<std::uint8_t> bytes(text->begin(), text->end());
    FileFormat f;
    // This parser is asked first, so a file it accepts never reaches the ADTS or AMR checks. Any
    // result other than WAV is taken as MP3.
    if (auto info = sys::parseAudioInfo(bytes)) {
        const bool wav = info->format == sys::AudioInfo::Format::Wav;
        f.fileFormat = wav ? kFileFormatWave : kFileFormatMp3;
        f.formatID = wav ? kAudioFormatLinearPCM : kDataFormatMp3;
        f.sampleRate = info->sampleRate;
        f.channels = info->channels;
        f.duration = info->duration;
        return f;
    }
    // An empty frame list must be refused, because front() is read below. The first frame stands
    // for the whole stream in sample rate and channels, while the duration is worked out from all
    // the frames.
    if (auto frames = parseAdtsFrames(bytes); frames && !frames->empty()) {
        f.fileFormat = kFileFormatAdts;
        f.formatID = kDataFormatAac;
        f.sampleRate = frames->front().sampleRate;
        f.channels = frames->front().channels;
        f.duration = adtsDuration(*frames);
        return f;
    }
    // The array's size is 7 with its closing NUL, so 6 bytes are compared; the size check keeps
    // std::equal from reading past a shorter file. Only this header is looked at: rate and
    // channels are fixed values, and duration stays 0.
    if (bytes.size() >= sizeof kAmrMagic - 1 && std::equal(kAmrMagic, kAmrMagic + sizeof kAmrMagic - 1, bytes.begin())) {
        f.fileFormat = kFileFormatAmr;
        f.formatID = kDataFormatAmr;
        f.sampleRate = 8000;
        f.channels = 1;
        return f;
    }
    return std::nullopt;
}

}  // namespace

// The early return tests just the loudspeaker bit, so other options set beside it stay. Otherwise
// the loudspeaker option is passed alone, not merged with the current ones.
bool AudioUtil::switchToSpeakerMode() {
    if (isPlayAndRecord() && (session().categoryOptions() & sys::kAudioOptionDefaultToSpeaker)) {
        sys::logDebug("is speaker mode already");
        return true;
    }
    auto err = session().setCategory(sys::AudioCategory::kPlayAndRecord, sys::kAudioOptionDefaultToSpeaker);
    if (err) sys::logError("error switch to speaker mode:%s", err->message.c_str());
    return !err;
}

// Here the options must be exactly 0 to return early: play-and-record with only Bluetooth allowed
// is still set again.
bool AudioUtil::switchToReceiverMode() {
    if (isPlayAndRecord() && session().categoryOptions() == 0) {
        sys::logDebug("is receiver mode already");
        return true;
    }
    auto err = session().setCategory(sys::AudioCategory::kPlayAndRecord);
    if (err) sys::logError("%s", err->message.c_str());
    return !err;
}

bool AudioUtil::setDefaultSpeakerMode(bool speaker) {
    if (!isPlayAndRecord()) {
        sys::logWarn("the category does not support speaker mode setting");
        return false;
    }
    const unsigned current = session().categoryOptions();
    // Only the loudspeaker bit changes. With Bluetooth allowed, true asks for both options and
    // false for Bluetooth alone.
    const unsigned options = speaker ? (current | sys::kAudioOptionDefaultToSpeaker)
                                     : (current & ~unsigned(sys::kAudioOptionDefaultToSpeaker));
    if (options == current) return true;
    // Read before the category is set, since afterwards the session may no longer report the old
    // mode.
    const std::string mode = session().mode();
    auto err = session().setCategory(sys::AudioCategory::kPlayAndRecord, options);
    if (err) sys::logError("error setting speaker option:%s", err->message.c_str());
    // A category change may reset the mode.
    if (session().mode() != mode) setAudioMode(mode);
    return !err;
}

// Options count as well as the category: play-and-record with the loudspeaker option is set again
// without it.
bool AudioUtil::setAudioCategory(const std::string& category) {
    if (session().category() == category && session().categoryOptions() == 0) {
        sys::logDebug("is the specified category already");
        return true;
    }
    auto err = session().setCategory(category);
    if (err) sys::logError("couldn't set audio category :%s", err->message.c_str());
    return !err;
}

bool AudioUtil::setAudioMode(const std::string& mode) {
    if (session().mode() == mode) {
        sys::logDebug("is the specified mode already");
        return true;
    }
    auto err = session().setMode(mode);
    if (err) sys::logError("couldn't set audio mode: %s", err->message.c_str());
    return !err;
}

bool AudioUtil::hasHeadSet() {
    const auto route = getCurrentAudioRouteType();
    return route && (*route == sys::AudioPort::kHeadsetMic || *route == sys::AudioPort::kHeadphones);
}

bool AudioUtil::isUsingBluetooth() {
    const auto route = getCurrentAudioRouteType();
    return route && route->find("Bluetooth") != std::string::npos;
}

// An empty block returns before the platform is asked, so no question is shown. Where there is no
// question to ask, block runs with true before this call returns.
void AudioUtil::hasRecordGranted(std::function<void(bool granted)> block) {
    if (!block) return;
    if (session().canRequestRecordPermission())
        session().requestRecordPermission(std::move(block));
    else
        block(true);
}

void AudioUtil::enableBluetooth() {
    const std::string category = session().category();
    if (category != sys::AudioCategory::kPlayAndRecord && category != sys::AudioCategory::kRecord) {
        sys::logWarn("not able to enable bluetooth due to incorrect category:%s", category.c_str());
        return;
    }
    const unsigned options = session().categoryOptions();
    if (options & sys::kAudioOptionAllowBluetooth) {
        sys::logDebug("already in bluetooth mode, not need to enable again :)");
        return;
    }
    // The category is passed unchanged and the new bit is added to the current options, so a
    // loudspeaker option already set is requested again too.
    if (auto err = session().setCategory(category, options | sys::kAudioOptionAllowBluetooth))
        sys::logError("error enable bluetooth:%s", err->message.c_str());
    sys::logDebug("playback route:%s", getCurrentAudioRouteType().value_or("").c_str());
}

std::optional<AudioFileDesc> AudioUtil::getAudioFileDataFormat(const std::string& path) {
    if (!sys::fileExists(path)) return std::nullopt;
    AudioFileDesc desc;
    if (auto format = readFileFormat(path)) {
        // A clip of 2.1 seconds gives 3, and one of exactly 2 gives 2.
        desc.duration = static_cast<std::uint32_t>(std::ceil(format->duration));
        desc.fileType = AudioFormat2AudioFileType(format->fileFormat);
        desc.samplerate = static_cast<std::uint32_t>(format->sampleRate);
        desc.channels = static_cast<std::uint8_t>(format->channels);
        desc.formatID = format->formatID;
    }
    return desc;
}

// Further outputs are ignored, so hasHeadSet and isUsingBluetooth judge by the first one alone.
std::optional<std::string> AudioUtil::getCurrentAudioRouteType() {
    const std::vector<std::string> outputs = session().currentRouteOutputs();
    if (outputs.empty()) return std::nullopt;
    return outputs.front();
}

// Expects a container code, not a data format code: "adts" gives 1, but "aac " gives -1.
int AudioUtil::AudioFormat2AudioFileType(std::uint32_t fileFormat) {
    if (fileFormat == kFileFormatWave) return 0;
    if (fileFormat == kFileFormatAdts) return 1;
    if (fileFormat == kFileFormatAmr) return 2;
    if (fileFormat == kFileFormatMp3) return 3;
    return -1;
}

std::optional<double> AudioUtil::audioFileDuration(const std::string& path) {
    auto format = readFileFormat(path);
    if (!format) return std::nullopt;
    return format->duration;
}
