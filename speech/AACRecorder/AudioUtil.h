#pragma once
// Audio-session switches of the community screens (loudspeaker or receiver,
// category, mode, Bluetooth), the current route, the microphone permission,
// and what an audio file holds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What getAudioFileDataFormat found in a file; 0 where nothing was read.
struct AudioFileDesc {
    std::uint32_t samplerate = 0;  // Hz, truncated
    std::int32_t fileType = 0;     // 0 WAV, 1 AAC in ADTS, 2 AMR, 3 MP3, -1 other
    std::uint32_t formatID = 0;    // data format four-character code
    std::uint8_t channels = 0;
    std::uint32_t duration = 0;    // whole seconds, rounded up
};

class AudioUtil {
public:
    // Play-and-record with output to the loudspeaker.
    static bool switchToSpeakerMode();
    // Play-and-record with output to the receiver (no options).
    static bool switchToReceiverMode();
    // Sets or clears the loudspeaker option of the play-and-record category,
    // keeping the session's mode.
    static bool setDefaultSpeakerMode(bool speaker);
    static bool setAudioCategory(const std::string& category);
    static bool setAudioMode(const std::string& mode);
    static bool hasHeadSet();
    static bool isUsingBluetooth();
    // Asks for the microphone when the platform has the question; granted
    // arrives on the thread the platform answers on.
    static void hasRecordGranted(std::function<void(bool granted)> block);
    static void enableBluetooth();
    // nullopt when no file exists at path.
    static std::optional<AudioFileDesc> getAudioFileDataFormat(const std::string& path);
    // Port type of the current route's first output; nullopt without outputs.
    static std::optional<std::string> getCurrentAudioRouteType();
    // "WAVE" 0, "adts" 1, "amrf" 2, "MPG3" 3, anything else -1.
    static int AudioFormat2AudioFileType(std::uint32_t fileFormat);

    // Playing time of an audio file (WAV, MP3, ADTS) in seconds; nullopt
    // when it cannot be read as one of them.
    static std::optional<double> audioFileDuration(const std::string& path);
};
