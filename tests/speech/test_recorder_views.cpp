/*
 * Exercises the microphone permission check, the voice level bar and the blinking marking label
 * through the UI objects they create. The permission tests fix the session's answer, run the check
 * until its effects have reached the main loop, then read the visible alerts and the logged event
 * names. The view tests build a view from a frame, change its state and compare the resulting
 * frames, images and alpha. Blinking is observed by advancing the fixture's time in steps.
 */
#include <gtest/gtest.h>

#include "platform/sys/AudioSession.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/ui/AlertView.h"
#include "app/QNAnalyticsKit.h"
#include "speech/QNMarkingView.h"
#include "speech/QNRecorderPermission.h"
#include "speech/QNVoiceEffectView.h"
#include "tests/support/UiTest.h"

using namespace std::chrono_literals;
using sys::RecordPermission;

namespace {

class RecorderPermissionTest : public testsupport::UiTest {
protected:
    // Check, then serve the main loop until the answer has been handled.
    void check() {
        QNRecorderPermission::checkPermission();
        // A fatal assertion leaves only this helper, so after a timeout the calling test still
        // runs its own expectations.
        ASSERT_TRUE(sys::waitForBackgroundIdle(10s));
        testsupport::pumpIdle();
    }
    std::vector<std::string> events() { return QNAnalyticsKit::shared().eventNames(); }
};

class RecorderViewsTest : public testsupport::UiTest {};

}  // namespace

TEST_F(RecorderPermissionTest, RefusalLogsAndAlertsOncePerCheck) {
    auto& session = sys::AudioSession::shared();
    session.setRecordPermissionForTesting(RecordPermission::Denied);
    check();
    auto alerts = ui::AlertView::visibleAlerts();
    // Fatal because the next lines index alerts[0], which needs an element to exist.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title, "无法录音");
    EXPECT_EQ(alerts[0]->message, "为了正常使用Sunfall，您可以在设置-隐私-麦克风中为Sunfall开启权限");
    EXPECT_EQ(alerts[0]->buttons, std::vector<std::string>{"我知道了"});
    EXPECT_EQ(events(), std::vector<std::string>{"PopMicAlert"});
    EXPECT_TRUE(testsupport::answerAlert("无法录音", "我知道了"));
    check();
    // Answering removed the first alert, so one is visible again, while the event log keeps
    // growing: one entry per check, two in all.
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(RecorderPermissionTest, GrantedOrNotAskableSaysNothing) {
    auto& session = sys::AudioSession::shared();
    session.setRecordPermissionForTesting(RecordPermission::Granted);
    check();
    session.setRecordPermissionForTesting(RecordPermission::Denied);
    // The answer is still Denied here, so the silence must come from asking being switched off.
    session.setCanRequestRecordPermissionForTesting(false);
    check();
    // The count stays at the one request made under Granted; the second check must not ask at all.
    EXPECT_EQ(session.permissionRequests(), 1);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(events().empty());
}

// No answer is set before the check, so the request stays pending; setting Denied afterwards
// delivers it. The test then pumps the loop instead of calling check() again, which would start a
// second request.
TEST_F(RecorderPermissionTest, AnAnswerGivenLaterStillAlerts) {
    check();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    sys::AudioSession::shared().setRecordPermissionForTesting(RecordPermission::Denied);
    ASSERT_TRUE(testsupport::pumpUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5s));
    EXPECT_EQ(events(), std::vector<std::string>{"PopMicAlert"});
}

