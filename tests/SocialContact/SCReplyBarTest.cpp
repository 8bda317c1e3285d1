// The reply overlay, its bar and panels on the virtual clock, the publish
// chain against loopback servers, and the report screens.
#include <gtest/gtest.h>

#include <atomic>

#include "SocialContact/SCBottomOverView.h"
#include "SocialContact/SocialContactHooks.h"
#include "SocialContact/SCReportViewController.h"
#include "SocialContact/SCServerConfig.h"
#include "SocialContact/SCTheme.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "kit/XNavigationController.h"
#include "kit/XNavigator.h"
#include "platform/sys/AudioInput.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "profile/QNStats.h"
#include "profile/QNStatsDatabase.h"
#include "speech/AACRecorder/Audio/AudioRecorder/AQRecorder/AQRecorder.h"
#include "speech/AACRecorder/AudioRecorder.h"
#include "speech/AACRecorder/AudioUtil.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"
#include "tests/support/VirtualClock.h"

namespace sc_reply_bar_test {

using ServerReply = testsupport::HttpTestServer::Reply;

// A screen in a drag-back stack in the key window, with the reply overlay
// spread over it and a page button beneath.
class SCReplyBarTest : public testsupport::UiTest {
protected:
    // The 320 by 568 size is the base of the frame numbers in the tests: a strip 52 high starts at
    // 568 - 52 = 516, and an open bar 205 high starts at 568 - 205 = 363.
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    std::shared_ptr<XViewController> host = std::make_shared<XViewController>();
    // Its canDragBack flag is what the recording tests read: it turns false while a finger records
    // and true again on release.
    std::shared_ptr<KKNavigationController> nav = std::make_shared<KKNavigationController>();
    std::shared_ptr<ui::Button> page = ui::Button::create();
    std::shared_ptr<SCBottomOverViewType1> overlay;
    int pageTaps = 0;

