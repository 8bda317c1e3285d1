/*
 * Builds a scrolling course path, the last lesson at the top and the first at the bottom, in one
 * of two modes set by firstStep before the view loads. In first-step mode the path is drawn closed
 * and scrolls itself to the bottom, and gotoCourse then runs from the start button or a timer. In
 * the other mode the steps take taps, and gotoCourseWithPop opens the lesson or fills the one
 * shared popover. Tags tie steps to rows: kStepTagBase + n stands for row n - 1. Handlers hold the
 * controller weakly, since it owns the objects that keep them.
 */
#include "lessons/QNAdvanceViewController.h"

#include <algorithm>
#include <cmath>

#include "kit/Palette.h"
#include "kit/StringUtils.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "kit/XNavigator.h"
#include "lessons/JWValue.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/LessonPopoverParts.h"
#include "lessons/QNLessonInfoItem.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Gesture.h"

namespace {
// The sign is 56 high and the path begins at 70, which leaves 14 points between them.
constexpr ui::CGFloat kSignWidth = 176, kSignHeight = 56, kPathTop = 70, kPathGap = 16;
}  // namespace

QNAdvanceViewController::QNAdvanceViewController()
    : dataManager(std::make_shared<JWDataManager>()),
      lessonPopover(QNLessonPopoverWindow::create()) {
    setTitle(kTitle);
}

// Only the exact text "1" selects first-step mode; any other argument, an empty one included,
// gives the path with taps. The choice must be made before viewDidLoad, which builds different
// views for each mode.
void QNAdvanceViewController::initWith(const std::string&, const std::string& argument) {
    initWithFirst(argument == "1");
}

void QNAdvanceViewController::initWithFirst(bool first) {
    firstStep = first;
}

int QNAdvanceViewController::calculateStepProgressWithCurrentScore(int64_t score, int64_t goal) {
    // A goal of 0 cannot be divided by, so any score counts as full progress and none as the
    // lowest. Otherwise the ratio is counted in fifths: 30 of 100 gives 1.5 and rounds to 2, while
    // 0 of 100 gives 0 and is raised to 1. The result is thus never 0, which generateStepImg keeps
    // for a path with no open lesson behind it.
    if (goal == 0) return score > 0 ? 5 : 1;
    // In single precision, rounded with halves away from zero; held within 1
    // to 5 while still a float, so no score or goal overflows on the way.
    const float k = std::round(static_cast<float>(score) / static_cast<float>(goal) * 5.0f);
    return static_cast<int>(std::clamp(k, 1.0f, 5.0f));
}

// Score and goal are both asked of the data manager by the row's id, not taken from the row
// itself.
int QNAdvanceViewController::progressOfLesson(const nlohmann::json& row) {
    const std::string id = sys::textField(row, "id").value_or("");
    return calculateStepProgressWithCurrentScore(dataManager->getLessonScore(id), dataManager->getLessonDependOn(id));
}

