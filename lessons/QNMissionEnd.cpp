/*
 * Turns the stars of a finished mission into stored progress and the popover the learner sees
 * next. saveStars has to run before allMissionComplete, because lastScore_ and starsSaved_, which
 * it sets, decide about the unlock, the not-saved notice and the badge. allMissionComplete shows
 * the unlock popover or goes on to processSuccessOrFail, which picks one end popover. The
 * callbacks of those popovers hold this object weakly and do nothing once it is gone.
 * updateUserMissionScore stands apart: no other method here starts the exchange.
 */
#include "lessons/QNMissionEnd.h"

#include <algorithm>
#include <cstdlib>

#include "lessons/LessonsHooks.h"
#include "lessons/QNCardNoticePopover.h"
#include "lessons/QNLessonUnlockPopover.h"
#include "lessons/QNLevelsViewController.h"
#include "lessons/QNMissionFailPopover.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNMissionSuccessPopover.h"
#include "lessons/LevelBadgeTexts.h"
#include "lessons/QNPassView.h"
#include "lessons/QNUpdateManager.h"

namespace {

// Without a '-' find returns npos and the whole id comes back; "12-3-4" gives "12".
std::string firstPart(const std::string& id) { return id.substr(0, id.find('-')); }

// Made on first use and never freed, so it stays usable while other statics are being destroyed at
// exit.
std::function<void(JWProgressExchange::Outcome)>& uploadObserver() {
    static auto& observer = *new std::function<void(JWProgressExchange::Outcome)>;
    return observer;
}

std::shared_ptr<XPopoverView> levelAchievedNotice(const std::string& lessonId, const std::string& levelId,
                                                  std::function<void()> complete) {
    if (auto badge = lessonsHooks().achievementPopover) return badge(lessonId, levelId, std::move(complete));
    return QNCardNoticePopover::create(levelbadge::kCongratulation, levelbadge::kEarned, levelbadge::kClaim);
}

}  // namespace

// The private constructor rules out make_shared. The object must be owned by a shared_ptr, or
// weak_from_this would hand the popovers an empty reference.
std::shared_ptr<QNMissionEnd> QNMissionEnd::create(std::string missionId, std::shared_ptr<JWDataManager> dataManager,
                                                   Hooks hooks) {
    return std::shared_ptr<QNMissionEnd>(new QNMissionEnd(std::move(missionId), std::move(dataManager), std::move(hooks)));
}

QNMissionEnd::QNMissionEnd(std::string missionId, std::shared_ptr<JWDataManager> dataManager, Hooks hooks)
    : missionId_(std::move(missionId)), dataManager_(std::move(dataManager)), hooks_(std::move(hooks)) {}

int QNMissionEnd::starsForMean(double mean) {
    if (mean < 1.0) return 0;
    if (mean < 1.5) return 1;
    if (mean < 2.5) return 2;
    return 3;
}

// The old score is read before the write: processSuccessOrFail takes a lastScore_ below 1 as a
// first pass, which the new score would hide. With 2 stored and 1 earned, 2 is written again and
// lastScore_ is 2.
void QNMissionEnd::saveStars(int stars) {
    lastScore_ = static_cast<int32_t>(dataManager_->getItemByID(missionId_).score);
    starsSaved_ = dataManager_->saveMissionScore(missionId_, std::max(lastScore_, stars));
}

void QNMissionEnd::close() {
    if (hooks_.close) hooks_.close();
}

// Only answers whether a lesson may open; allMissionComplete does the unlocking. The goal is the
// current lesson row's dependOn read as a number: with "40" a total of 39 gives none, and 40 gives
// the next lesson as long as that row's lockStatus is 0. An empty dependOn counts as a goal of 0.
std::optional<std::string> QNMissionEnd::unlockNewLesson() {
    const std::string lesson = firstPart(missionId_);
    const auto next = dataManager_->nextLessonID(lesson);
    if (!next) return std::nullopt;
    const auto current = dataManager_->getItemByID(JWMissionId::lessonRowId(lesson));
    const int64_t needed = std::atoll(current.dependOn.c_str());
    const int64_t held = dataManager_->getTotalScoreByLesson(std::atoll(lesson.c_str()));
    const auto nextRow = dataManager_->getItemByID(*next);
    if (held >= needed && nextRow.lockStatus == 0) return next;
    return std::nullopt;
}

// A null popover, should the badge hook return one, just leaves endPopover_ empty.
void QNMissionEnd::showEndPopover(std::shared_ptr<XPopoverView> popover) {
    endPopover_ = std::move(popover);
    if (endPopover_) endPopover_->setHidden(false);
}

