// The Today widget: its two states as the app group decides them, what a tap
// opens, and the plug-in as the host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/QNGroupManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Screen.h"
#include "tests/support/UiTest.h"
#include "widget/SunFallExtension.h"
#include "widget/TodayViewController.h"

namespace {

constexpr ui::CGFloat kWidth = 320, kHeight = 152;

class TodayWidgetTest : public testsupport::UiTest {
protected:
    std::shared_ptr<TodayViewController> widget = std::make_shared<TodayViewController>();
    std::shared_ptr<ExtensionContext> context = std::make_shared<ExtensionContext>();

    // The host's part: hand over the context, size the view and lay it out.
    void load() {
        widget->setExtensionContext(context);
        auto root = widget->view();
        root->setFrame(ui::Rect(0, 0, kWidth, kHeight));
        root->setNeedsLayout();
        root->layoutIfNeeded();
    }
    static void saveSnapshot() {
        auto card = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 80));
        card->setBackgroundColor(ui::Color::rgba(0, 0, 1, 1));
        QNGroupManager::saveCardShoot(card);
    }
    // Taps the middle of the widget, where the label or the picture is.
    void tapMiddle() { ASSERT_TRUE(testsupport::tapAt(widget->view(), {kWidth / 2, kHeight / 2})); }
};

TEST_F(TodayWidgetTest, WithoutSnapshotShowsThePromptAndOpensTheApp) {
    load();
    EXPECT_TRUE(widget->imageView->hidden());
    ASSERT_FALSE(widget->label->hidden());
    EXPECT_EQ(widget->label->text(), "练练口语吧");
    EXPECT_EQ(widget->label->font().pointSize(), 15);
    EXPECT_EQ(widget->label->center().x, kWidth / 2);
    EXPECT_EQ(widget->label->center().y, kHeight / 2);
    EXPECT_FALSE(widget->lorixImageView->hidden());
    EXPECT_EQ(widget->lorixImageView->image()->name(), "illustration_official");
    EXPECT_EQ(widget->lorixImageView->frame().maxX(), kWidth);
    EXPECT_EQ(widget->lorixImageView->frame().maxY(), kHeight);
    EXPECT_EQ(widget->preferredContentSize.height, 82);
    EXPECT_EQ(widget->button->frame(), widget->view()->bounds());
    EXPECT_EQ(widget->view()->subviews().back(), widget->button);

    QNGroupManager::saveMissionID("3-2-1-4-0-1");  // no snapshot: the id is not used
    tapMiddle();
    EXPECT_EQ(context->openedURLs, std::vector<std::string>{"mirelo.sunfall.ext:"});
}

TEST_F(TodayWidgetTest, WithSnapshotShowsThePictureAndOpensTheSavedMission) {
    saveSnapshot();
    QNGroupManager::saveMissionID("3-2-1-4-0-1");
    // An update asked for before the views exist still sizes the widget.
    widget->widgetPerformUpdateWithCompletionHandler(nullptr);
    EXPECT_EQ(widget->preferredContentSize.height, 152);
    load();
    ASSERT_FALSE(widget->imageView->hidden());
    EXPECT_EQ(widget->imageView->contentMode(), ui::ContentMode::ScaleAspectFit);
    ASSERT_TRUE(widget->imageView->image());
    EXPECT_EQ(widget->imageView->image()->pixelWidth(), 320 * ui::Screen::scale());
    EXPECT_EQ(widget->imageView->frame(), ui::Rect(0, 8, kWidth, kHeight - 8));
    EXPECT_TRUE(widget->label->hidden());
    EXPECT_TRUE(widget->lorixImageView->hidden());
    EXPECT_EQ(widget->preferredContentSize.height, 152);

    tapMiddle();
    // The id is read at the tap, so a later change is what opens.
    QNGroupManager::saveMissionID(std::nullopt);
    tapMiddle();
    EXPECT_EQ(context->openedURLs, (std::vector<std::string>{"mirelo.sunfall.ext:3-2-1-4-0-1", "mirelo.sunfall.ext:"}));
}