TEST_F(RecorderViewsTest, LevelBarFollowsThePercent) {
    auto bar = QNVoiceEffectView::create(ui::Rect(10, 20, 152, 12));
    EXPECT_EQ(bar->animateView()->frame(), ui::Rect(0, 0, 1, 12));
    EXPECT_EQ(bar->topView()->frame(), ui::Rect(0, 0, 152, 12));
    EXPECT_EQ(bar->topView()->image()->name(), "voice_bg");
    EXPECT_EQ(bar->subviews().back(), bar->topView());  // the frame image lies over the bar

    // Drops anything logged during creation, so the entries seen below come from setPercent alone.
    ui::View::clearAnimationLog();
    bar->setPercent(0.5, false);
    // Half of the 152 wide bar: 152 * 0.5 = 76.
    EXPECT_EQ(bar->animateView()->frame(), ui::Rect(0, 0, 76, 12));
    EXPECT_TRUE(ui::View::animationLog().empty());
    bar->setPercent(0.8, true);
    // 152 * 0.8 is about 121.6, a fractional width, so the expected value is written as the
    // product and no rounding to whole points is accepted.
    EXPECT_EQ(bar->animateView()->frame().size.width, 152 * 0.8);
    EXPECT_EQ(ui::View::animationLog(), std::vector<double>{0.2});

    bar->setFrame(ui::Rect(0, 0, 200, 20));
    // Called directly so that the new size reaches the picture without waiting for a layout pass.
    bar->layoutSubviews();
    EXPECT_EQ(bar->topView()->frame(), ui::Rect(0, 0, 200, 20));

    // As both screens show it: a plain bar under the frame's picture, not
    // clipped to its outline, and the picture has the bar's proportions, so
    // nothing is squashed.
    auto shown = QNVoiceEffectView::create(ui::Rect(0, 0, 152, 40));
    EXPECT_FALSE(shown->clipsToBounds());
    EXPECT_EQ(shown->layer().cornerRadius, 0);
    const auto picture = shown->topView()->image();
    ASSERT_TRUE(picture && !picture->isPlaceholder());
    EXPECT_DOUBLE_EQ(picture->size().width / picture->size().height, 152.0 / 40);
}

TEST_F(RecorderViewsTest, MarkingViewFitsItsTextAndBlinksWhileShown) {
    // The 10 by 10 size is only a start: setting the text resizes the view to fit, while the
    // origin (20, 29) must stay.
    auto v = QNMarkingView::create(ui::Rect(20, 29, 10, 10));
    EXPECT_EQ(v->text(), "评分中");
    EXPECT_EQ(v->dotImageView()->image()->name(), "flashdot");
    v->setText("录音中");
    const ui::Size dot = v->dotImageView()->sizeThatFits({100, 100});
    const ui::Size label = v->textLabel()->sizeThatFits({1000, 1000});
    EXPECT_EQ(v->textLabel()->text(), "录音中");
    // Width is the dot, a gap of 8 and the label; height is the taller of the two, and the shorter
    // one is centred vertically.
    EXPECT_EQ(v->frame(), ui::Rect(20, 29, dot.width + 8 + label.width, std::max(dot.height, label.height)));
    v->layoutIfNeeded();
    EXPECT_EQ(v->dotImageView()->frame().origin.x, 0);
    EXPECT_EQ(v->dotImageView()->frame().midY(), v->bounds().midY());
    EXPECT_EQ(v->textLabel()->frame().origin.x, dot.width + 8);
    EXPECT_EQ(v->textLabel()->frame().midY(), v->dotImageView()->frame().midY());

    // Hiding first makes the next show a real change of state, so blinking starts at a known
    // moment for the steps below.
    v->setHidden(true);
    EXPECT_FALSE(v->isBlinking());
    v->setHidden(false);
    EXPECT_TRUE(v->isBlinking());
    // Each step of 0.6 must leave the dot in the opposite state, giving alpha 0, 1, 0 over the
    // three steps.
    advanceSeconds(0.6);
    EXPECT_EQ(v->dotImageView()->alpha(), 0);
    advanceSeconds(0.6);
    EXPECT_EQ(v->dotImageView()->alpha(), 1);
    advanceSeconds(0.6);
    EXPECT_EQ(v->dotImageView()->alpha(), 0);
    v->setHidden(true);
    EXPECT_FALSE(v->isBlinking());
    advanceSeconds(3);
    // Hiding stops the blink where it was: alpha stays 0 and isn't put back to 1.
    EXPECT_EQ(v->dotImageView()->alpha(), 0);

    // A view let go while blinking leaves no timer behind.
    v->setHidden(false);
    std::weak_ptr<QNMarkingView> gone = v;
    v.reset();
    // Fails if a running timer holds a strong reference, since that would keep the view alive
    // after the last outside owner let go.
    EXPECT_TRUE(gone.expired());
    advanceSeconds(2);
}
