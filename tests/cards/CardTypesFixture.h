#pragma once
// A card screen holding one card of a given type, in the speech tests'
// home (loopback scoring server, fixture models, virtual clock). Short
// silent recordings stand for the mission's audio files.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cards/QNCardViewController.h"
#include "platform/sys/AudioInput.h"
#include "platform/sys/Files.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Snapshot.h"
#include "tests/cards/CardScreenFixture.h"
#include "tests/speech/SpeechTestSupport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Pixels.h"

namespace cardtypes {

class OneCardScreen : public speechtest::SpeechTest {
protected:
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    std::shared_ptr<QNCardViewController> vc;

    void SetUp() override {
        SpeechTest::SetUp();
        key->makeKeyAndVisible();
        cardscreen::installCatalogue();
        QNLocalSpeechEngine::shareEngine();
        // Audio another test left queued would hold the queue.
        XAudioManager::cancel();
        testsupport::pumpUntil([] { return XAudioManager::sharedQueue().operationCount() == 0; });
    }
    void TearDown() override {
        if (vc && vc->currentCardView()) vc->currentCardView()->endPlay();
        XAudioManager::cancel();
        SpeechTest::TearDown();
    }

    // The mission's media folder.
    static std::string mediaFolder() {
        return sys::joinPath(sys::joinPath(QNLessonDataDirectory(), "1-1-0-0-0-0"), cardscreen::kMission1);
    }
    // A silent recording of the given length in the mission's folder.
    static void writeSilence(const std::string& name, double seconds = 0.05) {
        sys::createDirectory(mediaFolder());
        testsupport::writeBytes(sys::joinPath(mediaFolder(), name), testsupport::silentWav(seconds));
    }

    // A plain picture of the colour, with a white dot, at the path.
    static void writePictureAt(const std::string& path, int colour, double width, double height, double radius) {
        ui::Image image(static_cast<int>(width * 2), static_cast<int>(height * 2), 2);
        ui::withCanvas(image, [&](ui::Canvas& c) {
            c.fillRect(ui::Rect(0, 0, width, height), XColorWithHex(colour), 1, radius);
            if (radius == 0) c.fillRect(ui::Rect(width / 2 - 20, height / 2 - 20, 40, 40), ui::Color::white(), 1, 20);
        });
        sys::createDirectory(path.substr(0, path.rfind('/')));
        const auto png = image.pngData();
        sys::writeFile(path, std::string(png.begin(), png.end()));
    }
    static void writePicture(const std::string& name, int colour) {
        writePictureAt(sys::joinPath(mediaFolder(), name), colour, 177, 121, 0);
    }
    // A rounded picture in the test's bundle (the app's bundle ships its own).
    static void writeBundlePicture(const std::string& name, int colour) {
        writePictureAt(sys::joinPath(sys::Bundle::main().resourcePath(), name + ".png"), colour, 40, 40, 12);
    }
    // A mark of the picture card in the test's bundle, drawn as the app's
    // are: a clear tile with a disc of the colour at its middle.
    static void writeBundleMark(const std::string& name, int colour) {
        constexpr double kWidth = 177, kHeight = 121, kDisc = 44;
        ui::Image image(static_cast<int>(kWidth * 2), static_cast<int>(kHeight * 2), 2);
        ui::withCanvas(image, [&](ui::Canvas& c) {
            c.fillRect(ui::Rect((kWidth - kDisc) / 2, (kHeight - kDisc) / 2, kDisc, kDisc), XColorWithHex(colour), 1,
                       kDisc / 2);
        });
        const auto png = image.pngData();
        sys::writeFile(sys::joinPath(sys::Bundle::main().resourcePath(), name + "@2x.png"), std::string(png.begin(), png.end()));
    }

    // Opens the screen on a mission of the one card.
    template <class View>
    std::shared_ptr<View> open(const nlohmann::json& item) {
        cardscreen::writeMissionText(cardscreen::kMission1, nlohmann::json{{"items", {item}}}.dump());
        vc = cardscreen::openCardScreen(key, cardscreen::kMission1);
        return std::dynamic_pointer_cast<View>(vc->currentCardView());
    }