    // The audio session is reset first and permission granted after it, since a later reset could
    // undo the grant. The 130 given for the silent microphone file is more than the 120 seconds of
    // the longest hold, so the input does not set the limit there.
    void SetUp() override {
        sys::AudioSession::shared().resetForTesting();
        sys::AudioSession::shared().setRecordPermissionForTesting(sys::RecordPermission::Granted);
        const std::string wav = home.path() + "/mic.wav";
        ASSERT_TRUE(testsupport::writeBytes(wav, testsupport::silentWav(130, 44100)));
        sys::AudioInput::setMicrophone(sys::microphoneFromWav(wav));
        nav->setViewControllers({host}, false);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Laying out now gives the host's view its final size; the page button and the overlay
        // below both copy their frames from its bounds.
        window->layoutIfNeeded();
        page->setFrame(host->view()->bounds());
        page->addTarget(ui::TouchUpInside, [this](ui::Control&) { ++pageTaps; });
        host->view()->addSubview(page);
        overlay = SCBottomOverViewBase::create<SCBottomOverViewType1>(host->view()->bounds());
        // Added after the page button, so the overlay lies on top. A touch then reaches the page
        // just when the overlay's hit test lets it through.
        host->view()->addSubview(overlay);
        overlay->layoutIfNeeded();
    }
    // The microphone and the audio session are shared by the whole process, so both are put back
    // for the next test. The fixture's reference to the overlay goes first.
    void TearDown() override {
        overlay.reset();
        sys::AudioInput::setMicrophone(nullptr);
        sys::AudioSession::shared().resetForTesting();
    }
    // Goes through the overlay on each call, so it may be used only between SetUp and TearDown,
    // while the overlay is set.
    std::shared_ptr<SCBottomContentViewType1> bar() const { return overlay->bar(); }
    SCRecordView& voice() const { return *bar()->recordView(); }
    // A touch at a point of the screen: the page's button, or the overlay.
    void touch(ui::Point p) {
        // When the hit test yields the overlay itself, touchesBegan is called directly. In the
        // other case the tap is sent through the host's view, which may end at the page button or
        // at a control of the bar.
        auto hit = host->view()->hitTest(p);
        if (hit == overlay) overlay->touchesBegan(p);
        else testsupport::tapAt(host->view(), p);
    }
    // Virtual seconds pass and the microphone's queue keeps up.
    void hold(double seconds) {
        // Time passes in steps of at most half a second: hold(1.2) runs 0.5, 0.5 and 0.2. The 1e-9
        // bound keeps a rounding remainder from adding one more tiny step.
        for (double left = seconds; left > 1e-9; left -= 0.5) {
            const double step = std::min(0.5, left);
            auto& core = voice().recorder().core();
            // The target is taken before the clock moves, because the count may rise as soon as it
            // does. A full step expects one more buffer; a shorter one, such as 0.2, gives 0.2 /
            // 0.5 cut to 0 and waits for none. With the recorder stopped the target is the present
            // count.
            const auto due = core.BuffersHandled() + (core.IsRunning() ? static_cast<std::uint64_t>(step / 0.5) : 0);
            advanceSeconds(step);
            // This deadline is in real time, as the recorder's queue works on a real thread.
            // Running into it reports nothing here; the test's later checks have to show the lag.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // IsRunning is asked again on each turn because the recording can end itself within
            // the step, as at 120 seconds, and the expected buffer may then never come.
            while (core.IsRunning() && core.BuffersHandled() < due && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A finger on the record button; the microphone's answer comes from a
    // background thread, so the recording starts a moment later.
    void press() {
        voice().recordButton->touchDown();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Pumping is needed as well as sleeping: the answer has to pass through the main thread,
        // which is the one waiting here.
        while (!voice().recorder().core().IsRunning() && std::chrono::steady_clock::now() < end) {
            testsupport::pumpIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Without this check a recording that never started would show up later as puzzling label
        // and state failures.
        EXPECT_TRUE(voice().recorder().core().IsRunning());
    }
    // A failed ASSERT here leaves just this helper and not the calling test, so the test goes on
    // and may report follow-up failures.
    void openVoice() {
        ASSERT_TRUE(testsupport::tap(bar()->audioButton));
        advanceSeconds(0.3);
    }
    // An empty result means either no overlay or one without text, such as a plain loading
    // spinner. publish() looks at the overlay itself to tell the two apart.
    std::string hudText() const {
        auto hud = ui::ProgressHUD::HUDForView(host->view());
        return hud ? hud->displayedText() : std::string();
    }
};

TEST_F(SCReplyBarTest, VoicePanelHoldsKeepsDropsAndDeletes) {
    openVoice();
    EXPECT_EQ(bar()->state(), SCBottomContentViewBase::Voice);
    EXPECT_EQ(bar()->frame(), overlay->panelFrame());
    EXPECT_EQ(voice().stateLabel->text(), "长按开始录音");

    // Hold 3.5 s and let go on the button.
    press();
    EXPECT_FALSE(nav->canDragBack);
    EXPECT_EQ(voice().stateLabel->text(), "松手结束录音");
    EXPECT_EQ(voice().timeLabel->text(), "0\"");
    hold(1);
    EXPECT_EQ(voice().timeLabel->text(), "1\"");
    // With the second before it this makes 3.5. The running label shows whole seconds passed, so
    // 3, while the kept recording's button rounds the same 3.5 to 4.
    hold(2.5);
    EXPECT_EQ(voice().timeLabel->text(), "3\"");
    voice().recordButton->touchUp();
    EXPECT_TRUE(nav->canDragBack);
    EXPECT_EQ(voice().state(), SCRecordView::Recorded);
    EXPECT_EQ(voice().recordedButton->currentTitle(), "4\"");
    // The expected durations in these tests fit whole seconds plus one: 3.5 gives 4, 0.4 gives 1,
    // 4.2 gives 5 and 120 gives 121. Rounding up alone would give 120 for the last.
    EXPECT_EQ(voice().audioDuration(), 4);
    EXPECT_TRUE(bar()->audioButton->badged());
    EXPECT_TRUE(bar()->edited());
    // The community's pictures come from its resource bundle.
    const std::pair<std::shared_ptr<ui::Image>, const char*> pictures[] = {
        {bar()->imageButton->imageForState(ui::StateNormal), "bar_img_normal"},
        {bar()->audioButton->imageForState(ui::StateHighlighted), "bar_recording_pressed"},
        {bar()->audioButton->badgeImageView->image(), "icon_down_normal"},
        {voice().recordButton->imageForState(ui::StateNormal), "icon_recording_normal"},
        {voice().deleteButton->imageForState(ui::StateNormal), "icon_close_normal"}};
    for (const auto& [image, name] : pictures) {
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->name(), std::string("SocialContactUIResource.bundle/") + name);
        EXPECT_FALSE(image->isPlaceholder()) << name;
    }
    EXPECT_EQ(overlay->audioPath(), sys::temporaryDirectory() + "/recorded.aac");
    // The community recorder's HE-AAC: ADTS at the 22.05 kHz core rate.
    const auto format = AudioUtil::getAudioFileDataFormat(*overlay->audioPath());
    // Has to be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->fileType, 1);
    EXPECT_EQ(format->samplerate, 22050u);
    EXPECT_EQ(format->duration, 4u);

    // Delete: "取消" keeps it, "删除" drops it.
    ASSERT_TRUE(testsupport::tap(voice().deleteButton));
    ASSERT_TRUE(testsupport::answerAlert("确定删除录音", "取消"));
    EXPECT_EQ(voice().state(), SCRecordView::Recorded);
    ASSERT_TRUE(testsupport::tap(voice().deleteButton));
    ASSERT_TRUE(testsupport::answerAlert("确定删除录音", "删除"));
    EXPECT_EQ(voice().state(), SCRecordView::Idle);
    EXPECT_EQ(voice().audioDuration(), 0);
    EXPECT_FALSE(bar()->audioButton->badged());

    // A short hold keeps a recording too.
    press();
    // Under one second the button's title shows two decimals, 0.40, where longer recordings show
    // whole seconds. The duration still counts as 1, so a kept recording is not reported as zero
    // long.
    hold(0.4);
    voice().recordButton->touchUp();
    EXPECT_EQ(voice().recordedButton->currentTitle(), "0.40\"");
    EXPECT_EQ(voice().audioDuration(), 1);
    ASSERT_TRUE(testsupport::tap(voice().deleteButton));
    ASSERT_TRUE(testsupport::answerAlert("确定删除录音", "删除"));

    // Dragged off and let go: nothing kept, the clock keeps its last value.
    press();
    hold(1.2);
    voice().recordButton->dragExit();
    EXPECT_EQ(voice().stateLabel->text(), "松手取消录音");
    voice().recordButton->dragEnter();
    EXPECT_EQ(voice().stateLabel->text(), "松手结束录音");
    voice().recordButton->dragExit();
    // The button was left just before, so this touchUp counts as a release outside it and drops
    // the recording.
    voice().recordButton->touchUp();
    // The state stays at Recording after a drop, so it does not tell whether the microphone runs;
    // ask the recorder's core for that. A new press works from this state too, as the next part
    // shows.
    EXPECT_EQ(voice().state(), SCRecordView::Recording);
    EXPECT_EQ(voice().timeLabel->text(), "1\"");
    EXPECT_EQ(voice().stateLabel->text(), "长按开始录音");
    EXPECT_FALSE(bar()->edited());
    EXPECT_EQ(overlay->audioPath(), std::nullopt);
    EXPECT_TRUE(nav->canDragBack);

    // A touch the system takes away ends the recording like a release off.
    press();
    hold(2);
    voice().recordButton->touchCancel();
    EXPECT_FALSE(voice().recorder().core().IsRunning());
    EXPECT_EQ(voice().state(), SCRecordView::Recording);
}

TEST_F(SCReplyBarTest, RecordingsEndThemselvesAt120Seconds) {
    openVoice();
    press();
    // 119.5 seconds are 239 half-second steps and stop one step short of the limit, so the next
    // hold(0.5) lands exactly on it.
    hold(119.5);
    EXPECT_EQ(voice().timeLabel->text(), "119\"");
    EXPECT_EQ(voice().state(), SCRecordView::Recording);
    hold(0.5);
    EXPECT_EQ(voice().timeLabel->text(), "120\"");
    EXPECT_EQ(voice().state(), SCRecordView::Recorded);
    EXPECT_EQ(voice().recordedButton->currentTitle(), "120\"");
    EXPECT_EQ(voice().audioDuration(), 121);
    // The button has given up the finger by itself, which is why the late touchUp that follows
    // changes nothing.
    EXPECT_FALSE(voice().recordButton->isTracking());
    voice().recordButton->touchUp();  // the finger lifts later: nothing more
    EXPECT_EQ(voice().state(), SCRecordView::Recorded);

    ASSERT_TRUE(testsupport::tap(voice().deleteButton));
    ASSERT_TRUE(testsupport::answerAlert("确定删除录音", "删除"));
    press();
    // The finger leaves before the limit is reached, so what happens at 120 seconds depends on
    // where the finger is: on the button the recording is kept, off it dropped.
    voice().recordButton->dragExit();
    hold(120);
    EXPECT_EQ(voice().state(), SCRecordView::Recording);  // off the button: dropped
    EXPECT_FALSE(bar()->audioButton->badged());
}

TEST_F(SCReplyBarTest, ImagePanelChoicesPictureAndDelete) {
    ASSERT_TRUE(testsupport::tap(bar()->imageButton));
    advanceSeconds(0.3);
    auto panel = bar()->imagePickerView();
    ASSERT_TRUE(panel);
    // The panel starts under the strip's 52 points and fills the bar's 205: 205 - 52 = 153, three
    // buttons of 51 each. The third one therefore starts at 2 * 51 = 102.
    EXPECT_EQ(panel->frame(), ui::Rect(0, 52, 320, 153));
    ASSERT_EQ(panel->buttons.size(), 3u);
    EXPECT_EQ(panel->buttons[0]->currentTitle(), "拍照");
    EXPECT_EQ(panel->buttons[2]->frame(), ui::Rect(0, 102, 320, 51));
    EXPECT_FALSE(panel->hairlines[0]->hidden());
    EXPECT_TRUE(panel->selectedImageView->hidden());

    // The album: a picker without an edited picture changes nothing.
    ASSERT_TRUE(testsupport::tapButtonWithTitle(panel, "相册"));
    auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, ui::ImagePickerSourceType::SavedPhotosAlbum);
    EXPECT_TRUE(picker->allowsEditing);
    // The pair holds two pictures and the second is the edited one. Here it is null, so the first
    // is not used in its place.
    picker->pick({std::make_shared<ui::Image>(8, 8), nullptr});
    // Nothing is expected to change, so there is no condition to wait for; the main thread is run
    // until idle before the state is checked.
    testsupport::pumpIdle();
    EXPECT_EQ(panel->state(), SCImagePickerView::Choosing);

    ASSERT_TRUE(testsupport::tapButtonWithTitle(panel, "拍照"));
    picker = std::dynamic_pointer_cast<ui::ImagePickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, ui::ImagePickerSourceType::Camera);
    auto photo = std::make_shared<ui::Image>(8, 8);
    picker->pick({nullptr, photo});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return panel->state() == SCImagePickerView::Picked; }));
    // This compares pointers: the overlay hands out the very image that was picked, not a copy.
    EXPECT_EQ(overlay->selectedImage(), photo);
    EXPECT_TRUE(bar()->imageButton->badged());
    EXPECT_TRUE(panel->buttons[0]->hidden());
    EXPECT_FALSE(panel->deleteButton->hidden());

    ASSERT_TRUE(testsupport::tap(panel->deleteButton));
    ASSERT_TRUE(testsupport::answerAlert("确定删除图片", "取消"));
    EXPECT_EQ(panel->state(), SCImagePickerView::Picked);
    ASSERT_TRUE(testsupport::tap(panel->deleteButton));
    ASSERT_TRUE(testsupport::answerAlert("确定删除图片", "删除"));
    EXPECT_EQ(panel->state(), SCImagePickerView::Choosing);
    EXPECT_FALSE(panel->selectedImage());
    EXPECT_FALSE(bar()->imageButton->badged());

    // "取消" closes the panel.
    ASSERT_TRUE(testsupport::tapButtonWithTitle(panel, "取消"));
    advanceSeconds(0.3);
    EXPECT_EQ(bar()->state(), SCBottomContentViewBase::Collapsed);
    EXPECT_EQ(bar()->frame(), overlay->collapsedFrame());
}