void QNAdvanceViewController::viewDidLoad() {
    if (!firstStep) {
        closeButton = ui::Button::create(ui::ButtonType::Custom);
        closeButton->setFrame(ui::Rect(0, 8, 48, 48));
        closeButton->setImage(ui::Image::imageNamed("pron_close.png"));
        closeButton->setImage(ui::Image::imageNamed("pron_close_pressed.png"), ui::StateHighlighted);
        // The controller owns the button and the button owns this handler, so a strong reference
        // here would keep both alive for good.
        std::weak_ptr<QNAdvanceViewController> weak =
            std::static_pointer_cast<QNAdvanceViewController>(shared_from_this());
        closeButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto s = weak.lock()) s->closeSelf();
        });
        xNavigationItem()->rightBarButtonItem = ui::BarButtonItem::withCustomView(closeButton);
    }
    QNViewController::viewDidLoad();
    auto v = view();
    v->setBackgroundColor(XColorWithHex(0xF4F4F4));
    winsize = v->bounds().size;
    // Half the height makes the automatic scroll set out from the first screenful: at 568 points
    // the step is 284, and a rectangle 284 high starting there ends at 568, the lower edge of the
    // screen.
    autoScrollStep = static_cast<int>(winsize.height / 2);
    const ui::CGFloat W = winsize.width;
    if (qnNavigationBar) {
        // The bar shows what its item holds: the title and the close button.
        titleLabel = std::make_shared<ui::Label>(ui::Rect(68, 8, W - 136, 48));
        titleLabel->setBackgroundColor(ui::Color::clear());
        titleLabel->setTextAlignment(ui::TextAlignment::Center);
        titleLabel->setFont(XSystemFont(18));
        titleLabel->setTextColor(XColorWithHex(palette::kDarkText));
        titleLabel->setText(kTitle);
        qnNavigationBar->addSubview(titleLabel);
        xNavigationItem()->titleView = titleLabel;
        closeButton->setFrame(ui::Rect(W - 68, 8, 48, 48));
        qnNavigationBar->addSubview(closeButton);
    }

    if (firstStep) {
        mainScrollView = std::make_shared<ui::ScrollView>(v->bounds());
        // The start button lies inside this scroll view, so neither it nor a drag responds until
        // autoScroll reaches the end and turns interaction on again.
        mainScrollView->setUserInteractionEnabled(false);
        startBtn = ui::Button::create(ui::ButtonType::Custom);
        startBtn->setFrame(ui::Rect((W - 180) / 2, 0, 180, 56));
        startBtn->setBackgroundImage(ui::Image::imageNamed("start_normal.png"));
        startBtn->titleLabel()->setFont(XSystemFont(12));
        std::weak_ptr<QNAdvanceViewController> weak =
            std::static_pointer_cast<QNAdvanceViewController>(shared_from_this());
        startBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto s = weak.lock()) s->gotoCourse();
        });
    } else {
        mainScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 63, W, winsize.height - 63));
    }
    // What lies above the content shows only when pulled into view.
    mainScrollView->setClipsToBounds(true);
    mainScrollView->showsVerticalScrollIndicator = false;
    mainScrollView->showsHorizontalScrollIndicator = false;
    v->addSubview(mainScrollView);

    personSignBg = std::make_shared<ui::ImageView>(ui::Rect((W - kSignWidth) / 2, 0, kSignWidth, kSignHeight));
    personSignBg->setImage(ui::Image::imageNamed("objective.png"));
    mainScrollView->addSubview(personSignBg);
    auto trophy = std::make_shared<ui::ImageView>(ui::Image::imageNamed("trophy"));
    // Sized before it is placed, because its own height decides where it sits relative to the
    // sign's bottom edge.
    trophy->sizeToFit();
    setLeft(*trophy, right(*personSignBg) - 24);
    setBottom(*trophy, bottom(*personSignBg) - 8);
    mainScrollView->addSubview(trophy);
    personSignLabel = std::make_shared<ui::Label>(ui::Rect(7, 10, 170, 35));
    personSignLabel->setBackgroundColor(ui::Color::clear());
    personSignLabel->setTextColor(ui::Color::white());
    personSignLabel->setTextAlignment(ui::TextAlignment::Center);
    personSignLabel->setText("成为Sunfall");
    personSignBg->addSubview(personSignLabel);
    // Shows when the learner pulls past the top.
    auto column = std::make_shared<ui::View>(
        ui::Rect(left(*personSignBg), -winsize.height / 2, kSignWidth, winsize.height / 2));
    column->setBackgroundColor(XColorWithHex(palette::kPathGreen));
    // The column ends at 0, where the sign begins, so its whole height lies above the content's
    // normal range.
    mainScrollView->addSubview(column);
    firstPathImgView = std::make_shared<ui::ImageView>(ui::Rect(W - 241, kPathTop, 48, 56));
    QNStepView::applyPathProgress(*firstPathImgView, false, 0);
    mainScrollView->addSubview(firstPathImgView);
    generateStepImg();
}

