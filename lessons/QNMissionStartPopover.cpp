/*
 * Fills the card shown before a mission starts. view() creates the labels empty, and the setters
 * then give each its content and position, so they need the card built first but can run in any
 * order among themselves. Positions are worked out once in each setter, from the ribbon, the
 * button and the card's width.
 */
#include "lessons/QNMissionStartPopover.h"

#include <algorithm>
#include <cstdio>

#include "kit/ImageHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "lessons/LessonAnalytics.h"

std::shared_ptr<ui::Image> QNMissionStartPopover::buttonBackgroundImage(bool highlighted) const {
    return stretchableImageByCenter(*ui::Image::imageNamed(highlighted ? "btn_blue_pressed" : "btn_blue"));
}

std::shared_ptr<XLabel> QNMissionStartPopover::makeStarLabel() {
    auto label = XLabel::create();
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

// When buildCard returns false the labels already held are kept. predictLabel stays blank until
// setMissionID meets a "normal" mission.
std::shared_ptr<ui::View> QNMissionStartPopover::view() {
    if (!buildCard()) return content_;
    indexLabel = std::make_shared<ui::Label>();
    indexLabel->setFont(ui::Font::boldSystemFont(25));
    indexLabel->setTextColor(ui::Color::white());
    indexLabel->setTextAlignment(ui::TextAlignment::Center);
    indexLabel->setBackgroundColor(ui::Color::clear());
    starLabel = makeStarLabel();
    predictLabel = XLabel::create();
    predictLabel->setFont(XSystemFont(12));
    predictLabel->setTextColor(ui::Color::black());
    predictLabel->setBackgroundColor(ui::Color::clear());
    // The list's type is spelled out because the labels are of two classes, from which a plain
    // braced list could not deduce one.
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{indexLabel, starLabel, predictLabel})
        content_->addSubview(v);
    lessonLog("MissionStartView");
    return content_;
}

void QNMissionStartPopover::setIndex(const std::string& index) {
    index_ = index;
    indexLabel->setText(index);
    // Sized before it is centred, since the centre is set from the label's new width.
    indexLabel->sizeToFit();
    setCenterX(*indexLabel, width(*content_) / 2);
    setTop(*indexLabel, top(*ribbonView) + 12);
}

// More than 3 stars count as 3, and 0 or fewer leave all three grey.
void QNMissionStartPopover::setStarNum(int64_t stars) {
    starNum_ = std::min<int64_t>(stars, 3);
    // The kit's label keeps images inserted at one index in insertion order
    // and keeps them across text changes: a fresh label takes positions 1 to 3.
    auto fresh = makeStarLabel();
    // The new label goes in above the old one before that is removed, so it takes the same place
    // in the stacking order.
    content_->insertSubviewAbove(fresh, starLabel);
    starLabel->removeFromSuperview();
    starLabel = fresh;
    starLabel->setText(" ");
    // The single space set as text makes index 1 the place right after it. With 2 stars, positions
    // 1 and 2 are yellow and 3 is grey.
    for (int64_t p = 1; p <= 3; ++p)
        starLabel->insertImage(ui::Image::imageNamed(p > starNum_ ? "start_begin_gray" : "start_begin_yellow"), 1,
                               ui::EdgeInsets{0, 1, 0, 1});
    starLabel->sizeToFit();
    setCenterX(*starLabel, width(*content_) / 2);
    setTop(*starLabel, top(*ribbonView) + 44);
}

// The id is stored before the type check, so missions of other types keep it too; they just get no
// count line.
void QNMissionStartPopover::setMissionID(const std::string& id) {
    missionID_ = id;
    if (JWDataManager::sharedInstance()->getItemByID(id).levelType != "normal") return;
    const MissionCardCount n = countMissionCards(id);
    // 12 questions and 3 knowledge points give "本关有12题，3个知识点"; without knowledge points the second
    // half is dropped. Even two ten-digit counts stay under 60 bytes in UTF-8, well within the
    // buffer.
    char text[128];
    if (n.knowledgePoints > 0)
        std::snprintf(text, sizeof text, "本关有%d题，%d个知识点", n.questions, n.knowledgePoints);
    else
        std::snprintf(text, sizeof text, "本关有%d题", n.questions);
    predictLabel->setText(text);
    predictLabel->sizeToFit();
    setCenterX(*predictLabel, width(*content_) / 2);
    // Anchored by its bottom edge, 5 points above the button, so the text's height does not push
    // it into the button.
    setBottom(*predictLabel, top(*button) - 5);
}

// Logged first, so the entry comes before anything the base's handling of the tap sets off.
void QNMissionStartPopover::btnAction() {
    lessonLog("MissionBegin");
    QNMissonPopoverBase::btnAction();
}

void QNMissionStartPopover::closeButtonAction() {
    QNMissonPopoverBase::closeButtonAction();
    lessonLog("MissionNotBegin");
}