TEST_F(TodayWidgetTest, EveryUpdateRereadsTheAppGroupAndAnswersNewData) {
    load();
    std::vector<WidgetUpdateResult> answers;
    auto update = [&] { widget->widgetPerformUpdateWithCompletionHandler([&](auto r) { answers.push_back(r); }); };

    saveSnapshot();
    update();
    EXPECT_EQ(widget->preferredContentSize.height, 152);
    EXPECT_EQ(widget->button->tag(), TodayViewController::kTagOpenMission);
    update();  // nothing changed
    QNGroupManager::saveCardShoot(nullptr);
    update();
    EXPECT_EQ(widget->preferredContentSize.height, 82);
    EXPECT_EQ(widget->button->tag(), TodayViewController::kTagOpenApp);
    EXPECT_TRUE(widget->imageView->hidden());
    EXPECT_FALSE(widget->label->hidden());
    EXPECT_EQ(answers, std::vector<WidgetUpdateResult>(3, WidgetUpdateResult::NewData));
    EXPECT_EQ(widget->widgetMarginInsetsForProposedMarginInsets({5, 16, 5, 16}), ui::EdgeInsets{});
}

TEST_F(TodayWidgetTest, UnreadableSnapshotGivesThePrompt) {
    const auto path = QNGroupManager::cardShootPath();
    ASSERT_TRUE(path);
    sys::createDirectory(sys::deletingLastPathComponent(*path), true);
    for (const std::string& bytes : {std::string("not a png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::string()}) {
        SCOPED_TRACE(bytes.size());
        ASSERT_TRUE(sys::writeFileAtomically(*path, bytes));
        widget->updateView();
        load();
        EXPECT_EQ(widget->preferredContentSize.height, 82);
        EXPECT_EQ(widget->button->tag(), TodayViewController::kTagOpenApp);
        EXPECT_FALSE(widget->label->hidden());
    }
}

// The plug-in carries its own copy of the app group code, so it finds the
// app's files the way the real widget process does: through SUNFALL_HOME.
TEST_F(TodayWidgetTest, PluginLoadsAndItsEntryPointsDriveTheWidget) {
    const char* oldHome = std::getenv("SUNFALL_HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ASSERT_EQ(setenv("SUNFALL_HOME", sys::homeDirectory().c_str(), 1), 0);

    void* handle = dlopen(SUNFALL_WIDGET_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto principal = reinterpret_cast<decltype(&sunfall_extension_principal_class)>(
        dlsym(handle, "sunfall_extension_principal_class"));
    auto create = reinterpret_cast<decltype(&sunfall_extension_create)>(dlsym(handle, "sunfall_extension_create"));
    auto update = reinterpret_cast<decltype(&sunfall_extension_update)>(dlsym(handle, "sunfall_extension_update"));
    auto height = reinterpret_cast<decltype(&sunfall_extension_preferred_height)>(
        dlsym(handle, "sunfall_extension_preferred_height"));
    auto tap = reinterpret_cast<decltype(&sunfall_extension_tap)>(dlsym(handle, "sunfall_extension_tap"));
    auto destroy = reinterpret_cast<decltype(&sunfall_extension_destroy)>(dlsym(handle, "sunfall_extension_destroy"));
    ASSERT_TRUE(principal && create && update && height && tap && destroy);
    // Nothing of the libraries inside leaks out of the plug-in.
    EXPECT_EQ(dlsym(handle, "_ZN14QNGroupManager9cardShootEv"), nullptr);

    EXPECT_STREQ(principal(), "TodayViewController");
    SunFallWidget* w = create(kWidth, kHeight);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(height(w), 82);
    char url[64];
    EXPECT_EQ(tap(w, url, sizeof url), 19);
    EXPECT_STREQ(url, "mirelo.sunfall.ext:");

    saveSnapshot();  // the app writes; the plug-in's next update sees it
    QNGroupManager::saveMissionID("3-2-1-4-0-1");
    EXPECT_EQ(update(w), 0);
    EXPECT_EQ(height(w), 152);
    EXPECT_EQ(tap(w, url, sizeof url), 30);
    EXPECT_STREQ(url, "mirelo.sunfall.ext:3-2-1-4-0-1");
    char small[8];
    EXPECT_EQ(tap(w, small, sizeof small), 30);
    EXPECT_STREQ(small, "mirelo.");
    destroy(w);
    // Left loaded, as a host keeps it: the plug-in's process-wide services
    // live as long as it does.

    if (oldHome) setenv("SUNFALL_HOME", savedHome.c_str(), 1);
    else unsetenv("SUNFALL_HOME");
}

}  // namespace