// Reads the lessons and lays out their steps, then sets the content height. It needs the scroll
// view and the first path picture, and in first-step mode the start button, so viewDidLoad calls
// it last.
void QNAdvanceViewController::generateStepImg() {
    lessonsInfoArr = dataManager->getAllLessonsInfo();
    currentUnlockStep = ui::Rect();
    const auto& rows = lessonsInfoArr;
    const int n = static_cast<int>(rows.size());
    const bool lastOpen = n > 0 && QNLessonInfoItem(rows.back()).lockStatus != 0;
    // This picture lies above the topmost step, past the last lesson, so it shows that lesson's
    // own progress, or 0 while the lesson is locked.
    QNStepView::applyPathProgress(*firstPathImgView, false, lastOpen ? progressOfLesson(rows.back()) : 0);

    const ui::CGFloat firstTop = kPathTop + height(*firstPathImgView) + kPathGap;
    std::weak_ptr<QNAdvanceViewController> weak = std::static_pointer_cast<QNAdvanceViewController>(shared_from_this());
    std::shared_ptr<QNStepView> bottomStep;
    // Runs from the last lesson down to the first, so that the steps are added from top to bottom.
    // With three lessons, index 2 sits at firstTop and index 0 two step heights lower.
    for (int i = n - 1; i >= 0; --i) {
        const QNLessonInfoItem lesson(rows[i]);
        std::shared_ptr<QNStepView> step;
        if (firstStep) {
            // The whole course still ahead: every lesson closed, no stars,
            // no taps until the start has opened the first.
            step = QNStepView::create(lesson.titleChs, lesson.des, i, true, 0);
        } else {
            int k = 0;
            // A step's path shows the progress of the lesson before it. It stays at 0 when that
            // lesson is locked, and the first lesson, which has none before it, gets its path
            // hidden below.
            if (i >= 1 && QNLessonInfoItem(rows[i - 1]).lockStatus != 0) k = progressOfLesson(rows[i - 1]);
            step = QNStepView::create(lesson.titleChs, lesson.des, i, lesson.lockStatus == 0, k);
            if (i == 0) step->pathImgView->setHidden(true);
            auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
                // A tap counts once, when the finger lifts.
                if (g.state() != ui::GestureState::Ended) return;
                auto s = weak.lock();
                auto v = g.view();
                if (s && v) s->gotoCourseWithPop(v->tag());
            });
            // Lets the touches go on to the step's own views while the recognizer follows them.
            tap->cancelsTouchesInView = false;
            step->addGestureRecognizer(tap);
        }
        setTop(*step, (n - 1 - i) * QNStepView::kStepHeight + firstTop);
        // Tags count lessons from 1, so index 0 becomes kStepTagBase + 1; stepOfLesson and
        // gotoCourseWithPop rely on the same numbering.
        step->setTag(kStepTagBase + 1 + i);
        // A height of 0 means no step has been noted yet. As the loop runs from the last lesson,
        // the first match is the furthest unlocked one, and viewDidAppear scrolls to it.
        if (!firstStep && lesson.lockStatus != 0 && currentUnlockStep.size.height == 0)
            currentUnlockStep = step->frame();
        mainScrollView->addSubview(step);
        if (i == 0) bottomStep = step;
    }

    const ui::CGFloat bottomOfPath = bottomStep ? bottom(*bottomStep) : 0;
    ui::CGFloat contentHeight = bottomOfPath;
    if (firstStep) {
        // The button is offered only while getFirstStep gives 0. If the steps end at 1000, it
        // spans 1030 to 1086 and the content ends at 1146, 60 points below it.
        if (dataManager->getFirstStep() != 0) {
            contentHeight = bottomOfPath + 60;
        } else {
            setTop(*startBtn, bottomOfPath + 30);
            mainScrollView->addSubview(startBtn);
            contentHeight = bottomOfPath + 60 + height(*startBtn) + 30;
        }
    }
    mainScrollView->setContentSize(ui::Size{width(*mainScrollView), contentHeight});
}

