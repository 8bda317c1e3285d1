#pragma once
// Screens of the settings area opened through a navigator's routes, with
// their pictures: a screen's view drawn as the key window shows it, checked
// for content and, when SUNFALL_TEST_SHOTS names a folder, written there as
// PNG for a person to look at.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kit/XNavigator.h"
#include "kit/XViewController.h"
#include "kit/URLAction.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

namespace profiletest {

// A plain screen standing in for a route's screen built elsewhere.
class OtherScreen : public QNViewController {};

class ScreenTest : public testsupport::UiTest {
protected:
    std::shared_ptr<XNavigator> nav = std::make_shared<XNavigator>();

    void SetUp() override { ui::Navigator::setGlobalNavigator(nav); }

    template <class T>
    void route(const char* pattern, ui::NavigationMode mode = ui::NavigationMode::Push) {
        nav->urlMap().from(pattern, XNavigator::screen<T>(), mode);
    }
    std::shared_ptr<ui::ViewController> top() const {
        auto front = nav->frontNavigationController();
        return front ? front->topViewController() : nullptr;
    }

    // The screen's picture, as the window shows it, after a layout pass.
    static std::shared_ptr<ui::Image> picture(ui::ViewController& vc, const std::string& name) {
        auto root = vc.view();
        root->setNeedsLayout();
        root->layoutIfNeeded();
        vc.viewDidLayoutSubviews();
        auto image = ui::renderView(*root, 2);
        testsupport::keepPicture(*image, name);
        return image;
    }
    // How many colours the picture holds: a blank one has one or two.
    static size_t colours(const ui::Image& image) {
        std::set<uint32_t> seen;
        for (int y = 0; y < image.pixelHeight(); y += 2)
            for (int x = 0; x < image.pixelWidth(); x += 2) {
                const ui::Color c = image.pixelAt(x, y);
                seen.insert(uint32_t(c.redByte()) << 24 | uint32_t(c.greenByte()) << 16 | uint32_t(c.blueByte()) << 8 |
                            c.alphaByte());
            }
        return seen.size();
    }
};

}  // namespace profiletest