TEST_F(SCReplyBarTest, OverlayGeometryAndTouches) {
    // Even collapsed, the bar keeps its full height of 205 and hangs below the screen's edge, from
    // 516 to 721. Opening a panel moves it up rather than resizing it.
    EXPECT_EQ(bar()->frame(), ui::Rect(0, 516, 320, 205));
    EXPECT_EQ(bar()->textWrapperView->frame(), ui::Rect(90, 6, 320 - 52 - 90, 40));
    EXPECT_EQ(bar()->publishButton->frame(), ui::Rect(268, 0, 52, 52));

    // Collapsed: a touch on the page reaches the page.
    touch({160, 200});
    EXPECT_EQ(pageTaps, 1);
    // A panel open: the touch closes it, once, and not the page.
    openVoice();
    EXPECT_EQ(bar()->frame(), ui::Rect(0, 363, 320, 205));
    // Cleared after the opening animation, so the count below covers just what the two touches
    // start.
    ui::View::clearAnimationLog();
    touch({160, 200});
    // No time passes between the two touches, so this one arrives while the panel is still
    // closing. It must neither start a second animation nor fall through to the page.
    touch({160, 200});
    EXPECT_EQ(ui::View::animationLog().size(), 1u);
    EXPECT_EQ(pageTaps, 1);
    advanceSeconds(0.3);
    EXPECT_EQ(bar()->state(), SCBottomContentViewBase::Collapsed);
    EXPECT_EQ(bar()->frame(), overlay->collapsedFrame());

    // Typing: the bar spans from 40 points below the top to the keyboard.
    overlay->beginEdit();
    EXPECT_EQ(bar()->state(), SCBottomContentViewBase::Typing);
    // The keyboard takes 216 points and 40 stay free at the top, which leaves 568 - 216 - 40 =
    // 312. The text area gets what remains under the strip: 312 - 52 = 260.
    EXPECT_EQ(bar()->frame(), ui::Rect(0, 40, 320, 568 - 216 - 40));
    EXPECT_EQ(bar()->textWrapperView->frame(), ui::Rect(0, 52, 320, 568 - 216 - 40 - 52));
    EXPECT_EQ(bar()->textWrapperView->textMode(), 2u);
    // The voice button while typing: keyboard down, the panel raised.
    std::vector<bool> endings;
    // The hook holds a reference to a local vector, and the overlay outlives this test's body. It
    // is therefore cleared again before the test goes on.
    overlay->endEditingBlock = [&](SCBottomOverViewBase&, bool force) { endings.push_back(force); };
    // Switching from typing to the voice panel ends editing with force set to true. That is the
    // first entry in the list; the explicit endEditing(false) adds the second.
    ASSERT_TRUE(testsupport::tap(bar()->audioButton));
    EXPECT_FALSE(ui::Keyboard::isVisible());
    EXPECT_EQ(bar()->state(), SCBottomContentViewBase::Voice);
    overlay->endEditing(false);
    EXPECT_EQ(endings, (std::vector<bool>{true, false}));  // the hook hears each call's flag
    overlay->endEditingBlock = nullptr;
    advanceSeconds(0.3);
    EXPECT_EQ(bar()->frame(), overlay->panelFrame());
    // A touch beside the bar while typing puts the keyboard away and collapses.
    overlay->beginEdit();
    // The point at y = 20 lies in the 40 points left free above the typing bar, so the touch meets
    // the overlay and not the bar.
    touch({160, 20});
    EXPECT_EQ(bar()->state(), SCBottomContentViewBase::Collapsed);
    EXPECT_EQ(bar()->frame(), overlay->collapsedFrame());

    // The composer's overlay: the strip sits on the keyboard.
    auto composer = SCBottomOverViewBase::create<SCBottomOverViewType2>(host->view()->bounds());
    host->view()->addSubview(composer);
    composer->layoutIfNeeded();
    EXPECT_EQ(composer->contentView->imageButton->frame(), ui::Rect(0, 0, 160, 45));
    ui::Keyboard::show(250);
    // 568 - 45 - 250 = 273. The keyboard here is 250 high instead of the 216 seen above, so the
    // strip has to follow the real height and not a fixed one.
    EXPECT_EQ(composer->contentView->frame(), ui::Rect(0, 568 - 45 - 250, 320, 45));
    ui::Keyboard::hide();
    EXPECT_EQ(composer->contentView->frame(), composer->collapsedFrame());

    // Made with a zero frame and sized later: the strip stays at the bottom.
    auto late = SCBottomOverViewBase::create<SCBottomOverViewType1>();
    // The strip's place is worked out again from the new height: 480 - 52 = 428. A position
    // computed once from the zero frame would be wrong here.
    late->setFrame(ui::Rect(0, 0, 320, 480));
    EXPECT_EQ(late->contentView->frame(), ui::Rect(0, 428, 320, 205));
}