// Searches the scroll view by tag and checks the type as well, since the sign, trophy and path
// pictures are sub-views too. Gives null before the view is loaded or when no step has that
// number, so callers have to test the result.
std::shared_ptr<QNStepView> QNAdvanceViewController::stepOfLesson(int n) const {
    if (!mainScrollView) return nullptr;
    for (const auto& v : mainScrollView->subviews())
        if (v->tag() == kStepTagBase + n)
            if (auto step = std::dynamic_pointer_cast<QNStepView>(v)) return step;
    return nullptr;
}

void QNAdvanceViewController::viewDidAppear(bool animated) {
    QNViewController::viewDidAppear(animated);
    if (!firstStep) {
        mainScrollView->scrollRectToVisible(currentUnlockStep, true);
        return;
    }
    // The screen can appear more than once; a link left from before would move the path at double
    // speed beside the new one.
    if (autoScrollLink) autoScrollLink->invalidate();
    std::weak_ptr<QNAdvanceViewController> weak = std::static_pointer_cast<QNAdvanceViewController>(shared_from_this());
    autoScrollLink = sys::DisplayLink::create([weak](sys::DisplayLink&) {
        if (auto s = weak.lock()) s->autoScroll();
    });
    autoScrollLink->addToLoop(sys::RunMode::Default);
}

void QNAdvanceViewController::autoScroll() {
    const ui::CGFloat half = mainScrollView->contentSize().height / 2;
    // The rectangle starts at the step and is as high as the step, so its lower edge lies at twice
    // the step: each tick adds 2 and moves that edge down by 4. The scroll ends once the edge
    // would reach the bottom of the content.
    if (autoScrollStep + 2 < half) {
        autoScrollStep += 2;
        mainScrollView->scrollRectToVisible(ui::Rect(0, autoScrollStep, winsize.width, autoScrollStep), false);
        return;
    }
    // The last rectangle covers the lower half of the content, so its lower edge is exactly the
    // end whatever remainder the steps of 2 left.
    mainScrollView->scrollRectToVisible(ui::Rect(0, half, winsize.width, half), false);
    if (autoScrollLink) autoScrollLink->invalidate();
    autoScrollLink.reset();
    mainScrollView->setUserInteractionEnabled(true);
    // At 1 generateStepImg has added no start button, so the course opens by itself after half a
    // second. If the screen is gone by then, the weak reference is empty and nothing opens.
    if (dataManager->getFirstStep() == 1) {
        std::weak_ptr<QNAdvanceViewController> weak =
            std::static_pointer_cast<QNAdvanceViewController>(shared_from_this());
        sys::postAfter(sys::seconds(0.5), [weak] {
            if (auto s = weak.lock()) s->gotoCourse();
        });
    }
}

void QNAdvanceViewController::gotoCourse() {
    // The button and the timer both lead here, and the step's animation takes time. The flag turns
    // further calls away until the levels screen has been asked for.
    if (gotoCourseIsClicked) return;
    gotoCourseIsClicked = true;
    // The step to animate is looked up before updateStep runs, while the lesson to open is read
    // afterwards, inside the block. Swapping these calls could animate or open a different lesson.
    auto step = stepOfLesson(static_cast<int>(dataManager->getStudyingStep()));
    dataManager->updateStep();
    std::weak_ptr<QNAdvanceViewController> weak = std::static_pointer_cast<QNAdvanceViewController>(shared_from_this());
    auto open = [weak] {
        auto s = weak.lock();
        if (!s) return;
        openURL(routes::levels(std::to_string(s->dataManager->getCurrentLesson())));
        s->gotoCourseIsClicked = false;
    };
    // With no lessons there is no step to play: open at once.
    if (step) step->stepPathFinished(open);
    else open();
}

