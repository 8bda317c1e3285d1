#pragma once
// Shown when a mission is passed: "过关", the stars earned, the knowledge
// points gained and a button on to the next mission (or to finish). While it
// is shown, five ribbons fall over the screen every half second.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/XLabel.h"
#include "lessons/QNMissonPopoverBase.h"
#include "platform/sys/Timer.h"

class QNMissionSuccessPopover : public QNMissonPopoverBase {
public:
    static std::shared_ptr<QNMissionSuccessPopover> create();
    ~QNMissionSuccessPopover() override;

    std::shared_ptr<ui::View> view() override;
    std::string buttonTitle() const override { return hasNext_ ? "下一关" : "完成"; }

    int32_t starNum() const { return starNum_; }
    void setStarNum(int32_t stars);
    int32_t hasNext() const { return hasNext_; }
    void setHasNext(int32_t hasNext);
    const std::string& missionID() const { return missionID_; }
    // Stores the id; for a "normal" mission tells how many knowledge points
    // its cards held.
    void setMissionID(const std::string& id);
    void setHidden(bool hidden) override;
    void timerAction();
    void btnAction() override;
    void closeButtonAction() override;
    const std::shared_ptr<sys::Timer>& timer() const { return timer_; }

    std::shared_ptr<XLabel> starLabel, infoLabel;

private:
    void timerAction_();
    int32_t starNum_ = 0;
    int32_t hasNext_ = 0;
    std::string missionID_;
    std::shared_ptr<sys::Timer> timer_;
};
