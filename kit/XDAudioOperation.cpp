#include "kit/XDAudioOperation.h"

#include "platform/sys/MainLoop.h"

namespace {
// How often a playing operation checks that its player has not gone quiet
// without reporting its end.
constexpr double kWatchSeconds = 1.0;
std::atomic<unsigned long> watchCounter{0};
}  // namespace

std::shared_ptr<XDAudioOperation> XDAudioOperation::create(std::string audioPath) {
    return std::shared_ptr<XDAudioOperation>(new XDAudioOperation(std::move(audioPath)));
}

void XDAudioOperation::setCompletionBlock(std::function<void()> fn) { completion_ = std::move(fn); }

XThread& XDAudioOperation::sharedThread() {
    // Never destroyed: joining it at exit would wait on a player, and its
    // work may still reach the app's statics.
    static auto& thread = *new XThread();
    return thread;
}

std::shared_ptr<sys::AudioPlayer> XDAudioOperation::player() const {
    if (audioPath.empty()) return nullptr;
    return sys::AudioPlayer::create(audioPath);
}

void XDAudioOperation::cancel() {
    cancelRequested_ = true;
    auto self = shared_from_this();
    sharedThread().perform([self] { self->cancelOnAudioThread(); });
}

void XDAudioOperation::cancelOnAudioThread() {
    if (player_) player_->stop();
    canceled_ = true;
    finished_ = true;
}

void XDAudioOperation::runCompletion() {
    if (!watchKey_.empty()) sys::MainLoop::shared().cancel(watchKey_);
    auto fn = std::move(completion_);
    completion_ = nullptr;
    if (fn) fn();
}

void XDAudioOperation::runOnAudioThread() {
    // Cancelled while it waited: no start block, no sound, one completion.
    if (!isCancelled()) mainOnAudioThread();
    finished_ = true;
    runCompletion();
    player_.reset();
}

void XDAudioOperation::mainOnAudioThread() {
    if (startBlock) sys::postSync(startBlock);
    player_ = player();
    if (!player_) return;
    std::weak_ptr<XDAudioOperation> weak = weak_from_this();
    player_->setFinishHandler([weak](bool successfully) {
        auto self = weak.lock();
        if (!self) return;
        sharedThread().perform([self, successfully] {
            if (self->canceled_ || !self->player_) return;
            if (auto d = self->delegate.lock()) d->audioPlayerDidFinishPlaying(*self->player_, successfully);
            self->finish();
        });
    });
    // A refused start ends the operation as if the file had played.
    if (!player_->play()) return;
    watchKey_ = "XDAudioOperation.watch." + std::to_string(++watchCounter);
    watch();
    if (canceled_) return;
    while (!finished_) {
        sharedThread().runOnce();
        if (canceled_) break;
    }
}

// A player that stops without reporting its end (a decoding error halfway)
// would keep the queue forever; such a player ends the operation at the next
// check, reported through the completion like a file played to its end.
void XDAudioOperation::watch() {
    std::weak_ptr<XDAudioOperation> weak = weak_from_this();
    sys::MainLoop::shared().postAfter(
        sys::seconds(kWatchSeconds),
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            sharedThread().perform([self] {
                if (self->finished_ || !self->player_) return;
                if (self->player_->isPlaying()) {
                    self->watch();
                } else {
                    self->finish();
                }
            });
        },
        watchKey_);
}