class SCPublishTest : public SCReplyBarTest {
protected:
    testsupport::HttpTestServer server;
    std::vector<nlohmann::json> callbacks;
    // The base SetUp must run first, since the bar used at the end is built there. All hosts are
    // redirected to the loopback server before a test can publish.
    void SetUp() override {
        SCReplyBarTest::SetUp();
        BLSUploadManager::resetForTesting();
        server.start();
        // The trailing slash is cut off so that paths beginning with a slash can be appended
        // without doubling it.
        std::string base = server.url("/");
        base.pop_back();
        auto& defaults = sys::UserDefaults::standard();
        for (const char* key : {BLSConfig::kLbsHostKey, SCServerConfig::kTokenHostKey, SCServerConfig::kPostHostKey})
            defaults.setObject(base, key);
        // The extra /img prefix makes picture uploads recognisable in the request log, although
        // they go to the same server as the rest.
        defaults.setObject(base + "/img", SCServerConfig::kImageHostKey);
        defaults.setObject("http://pub.example", SCServerConfig::kPublicHostKey);
        // The lookup names this same server as the upload host, so the voice data comes back to
        // the route for /voice/v.aac, a path made of the Bucket and Object in the token's answer.
        server.route("GET", "/lbs", ServerReply(200, R"({"upload":[")" + base + "\"]}", "application/json"));
        server.route("GET", "/token",
                     ServerReply(200, R"({"code":0,"data":{"Bucket":"voice","Object":"v.aac","token":"t"}})",
                                 "application/json"));
        // The offset returned is the size of the body received, which tells the uploader that
        // everything sent so far has arrived.
        server.route("POST", "/voice/v.aac", [](const testsupport::HttpTestServer::Request& r) {
            return ServerReply(200, "{\"offset\":" + std::to_string(r.body.size()) + "}", "application/json");
        });
        // The picture's address is read from the Location header of this redirect; the same
        // address turns up in the post's img tag.
        server.route("POST", "/img/upload",
                     ServerReply(302, "", "text/plain", {{"Location", "http://pic.example/1.png"}}));
        // This gate agrees at once, so the publish chain runs without a sign-in screen. One test
        // replaces it with a gate that refuses.
        installSocialContactHooks({.publishGate = [](std::function<void(bool)> done) { done(true); }});
        bar()->replyCallBack = [this](const nlohmann::json& j) { callbacks.push_back(j); };
    }
    // The hooks go first, so nothing new passes the gate while the server is shut down. The base
    // TearDown comes last because it lets go of the overlay.
    void TearDown() override {
        installSocialContactHooks({});
        sys::DispatchQueue::global().sync([] {});
        server.stop();
        BLSUploadManager::resetForTesting();
        SCReplyBarTest::TearDown();
    }
    // Publishes and waits until a hint replaced the loading overlay.
    void publish() {
        ASSERT_TRUE(testsupport::tap(bar()->publishButton));
        // The loading overlay has no text, so the first non-empty text is the outcome. A hint left
        // from an earlier publish would satisfy this at once, hence the two virtual seconds the
        // tests let pass between publishes.
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            auto hud = ui::ProgressHUD::HUDForView(host->view());
            return hud && !hud->displayedText().empty();
        }));
    }
    // Leaves the bar with a recording counted as 5 seconds and a picture, and with the image panel
    // open. The picture is handed straight to the panel, without going through a picker.
    void keepRecordingAndPicture() {
        openVoice();
        press();
        hold(4.2);
        voice().recordButton->touchUp();
        ASSERT_EQ(voice().audioDuration(), 5);
        ASSERT_TRUE(testsupport::tap(bar()->imageButton));
        bar()->imagePickerView()->didGetImage(std::make_shared<ui::Image>(6, 6));
    }
    // The host lookup is filtered out, so the expected lists name just the steps of the chain, in
    // the order the server logged them.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.path != "/lbs") out.push_back(r.path);
        return out;
    }
};

