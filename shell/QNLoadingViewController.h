/*
 * Declares a screen that hides the navigation bar and refuses the drag back, so the user cannot
 * leave it by either while set-up runs.
 */
#pragma once
// The loading screen: a small animation, "loading" and the
// team's line, while the first-start set-up runs on the high-priority
// background queue.
#include <memory>

#include "app/QNRoutes.h"
#include "kit/XViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "kit/ViewControllerAnalysis.h"

// A forward declaration is enough because the class is held here through a shared_ptr.
class JWDataManager;

class QNLoadingViewController : public QNViewController, public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kLoading;
    static constexpr const char* kLoadingText = "loading";
    static constexpr const char* kTeamText = "This is not just an app.\nThis is a new world.";
    static constexpr const char* kLoadingEvent = "loadingPage";

    bool hideNavigationBar() const override { return true; }
    bool hasQNNavigationBar() const override { return false; }
    bool enableDragBack() const override { return false; }
    // This page name is separate from kLoadingEvent, which viewDidLoad logs itself.
    std::string viewNameForAnalysis() const override { return "loginLoading"; }

    void viewDidLoad() override;

    // These pointers are null until viewDidLoad has run.
    std::shared_ptr<ui::ImageView> gifView, teamImageView;
    std::shared_ptr<ui::Label> loadingLabel, teamLabel;
    std::shared_ptr<JWDataManager> dataManager;
};
