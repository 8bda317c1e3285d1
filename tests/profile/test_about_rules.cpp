#include <gtest/gtest.h>
#include "tests/support/Pixels.h"
#include "platform/ui/Snapshot.h"

#include "kit/Palette.h"
#include "kit/QNAttributedLabel.h"
#include "kit/XAppearance.h"
#include "kit/XNavigator.h"
#include "kit/URLAction.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextFrame.h"
#include "profile/QNAboutViewController.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNRulesViewController.h"
#include "tests/support/UiTest.h"

namespace {

class AboutRules : public testsupport::UiTest {
protected:
    std::shared_ptr<XNavigator> nav = std::make_shared<XNavigator>();
    std::string resources;
    void SetUp() override {
        ui::Navigator::setGlobalNavigator(nav);
        nav->urlMap().from(QNAboutViewController::kRoute, XNavigator::screen<QNAboutViewController>());
        nav->urlMap().from(QNRulesViewController::kRoute, XNavigator::screen<QNRulesViewController>());
        resources = sys::joinPath(sys::homeDirectory(), "bundle");
        ASSERT_TRUE(sys::createDirectory(resources));
        sys::Bundle::main().setResourcePath(resources);
        sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "2.1.0");
        QNAnalyticsKit::shared().clearRecords();
    }
};

TEST_F(AboutRules, AboutShowsTheVersionInTheAccentColourAndOpensTheTerms) {
    auto about = std::dynamic_pointer_cast<QNAboutViewController>(openURL(QNAboutViewController::kRoute));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->title(), "关于Sunfall");
    // The card's text, then the notice on the view: two lines 20 points apart.
    auto labels = ui::findViewsOfType<QNAttributedLabel>(about->view());
    ASSERT_EQ(labels.size(), 2u);
    if (labels[0]->superview().get() == about->view().get()) std::swap(labels[0], labels[1]);
    ASSERT_EQ(labels[1]->superview().get(), about->view().get());
    {
        auto& notice = *labels[1];
        const ui::Rect box = notice.frame();
        EXPECT_EQ(box.maxY(), about->view()->bounds().height() - 16);
        const auto picture = ui::renderView(*about->view(), 2);
        std::vector<int> tops;  // first inked pixel row of each line of ink
        bool inLine = false;
        for (int y = int(box.minY() * 2); y < int(box.maxY() * 2); ++y) {
            bool ink = false;
            for (int x = 0; x < picture->pixelWidth() && !ink; ++x) ink = picture->pixelAt(x, y).redByte() < 200;
            if (ink && !inLine) tops.push_back(y);
            inLine = ink;
        }
        ASSERT_EQ(tops.size(), 2u);
        EXPECT_NEAR((tops[1] - tops[0]) / 2.0, 20, 1.5);
    }
    auto text = labels[0]->attributedText();
    const std::string prefix = "版本号：";
    ASSERT_EQ(text.string().rfind(prefix + "2.1.0\r", 0), 0u);
    const ui::Color* version = text.attribute<ui::Color>(ui::kForegroundColorAttributeName, 4);  // characters, not bytes
    const ui::Color* before = text.attribute<ui::Color>(ui::kForegroundColorAttributeName, 0);
    ASSERT_TRUE(version && before);
    EXPECT_EQ(*version, XColorWithHex(palette::kBrandGreen));
    EXPECT_EQ(*before, XColorWithHex(palette::kTitleText));
    auto names = QNAnalyticsKit::shared().eventNames();
    EXPECT_GE(std::count(names.begin(), names.end(), "setting_about"), 1);

    // Four lines of ink, each centred in the card, all of them centred in
    // the 100 points from 20 below the icon.
    auto& info = *labels[0];
    const auto image = ui::renderView(*about->view(), 2);
    testsupport::keepPicture(*image, "about");
    auto icons = ui::findViewsOfType<ui::ImageView>(about->view());
    const auto icon = std::find_if(icons.begin(), icons.end(), [](auto& v) { return v->frame().size.width == 160; });
    ASSERT_NE(icon, icons.end());
    const double boxMid = (*icon)->convertRectTo((*icon)->bounds(), about->view().get()).maxY() + 20 + 50;
    const ui::Rect at(info.convertRectTo(info.bounds(), about->view().get()).minX(), boxMid - 50, info.bounds().width(), 100);
    int inkTop = -1, inkBottom = -1;
    struct Line {
        int lo, hi;
    };
    std::vector<Line> inked;
    bool inLine = false;
    for (int y = int(at.minY() * 2); y < int(at.maxY() * 2); ++y) {
        int lo = image->pixelWidth(), hi = -1;
        for (int x = int(at.minX() * 2); x < int(at.maxX() * 2); ++x)
            if (image->pixelAt(x, y).redByte() < 200) lo = std::min(lo, x), hi = std::max(hi, x);
        if (hi < 0) {
            inLine = false;
            continue;
        }
        if (inkTop < 0) inkTop = y;
        inkBottom = y;
        if (!inLine) inked.push_back({lo, hi});
        inLine = true;
        inked.back().lo = std::min(inked.back().lo, lo);
        inked.back().hi = std::max(inked.back().hi, hi);
    }
    ASSERT_EQ(inked.size(), 4u);
    EXPECT_NEAR((inkTop + inkBottom + 1) / 4.0, boxMid, 3) << "the text's middle is the box's";
    for (size_t i = 0; i < inked.size(); ++i)
        // A line ending in a full-width comma has its ink a little left of its box.
        EXPECT_NEAR((inked[i].lo + inked[i].hi) / 4.0, at.midX(), 7) << "line " << i;

    ASSERT_TRUE(testsupport::tapButtonWithTitle(about->view(), "使用条款和隐私政策"));
    EXPECT_TRUE(std::dynamic_pointer_cast<QNRulesViewController>(nav->rootViewController()->topViewController()));
}