TEST_F(SCPublishTest, VoiceThenPictureThenPostWithTheMarkup) {
    keepRecordingAndPicture();
    bar()->textWrapperView->textView->setText("hello ");
    // Status 200 with error "3" is the server's refusal of repeated content. It has a hint of its
    // own, unlike the general failure.
    server.route("POST", "/doroz/action/addreply", ServerReply(200, R"({"error":"3"})", "application/json"));
    publish();
    EXPECT_EQ(hudText(), "请勿发布重复内容");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/token", "/voice/v.aac", "/img/upload", "/doroz/action/addreply"}));
    const auto post = server.requestsTo("/doroz/action/addreply").at(0);
    // The text comes first, then the picture, then the sound, whatever order they were made in.
    // The data-length is in milliseconds: 5 counted seconds give 5000.0. The sound's address joins
    // the public host with the Bucket and Object from the token.
    EXPECT_EQ(post.param("content"), "hello <br/><img src=\"http://pic.example/1.png\"/>"
                                     "<br/><audio src=\"http://pub.example/voice/v.aac\" data-length=\"5000.0\"/>");
    // No replyData has been set yet, so these are the defaults: an empty post id and "0" for the
    // reply target.
    EXPECT_EQ(post.param("postId"), "");
    EXPECT_EQ(post.param("replyTo"), "0");
    // Refused: everything stays.
    EXPECT_EQ(bar()->textWrapperView->textView->text(), "hello ");
    EXPECT_TRUE(bar()->audioButton->badged());
    EXPECT_TRUE(bar()->imageButton->badged());
    EXPECT_TRUE(callbacks.empty());

    // Without clearing the log, at(0) below would still return the refused post.
    server.clearLog();
    bar()->replyData = {{"postId", "88"}, {"replyTo", "12"}};
    server.route("POST", "/doroz/action/addreply", ServerReply(200, R"({"id":123})", "application/json"));
    // Lets the refusal's hint disappear; publish() would otherwise take it for the answer to the
    // new post.
    advanceSeconds(2);
    publish();
    EXPECT_EQ(hudText(), "发送成功");
    const auto second = server.requestsTo("/doroz/action/addreply").at(0);
    EXPECT_EQ(second.param("postId"), "88");
    EXPECT_EQ(second.param("replyTo"), "12");
    ASSERT_EQ(callbacks.size(), 1u);
    // The server's id reaches the page under the name postId, next to the success code 1000.
    EXPECT_EQ(callbacks[0], (nlohmann::json{{"code", 1000}, {"postId", 123}}));
    EXPECT_EQ(bar()->textWrapperView->textView->text(), "");
    EXPECT_FALSE(bar()->audioButton->badged());
    EXPECT_FALSE(bar()->imageButton->badged());
    EXPECT_EQ(bar()->state(), SCBottomContentViewBase::Image);  // the open panel stays open
    EXPECT_FALSE(bar()->edited());
}

