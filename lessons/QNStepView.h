#pragma once
// One lesson on the course path: the lesson's class card (number, title,
// description; a disabled card while the lesson is locked) on alternating
// sides, and beside it the path piece that leads down to the previous
// lesson, filled in five stages as that lesson's stars near its goal. When
// the learner sets off, the piece fills, the card lights up, and then the
// caller's block runs.
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNStepView : public ui::View {
public:
    static constexpr ui::CGFloat kStepHeight = 148;

    // index counts from 0 (lesson 1); progress 0 (grey) or 1 to 5.
    static std::shared_ptr<QNStepView> create(const std::string& firstTitle, const std::string& secondTitle,
                                              int index, bool locked, int progress);

    // The path piece's picture of a side (pathImgView tag 1: right, 0: left)
    // at a progress: "path_current_<side>_<k>", or the grey one at 0.
    static std::string pathImageName(bool right, int progress);
    // Shows a path piece's picture at a progress.
    static void applyPathProgress(ui::ImageView& piece, bool right, int progress);

    // Keeps the block and plays the unlock: the piece fills over 2 s, after
    // 2.5 s the card turns into the lesson's own, and the block runs 3 s
    // after that, once.
    void stepPathFinished(std::function<void()> block);
    // Second stage of the unlock, started by the timer.
    void runPathBlock();

    std::shared_ptr<ui::ImageView> stepBg;
    std::shared_ptr<ui::ImageView> pathImgView;
    std::shared_ptr<ui::Label> numberLabel, titleLabel, descLabel;

private:
    void build(const std::string& firstTitle, const std::string& secondTitle, int index, bool locked, int progress);

    std::function<void()> finished_;
    std::shared_ptr<sys::Timer> timer_;
};