void QNAdvanceViewController::gotoCourseWithPop(int tag) {
    const int n = tag - kStepTagBase;
    // Only the steps of this path: a tag outside it names no lesson.
    if (n < 1 || n > static_cast<int>(lessonsInfoArr.size())) return;
    const QNLessonInfoItem lesson(lessonsInfoArr[n - 1]);
    // One popover serves every lesson, so its name, text and number are replaced on each tap, and
    // both branches that show it also set the missing stars and whether the learner may enter.
    lessonPopover->setLessonName(lesson.titleChs);
    lessonPopover->setDesc(lesson.des);
    lessonPopover->setLessonIndex(std::to_string(n));
    if (lesson.lockStatus != 0) {
        // Among unlocked lessons, the current one opens directly, and one with a blank
        // courseStatus asks through the popover first.
        if (n == dataManager->getCurrentLesson()) {
            lessonLog("UnlockOpen", lesson.id);
            openLesson(n);
        } else if (trimmedString(lesson.courseStatus).empty()) {
            lessonLog("UnlockOpenJunior");
            // Clears the number that a tap on a locked lesson may have left in the popover.
            lessonPopover->setLackNum(std::nullopt);
            lessonPopover->setCanEnter(true);
            std::weak_ptr<QNAdvanceViewController> weak =
                std::static_pointer_cast<QNAdvanceViewController>(shared_from_this());
            lessonPopover->setComplete([weak, n] {
                if (auto s = weak.lock()) s->openLesson(n);
            });
            lessonPopover->setHidden(false);
        } else {
            // A lesson whose classes are not open goes home without the popover.
            lessonLog("(UnlockCloseSenior", lesson.id);
            openLesson(n);
        }
        return;
    }
    lessonLog("Unlock");
    if (n > 1) {
        const QNLessonInfoItem previous(lessonsInfoArr[n - 2]);
        const int64_t score = dataManager->getLessonScore(previous.id);
        // The stars still missing are the previous lesson's goal minus its score: a dependOn of
        // "30" and a score of 12 give 18. A goal text without digits counts as 0.
        const int64_t lack = jw::textIntValue(previous.dependOn) - score;
        lessonPopover->setLackNumFromTo(std::to_string(lack), previous.titleChs, lesson.titleChs);
    } else {
        // Lesson 1 has no lesson before it to take stars from.
        lessonPopover->setLackNum(std::nullopt);
    }
    lessonPopover->setCanEnter(false);
    lessonPopover->setHidden(false);
}

// Goes back to the levels screen before opening the route, so the lesson is not opened on top of
// this path. The pop may take this screen off the stack, and after it only n is used, no member of
// the controller.
void QNAdvanceViewController::openLesson(int64_t n) {
    popToLastLevelsViewController();
    openURL(routes::levels(std::to_string(n)));
}

void QNAdvanceViewController::popToLastLevelsViewController() {
    auto navigator = XNavigator::navigator();
    auto home = XNavigator::popToViewControllerWithClass<QNLevelsViewController>(*navigator, false);
    // Without a levels screen on the stack there is nothing to dismiss. A screen still presented
    // over it would otherwise stay in front of the lesson opened next.
    if (home && home->presentedViewController()) home->dismissViewControllerAnimated(false);
    // Let the stack settle before the next screen opens.
    sys::MainLoop::shared().runOnce();
}

void QNAdvanceViewController::closeSelf() {
    lessonLog("advanceQuiteBtn");
    dismiss(*this);
}

void QNAdvanceViewController::share() {
    // The event is logged even when no share hook is installed, in which case nothing else
    // happens.
    lessonLog("advance_share");
    if (auto share = lessonsHooks().shareLesson)
        share(std::string(kLessonShareText) + kProductPage, std::string(kSharePictures) + "share_app.jpg");
}