// A reply of an error status failed, whatever its body says: the learner's
// text stays and the page hears of no reply.
TEST_F(SCPublishTest, AnErrorStatusFailsWhateverItsBodySays) {
    // Each body would mean something else under status 200: the first a success, the second a
    // repeated post. Getting the general failure hint for both shows that the status is looked at
    // before the body.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
             {500, R"({"id":123})"}, {404, R"({"error":"3"})"}}) {
        SCOPED_TRACE(status);
        advanceSeconds(2);
        bar()->textWrapperView->textView->setText("hello");
        server.route("POST", "/doroz/action/addreply", ServerReply(status, body, "application/json"));
        publish();
        EXPECT_EQ(hudText(), "回复失败");
        EXPECT_EQ(bar()->textWrapperView->textView->text(), "hello");
        EXPECT_TRUE(callbacks.empty());
    }
}

TEST_F(SCPublishTest, AFailedVoiceUploadPostsNothing) {
    keepRecordingAndPicture();
    // Replaces the good token answer from SetUp. The token is the first step of the chain, so
    // neither the sound, the picture nor the post may be sent after it.
    server.route("GET", "/token", ServerReply(500, ""));
    publish();
    EXPECT_EQ(hudText(), "回复失败");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/token"}));
    EXPECT_TRUE(bar()->edited());
}