void QNMissionEnd::allMissionComplete(int stars) {
    // No lesson opens on stars the store does not hold.
    const auto next = starsSaved_ ? unlockNewLesson() : std::nullopt;
    if (!next) return processSuccessOrFail(stars);
    // Unlocked before the popover asks, so declining to enter does not undo it; declining goes on
    // to the normal result of the mission.
    dataManager_->unlockLesson(*next);
    const std::string lesson = firstPart(missionId_);
    const std::string newName = dataManager_->getItemByID(*next).titleChs;
    const std::string oldName = dataManager_->getItemByID(JWMissionId::lessonRowId(lesson)).titleChs;
    std::weak_ptr<QNMissionEnd> weak = weak_from_this();
    const std::string nextLesson = firstPart(*next);
    auto unlocked = QNLessonUnlockPopover::create();
    unlocked->setNextLessonName(newName);
    unlocked->setCurrentLessonName(oldName);
    unlocked->complete = [weak, stars, nextLesson](bool enter) {
        auto s = weak.lock();
        if (!s) return;
        if (!enter) return s->processSuccessOrFail(stars);
        QNLevelsViewController::openLessonHome(nextLesson);
    };
    showEndPopover(unlocked);
}

// Judges this run's stars, not the better stored ones: a run with 0 on a mission that already
// holds 3 still shows the failure.
void QNMissionEnd::processSuccessOrFail(int stars) {
    std::weak_ptr<QNMissionEnd> weak = weak_from_this();
    auto closer = [weak] {
        if (auto s = weak.lock()) s->close();
    };
    if (stars <= 0) {
        if (hooks_.levelFailed) hooks_.levelFailed(missionId_);
        auto failed = QNMissionFailPopover::create();
        failed->close = closer;
        failed->complete = [weak] {
            auto s = weak.lock();
            if (s && s->hooks_.replay) s->hooks_.replay();
        };
        showEndPopover(failed);
        return;
    }
    if (hooks_.levelFinished) hooks_.levelFinished(missionId_);
    if (!starsSaved_) {
        auto notSaved = QNCardNoticePopover::create(kNotSavedTitle, kNotSavedText, kNotSavedButton);
        notSaved->complete = closer;
        notSaved->close = closer;
        showEndPopover(notSaved);
        return;
    }
    // A following id counts only if the store has a row for it; otherwise the success popover
    // offers no next mission. With no following id at all, a first pass earns the level notice,
    // while a repeat gets the plain success popover.
    bool hasNext = false;
    if (const auto next = dataManager_->nextMissionID(missionId_)) {
        hasNext = dataManager_->isExistMissionWithId(*next);
    } else if (lastScore_ < 1) {
        // An id that does not parse gives empty lesson and level ids, and the notice is still
        // shown.
        const auto id = JWMissionId::parse(missionId_);
        auto achieve = levelAchievedNotice(id ? id->parts[0] : "", id ? id->parts[1] : "",
                                           hooks_.badgeEndCloses ? std::function<void()>(closer) : nullptr);
        // Claiming the kit's stand-in leaves the mission.
        if (auto notice = std::dynamic_pointer_cast<QNMissonPopoverBase>(achieve)) notice->complete = closer;
        showEndPopover(achieve);
        return;
    }
    auto success = QNMissionSuccessPopover::create();
    success->setMissionID(missionId_);
    success->setStarNum(stars);
    success->setHasNext(hasNext);
    success->complete = [weak, hasNext] {
        auto s = weak.lock();
        if (!s) return;
        if (hasNext)
            s->nextMission();
        else
            s->close();
    };
    success->close = closer;
    showEndPopover(success);
}

void QNMissionEnd::nextMission() {
    const auto next = dataManager_->nextMissionID(missionId_);
    if (!next) return close();
    auto db = JWDataManager::sharedInstance();
    const auto row = db->getItemByID(*next);
    // Everything needed further down is in locals by now, since closing may drop the last
    // reference to this object; no member is touched after this call.
    close();
    auto start = QNMissionStartPopover::create();
    start->setMissionID(*next);
    start->setIndex(std::to_string(db->getIndexOfMission(*next)));
    start->setTitle(row.titleChs);
    start->setStarNum(row.score);
    // The finished mission has already been closed, so declining has nothing left to do.
    start->close = [] {};
    const std::string id = *next;
    start->complete = [id] {
        auto store = JWDataManager::sharedInstance();
        QNPassView::openMission(id, *store);
    };
    start->setHidden(false);
}

void QNMissionEnd::setUploadObserverForTesting(std::function<void(JWProgressExchange::Outcome)> observer) {
    uploadObserver() = std::move(observer);
}

// The callback holds copies of done and observer but not this object, so the exchange can outlast
// the mission end. An observer set later does not reach an exchange already started.
void QNMissionEnd::updateUserMissionScore(std::function<void(JWProgressExchange::Outcome)> done) {
    auto observer = uploadObserver();
    JWProgressExchange::run(dataManager_, QNUpdateManager::progressServer(),
                            [done, observer](JWProgressExchange::Outcome outcome) {
                                if (done) done(outcome);
                                if (observer) observer(outcome);
                            });
}
