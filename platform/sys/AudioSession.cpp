/*
 * Keeps the audio session's settings, route and microphone permission in memory, all guarded by
 * m_. The setters pass through changeAllowed(), which can turn one change down, and leave the
 * state as it was when they fail. Permission requests made before a decision wait in waiting_
 * until setRecordPermissionForTesting() decides. Replies leave through answer() after m_ is
 * released.
 */
#include "platform/sys/AudioSession.h"

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Shared.h"

namespace sys {

namespace {

// Posts each reply as its own task on the global queue, so none runs inside the caller and a reply
// may call the session again. Empty replies are skipped.
void answer(std::vector<std::function<void(bool)>> replies, bool granted) {
    for (auto& reply : replies) {
        if (reply) DispatchQueue::global().async([reply = std::move(reply), granted] { reply(granted); });
    }
}

}  // namespace

AudioSession& AudioSession::shared() {
    static Shared<AudioSession> session("AudioSession", &AudioSession::resetForTesting,
                                        [] { return std::shared_ptr<AudioSession>(new AudioSession); });
    return *session;
}

AudioSession::AudioSession() { resetForTesting(); }

// Also sets the starting state for the constructor. Requests still waiting are dropped without an
// answer.
void AudioSession::resetForTesting() {
    std::lock_guard lk(m_);
    category_ = AudioCategory::kSoloAmbient;
    options_ = 0;
    mode_ = kAudioModeDefault;
    active_ = false;
    speakerOverride_ = false;
    route_.clear();
    permission_ = RecordPermission::Undetermined;
    canRequest_ = true;
    failNext_ = false;
    notifyOthers_ = 0;
    requests_ = 0;
    waiting_.clear();
}

std::string AudioSession::category() const {
    std::lock_guard lk(m_);
    return category_;
}

unsigned AudioSession::categoryOptions() const {
    std::lock_guard lk(m_);
    return options_;
}

std::string AudioSession::mode() const {
    std::lock_guard lk(m_);
    return mode_;
}

bool AudioSession::isActive() const {
    std::lock_guard lk(m_);
    return active_;
}

// Under m_.
std::optional<Error> AudioSession::changeAllowed(const char* what) {
    // Returns the error when the change is refused and nullopt when it may go ahead. The flag
    // clears itself, so one armed failure hits one change.
    if (!failNext_) return std::nullopt;
    failNext_ = false;
    return Error{kAudioSessionErrorDomain, -50, std::string("the device refused to ") + what};
}

std::optional<Error> AudioSession::setCategory(const std::string& category, unsigned options) {
    std::lock_guard lk(m_);
    // Checked before changeAllowed(), so a call with an empty category does not use up an armed
    // failure.
    if (category.empty()) return Error{kAudioSessionErrorDomain, -50, "no category given"};
    if (auto e = changeAllowed("change the category")) return e;
    category_ = category;
    options_ = options;
    return std::nullopt;
}

std::optional<Error> AudioSession::setMode(const std::string& mode) {
    std::lock_guard lk(m_);
    if (mode.empty()) return Error{kAudioSessionErrorDomain, -50, "no mode given"};
    if (auto e = changeAllowed("change the mode")) return e;
    mode_ = mode;
    return std::nullopt;
}

std::optional<Error> AudioSession::setActive(bool active, bool notifyOthers) {
    std::lock_guard lk(m_);
    if (auto e = changeAllowed(active ? "activate the session" : "deactivate the session")) return e;
    // Has to run before active_ is overwritten: only a real change from active to inactive counts,
    // so deactivating twice adds one.
    if (!active && active_ && notifyOthers) ++notifyOthers_;
    active_ = active;
    return std::nullopt;
}

std::optional<Error> AudioSession::overrideOutputToSpeaker(bool speaker) {
    std::lock_guard lk(m_);
    if (auto e = changeAllowed("override the output")) return e;
    speakerOverride_ = speaker;
    return std::nullopt;
}

bool AudioSession::outputOverriddenToSpeaker() const {
    std::lock_guard lk(m_);
    return speakerOverride_;
}

std::vector<std::string> AudioSession::currentRouteOutputs() const {
    std::lock_guard lk(m_);
    if (!route_.empty()) return route_;
    // A route set by a test wins over this. Otherwise the receiver is used only for PlayAndRecord
    // with neither the override nor the speaker option: options 0 gives the receiver, 8 the
    // speaker, and other categories give the speaker.
    bool speaker = speakerOverride_ || (category_ == AudioCategory::kPlayAndRecord &&
                                        (options_ & kAudioOptionDefaultToSpeaker))
                   || category_ != AudioCategory::kPlayAndRecord;
    return {speaker ? AudioPort::kSpeaker : AudioPort::kReceiver};
}

RecordPermission AudioSession::recordPermission() const {
    std::lock_guard lk(m_);
    return permission_;
}

bool AudioSession::canRequestRecordPermission() const {
    std::lock_guard lk(m_);
    return canRequest_;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> reply) {
    std::vector<std::function<void(bool)>> now;
    bool granted = false;
    {
        std::lock_guard lk(m_);
        ++requests_;
        // The check and the push share one lock, so a decision cannot slip in between and leave
        // this reply waiting.
        if (permission_ == RecordPermission::Undetermined) {
            waiting_.push_back(std::move(reply));
            return;
        }
        granted = permission_ == RecordPermission::Granted;
        now.push_back(std::move(reply));
    }
    answer(std::move(now), granted);
}

void AudioSession::setRouteForTesting(std::vector<std::string> outputs) {
    std::lock_guard lk(m_);
    route_ = std::move(outputs);
}

void AudioSession::setRecordPermissionForTesting(RecordPermission p) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard lk(m_);
        permission_ = p;
        // Going back to Undetermined decides nothing, so replies already waiting stay in the list.
        if (p == RecordPermission::Undetermined) return;
        // The swap empties the list under the lock, so each waiting reply is handed out once even
        // if two decisions come together.
        waiting.swap(waiting_);
    }
    answer(std::move(waiting), p == RecordPermission::Granted);
}

void AudioSession::setCanRequestRecordPermissionForTesting(bool can) {
    std::lock_guard lk(m_);
    canRequest_ = can;
}

void AudioSession::failNextChangeForTesting() {
    std::lock_guard lk(m_);
    failNext_ = true;
}

int AudioSession::deactivationsNotifyingOthers() const {
    std::lock_guard lk(m_);
    return notifyOthers_;
}

int AudioSession::permissionRequests() const {
    std::lock_guard lk(m_);
    return requests_;
}

}  // namespace sys