TEST_F(SCPublishTest, EmptyContentRules) {
    server.route("POST", "/doroz/action/addreply", ServerReply(200, R"({"id":"9"})", "application/json"));
    bar()->textWrapperView->textView->setText(" \t ");
    ASSERT_TRUE(testsupport::tap(bar()->publishButton));
    EXPECT_TRUE(testsupport::answerAlert("不能发送空内容", "确定"));
    // The whole log is checked, host lookup included: blank text is turned away before any request
    // goes out.
    EXPECT_TRUE(server.requests().empty());
    // Line breaks are content.
    bar()->textWrapperView->textView->setText("\n");
    // 1e300 is far outside any integer type, so a plain conversion would be undefined in C++. The
    // value falls back to "0".
    bar()->replyData = {{"replyTo", 1e300}};  // a page's number that is no post
    publish();
    EXPECT_EQ(server.requestsTo("/doroz/action/addreply").at(0).param("content"), "\n");
    EXPECT_EQ(server.requestsTo("/doroz/action/addreply").at(0).param("replyTo"), "0");
    // Otherwise "replyTo" goes as its integer value.
    advanceSeconds(2);
    bar()->textWrapperView->textView->setText("x");
    // The leading digits are used and the rest ignored, so "12楼" is sent as 12.
    bar()->replyData = {{"replyTo", "12楼"}};
    publish();
    EXPECT_EQ(server.requestsTo("/doroz/action/addreply").at(1).param("replyTo"), "12");
    // The sign-in check can hold the post back.
    installSocialContactHooks({.publishGate = [](std::function<void(bool)> done) { done(false); }});
    bar()->textWrapperView->textView->setText("x");
    ASSERT_TRUE(testsupport::tap(bar()->publishButton));
    testsupport::pumpIdle();
    // Still the two posts from above. The log was not cleared in this test, so a post that slipped
    // past the gate would make it three.
    EXPECT_EQ(server.requestsTo("/doroz/action/addreply").size(), 2u);
}

TEST_F(SCReplyBarTest, PicturesOfTheBarAndItsPanels) {
    bar()->textWrapperView->textView->setText("Nice answer!");
    bar()->textWrapperView->setTextMode(1);
    openVoice();
    press();
    hold(2.2);
    // Taken with the finger still down, so it shows the running state; the next one follows the
    // release and shows the kept recording.
    const auto recording = ui::renderView(*host->view(), 2);
    voice().recordButton->touchUp();
    const auto kept = ui::renderView(*host->view(), 2);
    ASSERT_TRUE(testsupport::tap(bar()->imageButton));
    advanceSeconds(0.3);
    const auto choosing = ui::renderView(*host->view(), 2);
    bar()->imagePickerView()->didGetImage(SCResourceImage("icon_recording_normal"));
    const auto picked = ui::renderView(*host->view(), 2);
    // Checked before the pixel reads and the saving below, which dereference the images.
    for (const auto& image : {recording, kept, choosing, picked}) ASSERT_TRUE(image);
    // The strip's grey and the panel's white are there.
    EXPECT_EQ(choosing->pixelAt(20, 2 * 363 + 10), SCGray(239));
    // The images are drawn at scale 2, so pixel 1000 is point 500. That is 137 points below the
    // open bar's top at 363, well past the strip's 52 and inside the panel.
    EXPECT_EQ(choosing->pixelAt(20, 2 * 500), ui::Color::white());
    int n = 0;
    for (const auto& image : {recording, kept, choosing, picked})
        testsupport::keepPicture(*image, "reply_bar_" + std::to_string(n++));
}

class SCReportTest : public testsupport::UiTest {
protected:
    std::shared_ptr<XNavigator> nav = std::make_shared<XNavigator>();
    testsupport::HttpTestServer logServer;
    // The statistics go to a local server, and the report screen is registered on a navigator of
    // the test's own, so open() can reach it by its route like a page would.
    void SetUp() override {
        logServer.start();
        QNStats::sharedInstance().logServer = logServer.url("/log");
        ui::Navigator::setGlobalNavigator(nav);
        nav->urlMap().from(SCReportViewController::kRoute, XNavigator::screen<SCReportViewController>(),
                           ui::NavigationMode::Modal);
    }
    // The rows' labels hand their drawings to the main thread: let them land
    // before the home is settled.
    void TearDown() override { drainDrawing(); }
    static void drainDrawing() {
        // The drawing queue is serial: once this marker has run, so have the draws.
        auto drained = std::make_shared<std::atomic<bool>>(false);
        // The flag is shared with the block instead of captured by reference: if the wait below
        // times out, the block may still run after this function has returned.
        XLabel::drawingQueue().async([drained] { *drained = true; });
        EXPECT_TRUE(testsupport::pumpUntil([&] { return drained->load(); }));
    }
    // Opens without animation, so the screen can be used on return. The result is null when the
    // route gives no screen of this type, so callers check it first.
    std::shared_ptr<SCReportViewController> open(nlohmann::json query) {
        auto action = ui::URLAction::actionWithURLPath(SCReportViewController::kRoute);
        action->applyQuery(std::move(query)).applyAnimated(false);
        return std::dynamic_pointer_cast<SCReportViewController>(nav->openURLAction(*action));
    }
    // The database also holds other kinds of log entries, so the reports are picked out by a
    // search in their JSON text.
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& e : QNStatsDatabase::sharedInstance().logsOfCacheable(true)) {
            const std::string json = e->toJSON();
            if (json.find("ReportAction") != std::string::npos) out.push_back(json);
        }
        return out;
    }
};

