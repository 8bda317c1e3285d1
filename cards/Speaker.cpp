/*
 * Plays one file through the shared audio queue and reports its end on the main thread. A play
 * takes a number from playSerial_, and its completion, posted from the audio thread, counts only
 * while that number is current. Stopping or finishing raises the number, so a late completion
 * finds itself out of date.
 */
#include "cards/Speaker.h"

#include "kit/XAudioManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/MainLoop.h"

std::shared_ptr<Speaker> Speaker::create(const ui::Rect& frame, Block start, Block end) {
    auto speaker = std::shared_ptr<Speaker>(new Speaker(frame, std::move(start), std::move(end)));
    std::weak_ptr<Speaker> weak = speaker;
    // The button keeps this handler, so a strong pointer here would keep the button alive for
    // good.
    speaker->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->play();
    });
    return speaker;
}

Speaker::Speaker(const ui::Rect& frame, Block start, Block end)
    : didStart_(std::move(start)), didEnd_(std::move(end)) {
    setFrame(frame);
}

void Speaker::setPath(const std::string& path) {
    if (path != path_) path_ = path;
}

void Speaker::play() {
    playing_ = true;
    if (path_.empty() || !sys::fileExists(path_)) return;
    // Play-and-record would send the sound to the receiver: the loudspeaker
    // it is.
    auto& session = sys::AudioSession::shared();
    session.setCategory(sys::AudioCategory::kPlayAndRecord);
    session.setActive(true);
    session.overrideOutputToSpeaker(true);
    const uint64_t serial = ++playSerial_;
    std::weak_ptr<Speaker> weak = std::static_pointer_cast<Speaker>(shared_from_this());
    // The completion comes on the audio thread; the end is handled on main.
    audioOperation_ = XAudioManager::enqueueAudioCompleteDelegate(
        path_,
        [weak, serial] {
            sys::post([weak, serial] {
                auto self = weak.lock();
                // If play takes serial 1 and stop raises it to 2, the completion of 1 is dropped,
                // because stop has already run the end block.
                if (self && self->playSerial_ == serial) self->audioPlayerDidEndPlay();
            });
        },
        nullptr);
    sendActionsForControlEvents(kEventDidStartPlay);
}

void Speaker::playPath(const std::string& path) {
    setPath(path);
    play();
    if (didStart_) didStart_();
}

void Speaker::stop() {
    if (!playing_) return;
    ++playSerial_;
    if (auto op = audioOperation_.lock()) op->cancel();
    audioOperation_.reset();
    playing_ = false;
    if (didEnd_) didEnd_();
}

void Speaker::audioPlayerDidEndPlay() {
    ++playSerial_;
    sendActionsForControlEvents(kEventDidEndPlay);
    // Cleared before the end block, so that the block may start another play.
    playing_ = false;
    if (didEnd_) didEnd_();
}
