#pragma once
// The process's audio session: how the app wants sound routed (category,
// options, mode), whether it is active, where output goes now, and the
// microphone permission. Headless: it keeps the state, answers from it and
// lets tests set what the device would decide (route, permission, refusals).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"

namespace sys {

namespace AudioCategory {
inline constexpr const char* kAmbient = "Ambient";
inline constexpr const char* kSoloAmbient = "SoloAmbient";
inline constexpr const char* kPlayback = "Playback";
inline constexpr const char* kRecord = "Record";
inline constexpr const char* kPlayAndRecord = "PlayAndRecord";
}  // namespace AudioCategory

// Category options (bits).
enum AudioCategoryOption : unsigned {
    kAudioOptionMixWithOthers = 1,
    kAudioOptionDuckOthers = 2,
    kAudioOptionAllowBluetooth = 4,
    kAudioOptionDefaultToSpeaker = 8,
};

namespace AudioPort {
inline constexpr const char* kReceiver = "Receiver";
inline constexpr const char* kSpeaker = "Speaker";
inline constexpr const char* kHeadphones = "Headphones";
inline constexpr const char* kHeadsetMic = "HeadsetMic";
inline constexpr const char* kBluetoothA2DP = "BluetoothA2DPOutput";
inline constexpr const char* kBluetoothHFP = "BluetoothHFP";
}  // namespace AudioPort

inline constexpr const char* kAudioModeDefault = "Default";
inline constexpr const char* kAudioSessionErrorDomain = "AudioSession";

enum class RecordPermission { Undetermined, Denied, Granted };

class AudioSession {
public:
    static AudioSession& shared();

    std::string category() const;
    unsigned categoryOptions() const;
    std::string mode() const;
    bool isActive() const;

    // Each returns the failure, or nullopt when the change took effect.
    std::optional<Error> setCategory(const std::string& category, unsigned options = 0);
    std::optional<Error> setMode(const std::string& mode);
    // notifyOthers: on deactivation, let other apps' audio resume.
    std::optional<Error> setActive(bool active, bool notifyOthers = false);
    // The legacy switch that sends play-and-record output to the loudspeaker
    // instead of the receiver; it changes the current route.
    std::optional<Error> overrideOutputToSpeaker(bool speaker);
    bool outputOverriddenToSpeaker() const;

    // Port types of the current route's outputs, first the main one; the
    // built-in receiver unless a test plugged something in (or the speaker
    // override is on).
    std::vector<std::string> currentRouteOutputs() const;

    RecordPermission recordPermission() const;
    // Whether the device has a permission question at all (older systems
    // record without asking).
    bool canRequestRecordPermission() const;
    // Ask for the microphone. The answer comes on a background thread: at
    // once when already decided, else the test's (or the user's) answer when
    // it is given; until then asking again adds another waiting reply.
    void requestRecordPermission(std::function<void(bool granted)> reply);

    // Test controls standing in for the device and the user.
    void setRouteForTesting(std::vector<std::string> outputs);
    void setRecordPermissionForTesting(RecordPermission p);  // answers waiting requests when decided
    void setCanRequestRecordPermissionForTesting(bool can);
    void failNextChangeForTesting();  // the next set...() call fails
    int deactivationsNotifyingOthers() const;
    int permissionRequests() const;
    void resetForTesting();

private:
    AudioSession();
    std::optional<Error> changeAllowed(const char* what);

    mutable std::mutex m_;
    std::string category_;
    unsigned options_ = 0;
    std::string mode_;
    bool active_ = false;
    bool speakerOverride_ = false;
    std::vector<std::string> route_;
    RecordPermission permission_ = RecordPermission::Undetermined;
    bool canRequest_ = true;
    bool failNext_ = false;
    int notifyOthers_ = 0;
    int requests_ = 0;
    std::vector<std::function<void(bool)>> waiting_;
};

}  // namespace sys