TEST_F(SCReportTest, TheLastTickedReasonIsReportedWithThePostId) {
    const std::string page = "http://learn.doroz.com/bbs/post_detail.html?id=4711&from=share";
    auto report = open({{"postId", page}});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title(), "举报");
    report->view()->layoutIfNeeded();
    ASSERT_TRUE(report->qnNavigationBar);
    EXPECT_EQ(report->qnNavigationBar->titleLabel()->text(), "举报");
    EXPECT_EQ(report->submitButton->parentView(), report->qnNavigationBar.get());
    // The address is kept whole; the 4711 in its query is not cut out. The logged report is
    // compared with the same full string at the end.
    EXPECT_EQ(report->postId, page);
    auto table = report->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 8);
    // Submitting at once: the alert, nothing logged.
    ASSERT_TRUE(testsupport::tap(report->submitButton));
    EXPECT_TRUE(testsupport::answerAlert("请选择举报原因", "OK"));
    EXPECT_TRUE(reports().empty());

    // Each row draws its own reason, also a row that a tap's reload gave another.
    const auto drawn = [](ReportCell& cell) {
        // Two steps are needed: the drawing queue finishes first, then the main thread takes in
        // the pictures handed to it. Rendering earlier could catch the label still showing its old
        // text.
        drainDrawing();
        testsupport::pumpIdle();
        return ui::renderView(*cell.titleLabel, 2)->pngData();
    };
    // A new cell with the same item and frame serves as the reference for each cell in the table.
    // A reused cell that kept another row's drawing would differ from it, even if its text
    // property were right.
    const auto expectDrawnTitles = [&] {
        for (auto& cell : ui::findViewsOfType<ReportCell>(table)) {
            auto fresh = std::make_shared<ReportCell>();
            fresh->setFrame(cell->frame());
            fresh->setTableViewCellItem(cell->tableViewCellItem());
            fresh->layoutIfNeeded();
            // Compared inside EXPECT_TRUE so that a failure prints the row's title and not two
            // long strings of PNG bytes.
            EXPECT_TRUE(drawn(*cell) == drawn(*fresh)) << cell->titleLabel->text();
        }
    };
    table->selectRowByTap({0, 2});
    expectDrawnTitles();
    table->selectRowByTap({0, 4});
    expectDrawnTitles();
    EXPECT_EQ(report->reason, "政治敏感");
    auto ticks = ui::findViewsOfType<ReportCell>(table);
    int shown = 0;
    // The loop goes over the table's cells after the last reload. The earlier tick on row 2 must
    // be gone, so exactly one cell may show its mark, and it must be the reason chosen last.
    for (auto& cell : ticks)
        if (!cell->selectedImg->hidden()) {
            ++shown;
            EXPECT_EQ(cell->titleLabel->text(), "政治敏感");
        }
    EXPECT_EQ(shown, 1);
    if (!testsupport::picturesFolder().empty()) {
        report->view()->setNeedsLayout();
        ui::Window::keyWindow()->layoutIfNeeded();
        testsupport::keepPicture(*ui::renderView(*ui::Window::keyWindow(), 2), "report");
    }
    ASSERT_TRUE(testsupport::tap(report->submitButton));
    // Read before the thank-you alert is answered, which shows that the report is logged on
    // submitting and not on closing the alert.
    const auto logged = reports();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("\"reason\":\"政治敏感\""), std::string::npos) << logged[0];
    // Parsed rather than searched as text, because a JSON writer may escape the slashes of the
    // address and a plain search would then miss it.
    EXPECT_EQ(nlohmann::json::parse(logged[0])["postId"], page) << logged[0];
    ASSERT_TRUE(testsupport::answerAlert("感谢您的举报，我们会尽快处理。", "朕知道了"));
    testsupport::pumpIdle();
    EXPECT_FALSE(nav->rootViewController()->presentedViewController());
}

TEST_F(SCReportTest, TheNoticeOpensEachTimeFromOneRoute) {
    auto report = open({});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->postId, "");
    // Two rounds show that dismissing the notice leaves the route and the row usable; a single
    // opening would not.
    for (int i = 0; i < 2; ++i) {
        report->tableView()->selectRowByTap({0, 7});
        testsupport::pumpIdle();
        auto top = nav->topViewController();
        // The notice may be on top directly or wrapped in a navigation controller of its own, so
        // both shapes are accepted.
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(top);
        auto notice = std::dynamic_pointer_cast<SCReportNoticeViewController>(stack ? stack->topViewController() : top);
        ASSERT_TRUE(notice) << i;
        EXPECT_EQ(notice->title(), "举报须知");
        EXPECT_TRUE(testsupport::findViewWithText(notice->view(), SCReportNoticeViewController::notice()));
        // The notice has to be gone before the next round; otherwise that round could find the old
        // one and pass without opening anything.
        notice->dismissViewControllerAnimated(false);
        testsupport::pumpIdle();
    }
    EXPECT_TRUE(nav->urlMap().match(SCReportNoticeViewController::kRoute));
    // A value that is no address passes through unchanged as well.
    EXPECT_EQ(SCReportViewController::postIdFromQueryValue("p-17"), "p-17");
    EXPECT_EQ(SCReportNoticeViewController::reportNotice().string(), "举报须知\n" + SCReportNoticeViewController::notice());
}

}  // namespace sc_reply_bar_test
