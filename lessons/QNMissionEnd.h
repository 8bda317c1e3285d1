#pragma once
// The end of a mission, the same for card missions and pronunciation drills:
// the better of the old and new stars is stored, the next lesson unlocks
// when the lesson holds enough stars, the popover that fits is shown (lesson
// unlocked, passed, failed, level achieved), the next mission is offered, and
// the learner's progress is exchanged with the app server in the background.
// The screen that owns it gives what only it knows: how to close itself, how
// to play the mission again and how to record a level passed or failed.
// The badge of a level achieved comes from the app
// (LessonsHooks::achievementPopover).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/XPopoverView.h"
#include "lessons/JWDataManager.h"
#include "lessons/JWProgressExchange.h"

class QNMissionEnd : public std::enable_shared_from_this<QNMissionEnd> {
public:
    struct Hooks {
        std::function<void()> close;
        std::function<void()> replay;
        std::function<void(const std::string& missionId)> levelFinished;
        std::function<void(const std::string& missionId)> levelFailed;
        // Whether the end of the badge popover closes the screen too.
        bool badgeEndCloses = false;
    };
    static std::shared_ptr<QNMissionEnd> create(std::string missionId, std::shared_ptr<JWDataManager> dataManager,
                                                Hooks hooks);

    // Stars 0 to 3 from a mean credit: below 1 → 0, below 1.5 → 1, below 2.5 → 2, else 3.
    static int starsForMean(double mean);

    // What the end says when the stars could not be stored: nothing claims
    // them (no pass, badge or lesson unlocked); the button closes the screen.
    static constexpr const char* kNotSavedTitle = "保存失败";
    static constexpr const char* kNotSavedText = "这次的星星没能保存下来，请稍后再闯一次。";
    static constexpr const char* kNotSavedButton = "我知道了";

    // Stores the better of the stored and the new stars in the screen's
    // store (the one the end was made with, read and written alike) and
    // keeps the stored ones as lastScore.
    void saveStars(int stars);
    // Whether saveStars stored them.
    bool starsSaved() const { return starsSaved_; }
    void allMissionComplete(int stars);
    std::optional<std::string> unlockNewLesson();
    void processSuccessOrFail(int stars);
    void nextMission();
    // Exchanges progress with the app server; done (tests) hears the outcome.
    void updateUserMissionScore(std::function<void(JWProgressExchange::Outcome)> done = {});

    int32_t lastScore() const { return lastScore_; }
    const std::shared_ptr<XPopoverView>& endPopover() const { return endPopover_; }
    void clearEndPopover() { endPopover_.reset(); }
    // Observes every exchange a mission end starts (tests).
    static void setUploadObserverForTesting(std::function<void(JWProgressExchange::Outcome)> observer);

private:
    QNMissionEnd(std::string missionId, std::shared_ptr<JWDataManager> dataManager, Hooks hooks);
    void showEndPopover(std::shared_ptr<XPopoverView> popover);
    void close();

    std::string missionId_;
    std::shared_ptr<JWDataManager> dataManager_;
    Hooks hooks_;
    int32_t lastScore_ = 0;
    bool starsSaved_ = true;
    std::shared_ptr<XPopoverView> endPopover_;
};
