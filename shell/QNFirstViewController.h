#pragma once
// The root screen: the first-start guide with the join-now button that leads
// to the login choices. isLogin is the app's one test of being signed in.
#include <memory>

#include "app/QNRoutes.h"
#include "shell/QNFirstGuideView.h"
#include "kit/ViewControllerAnalysis.h"
#include "kit/XViewController.h"
#include "platform/ui/Button.h"

class QNFirstViewController : public QNViewController, public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kLogin;
    static constexpr const char* kPageName = "QNFirstViewController";
    static constexpr const char* kJoinTitle = "立即加入";

    // True when a non-empty "username" is stored; each true also starts a
    // head-image download.
    static bool isLogin();
    void saveHeaderImg();
    std::string viewNameForAnalysis() const override { return QNFirstGuideView::kGuideEvent; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void loginButtonAction();

    std::shared_ptr<ui::Button> loginButton;
    std::shared_ptr<QNFirstGuideView> firstGuideView;

private:
    void dropGuide();
};