    // Runs the main loop, moving the virtual clock on to what falls due
    // (audio plays by it), until pred holds.
    static bool until(const std::function<bool()>& pred) { return testsupport::pumpUntil(pred, std::chrono::seconds(20)); }

    // Records the microphone's whole recording (of seconds) and stops.
    void speak(const std::string& wav, double seconds) {
        sys::AudioInput::setMicrophone(sys::microphoneFromWav(wav));
        ASSERT_EQ(vc->bottomStatus() & QNCardBottomRecord, QNCardBottomRecord);
        vc->recordBtn->tap();
        auto card = std::dynamic_pointer_cast<QNSpeechViewBase>(vc->currentCardView());
        ASSERT_TRUE(card);
        advanceSeconds(seconds + 0.3);
        const double expected = 44 + seconds * 32000;
        speechtest::serveUntil([&] {
            const auto bytes = sys::readFile(card->recorder()->path());
            return bytes && static_cast<double>(bytes->size()) >= expected - 1024;
        });
        vc->recordFinishBtn->tap();
    }
    static double wavSeconds(const std::string& path) {
        const auto bytes = sys::readFile(path);
        return bytes ? (static_cast<double>(bytes->size()) - 44) / 32000 : 0;
    }
    // The grade the screen stored for the card (null when none).
    nlohmann::json stored() const { return vc->progress().value("0", nlohmann::json()); }
    bool graded() {
        return speechtest::serveUntil([this] { return vc->bottomStatus() == QNCardBottomNext && !vc->scoreView->hidden(); },
                                      std::chrono::seconds(30));
    }

    // Renders the window as a learner sees it; the picture must hold more
    // than the page's white.
    void expectPicture(const std::string& name) {
        key->layoutIfNeeded();
        auto image = ui::renderView(*key, key->bounds(), 2, true);
        ASSERT_TRUE(image);
        const ui::Rect all(0, 0, image->size().width, image->size().height);
        const int total = image->pixelWidth() * image->pixelHeight();
        const int white = testsupport::countPixels(*image, all, testsupport::isColor(ui::Color::white()));
        EXPECT_GT(total - white, total / 50) << name << " is blank";
        testsupport::keepPicture(*image, name);
    }

    static ui::Rect onScreen(const ui::View& view) { return view.convertRectTo(view.bounds(), nullptr); }

    // With the review panel up: it rises from the card area's bottom edge,
    // at most 240 points high, in front of the card, whose content stays
    // where it was (the view at `was` before the answer): where the panel's
    // comment covers the view, the panel's blue shows, not the view.
    void expectPanelOverTheCard(const ui::View& view, const ui::Rect& was, const std::string& name) {
        ASSERT_FALSE(vc->rebackView->isHidden()) << name;
        EXPECT_EQ(onScreen(view), was) << name << " moved";
        const ui::Rect area = onScreen(*vc->cardScrollView), panel = onScreen(*vc->rebackView);
        EXPECT_EQ(panel.maxY(), area.maxY()) << name;
        EXPECT_GT(panel.height(), 0) << name;
        EXPECT_LE(panel.height(), QNCardRebackView::kMaxHeight) << name;
        key->layoutIfNeeded();
        const ui::Rect covered = ui::intersection(onScreen(*vc->rebackView->commentScrollView()), was);
        if (covered.isEmpty()) return;
        auto image = ui::renderView(*key, key->bounds(), 2, true);
        ASSERT_TRUE(image);
        const int all = testsupport::countPixels(*image, covered, [](const ui::Color&) { return true; });
        const int blue = testsupport::countPixels(*image, covered, testsupport::isColor(XColorWithHex(palette::kCommentBlue)));
        EXPECT_GT(blue, all / 2) << name << " shows through the panel";
    }
};

}  // namespace cardtypes
