#pragma once
// The card the course path shows for a lesson that does not open at once:
// it greets the learner to the lesson (number, name, description), shows
// five newly joined classmates, and then either offers to enter and to
// share the lesson (enter mode) or tells how many stars the previous lesson
// still lacks (lack mode). Made once per course path screen and reused.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/XLabel.h"
#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNLessonPopoverWindow : public XPopoverView {
public:
    static constexpr int kPortraitCount = 5;
    static constexpr int kPortraitPictures = 17;

    static std::shared_ptr<QNLessonPopoverWindow> create() { return XPopoverView::create<QNLessonPopoverWindow>(); }

    std::shared_ptr<ui::View> view() override;

    void setLessonName(const std::string& name);
    void setDesc(const std::string& desc);
    void setLessonIndex(const std::string& index);
    void setCanEnter(bool canEnter);
    // "你还差<n>" and the star; none clears the text.
    void setLackNum(const std::optional<std::string>& lack);
    // "你还需要从<from>\n获得<lack>" and the star; the lesson's own title is not shown.
    void setLackNumFromTo(const std::string& lack, const std::string& from, const std::string& to);
    void setComplete(std::function<void()> block) { complete_ = std::move(block); }
    // Showing lays a fresh row of classmates.
    void setHidden(bool hidden) override;

    void hide();
    void enterButtonClicked();
    // Hides the popover and shares the lesson (LessonsHooks::shareLesson).
    void shareButtonClicked();

    const std::string& lessonName() const { return lessonName_; }
    const std::string& desc() const { return desc_; }
    const std::string& lessonIndex() const { return lessonIndex_; }
    const std::string& lackNum() const { return lackNum_; }
    bool canEnter() const { return canEnter_; }

    std::shared_ptr<ui::Label> welcomeLabel, descLabel, indexLabel, nameLable, matesLabel, waitLabel;
    std::shared_ptr<XLabel> lackLabel;
    std::shared_ptr<ui::Button> enterButton, shareButton, closeButton;
    std::shared_ptr<ui::ImageView> fireworksView, circleBgImageView, ribbonImageView;
    std::vector<std::shared_ptr<ui::ImageView>> portraitViews;

private:
    void applyMode();
    void renewWelcome();
    void layPortraits();
    void showLack(const std::string& text, ui::CGFloat bottomMargin);

    std::string lessonName_, desc_, lessonIndex_, lackNum_;
    bool canEnter_ = false;
    std::function<void()> complete_;
};
