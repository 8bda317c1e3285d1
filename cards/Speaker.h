#pragma once
// An invisible button that plays one audio file through the shared audio
// queue and reports start and end through two blocks. The cards create it
// off screen and use it only as a player.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/XDAudioOperation.h"
#include "platform/ui/Button.h"

class SpeakerDelegate {
public:
    virtual ~SpeakerDelegate() = default;
    virtual void startPlay() {}
    virtual void stopPlay() {}
};

class Speaker : public ui::Button {
public:
    // Application-defined control events sent when a file starts and ends.
    static constexpr unsigned kEventDidStartPlay = 0x4000000;
    static constexpr unsigned kEventDidEndPlay = 0x8000000;

    using Block = std::function<void()>;
    static std::shared_ptr<Speaker> create(const ui::Rect& frame, Block start, Block end);

    const std::string& path() const { return path_; }
    // Replaces the path only when the new one differs.
    void setPath(const std::string& path);
    bool playing() const { return playing_; }
    std::weak_ptr<SpeakerDelegate> delegate;

    // Plays the path's file when it exists.
    void play();
    // setPath, play, then the start block (even when nothing plays).
    void playPath(const std::string& path);
    // Stops a play in progress and runs the end block.
    void stop();
    // The end of a play (main thread).
    void audioPlayerDidEndPlay();

    std::shared_ptr<XDAudioOperation> audioOperation() const { return audioOperation_.lock(); }

private:
    Speaker(const ui::Rect& frame, Block start, Block end);
    std::string path_;
    bool playing_ = false;
    // Each play and stop starts a new one, so the end of a play that was
    // stopped or replaced is not reported twice.
    uint64_t playSerial_ = 0;
    std::weak_ptr<XDAudioOperation> audioOperation_;
    Block didStart_;
    Block didEnd_;
};