TEST_F(AboutRules, TermsComeFromTheBundleAndScroll) {
    const std::string link = "https://example.org/terms?a=1";
    ASSERT_TRUE(sys::writeFile(sys::joinPath(resources, "rules.txt"), std::string(3000, 'w') + " 见 " + link + " end"));
    auto rules = std::dynamic_pointer_cast<QNRulesViewController>(openURL(QNRulesViewController::kRoute));
    ASSERT_TRUE(rules);
    auto scroll = testsupport::findView<ui::ScrollView>(rules->view());
    auto label = testsupport::findView<QNAttributedLabel>(rules->view());
    ASSERT_TRUE(scroll && label);
    const auto text = label->attributedText();
    EXPECT_EQ(text.string().size(), 3000 + 5 + link.size() + 4);
    // The web address is found and shown as a link; the words around it are not.
    const size_t at = 3000 + 3;  // UTF-16 units: "见" is one
    for (const auto& [unit, isLink] : {std::pair{at - 1, false}, {at, true}, {at + link.size() - 1, true}, {at + link.size(), false}}) {
        EXPECT_EQ(text.attribute<XLabel::Link>(XLabel::kLinkAttributeName, unit) != nullptr, isLink) << unit;
        const auto* underline = text.attribute<ui::UnderlineStyle>(ui::kUnderlineStyleAttributeName, unit);
        EXPECT_EQ(underline && *underline == ui::UnderlineStyle::Single, isLink) << unit;
    }
    EXPECT_EQ(scroll->contentSize().height, label->frame().size.height + 16);
    EXPECT_GT(label->frame().size.height, 14.0);
}

TEST_F(AboutRules, MissingTermsGiveAnEmptyPage) {
    auto rules = std::dynamic_pointer_cast<QNRulesViewController>(openURL(QNRulesViewController::kRoute));
    ASSERT_TRUE(rules);
    auto label = testsupport::findView<QNAttributedLabel>(rules->view());
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->attributedText().string().empty());
}

}  // namespace
