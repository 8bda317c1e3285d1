#pragma once
// The about screen: the app icon, the version and a short
// description on a white card, the legal notice and a link to the terms.
#include "app/QNRoutes.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/XViewController.h"

class QNAboutViewController : public QNViewController {
public:
    static constexpr const char* kRoute = routes::kAbout;
    static constexpr const char* kTitle = "关于Sunfall";
    static constexpr const char* kRulesTitle = "使用条款和隐私政策";
    static constexpr const char* kVersionFormat =
        "版本号：%s\r专为中国人设计的口语能力提升APP，\r让口语练习像玩游戏一样轻松有趣，\r根本停不下来";

    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool enableDragBack() const override { return true; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void rulesButtonAction();
};
