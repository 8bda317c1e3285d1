#pragma once
// Shown before a mission starts: its number on the ribbon, its stars so far
// and a start button.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/XLabel.h"
#include "lessons/QNMissonPopoverBase.h"

class QNMissionStartPopover : public QNMissonPopoverBase {
public:
    static std::shared_ptr<QNMissionStartPopover> create() { return XPopoverView::create<QNMissionStartPopover>(); }

    std::shared_ptr<ui::View> view() override;
    std::string buttonTitle() const override { return "开始"; }
    std::shared_ptr<ui::Image> buttonBackgroundImage(bool highlighted) const override;

    const std::string& index() const { return index_; }
    void setIndex(const std::string& index);
    int64_t starNum() const { return starNum_; }
    void setStarNum(int64_t stars);
    const std::string& missionID() const { return missionID_; }
    // Stores the id; for a "normal" mission shows how many questions and
    // knowledge points its cards hold.
    void setMissionID(const std::string& id);
    void btnAction() override;
    void closeButtonAction() override;

    std::shared_ptr<ui::Label> indexLabel;
    std::shared_ptr<XLabel> starLabel, predictLabel;

private:
    static std::shared_ptr<XLabel> makeStarLabel();
    std::string index_;
    int64_t starNum_ = 0;
    std::string missionID_;
};
