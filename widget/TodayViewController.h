#pragma once
// The Today widget's one screen. With a level snapshot left by the app in the
// app group it shows the picture and a tap opens the app at the saved
// mission; without one it shows the illustration and a prompt, and a tap
// just opens the app. Every update re-reads the app group, so the state
// follows whatever the app last wrote.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "widget/ExtensionContext.h"

enum class WidgetUpdateResult { NewData = 0, NoData = 1, Failed = 2 };

class TodayViewController : public ui::ViewController {
public:
    static constexpr const char* kURLScheme = "mirelo.sunfall.ext:";
    static constexpr const char* kPromptText = "练练口语吧";
    static constexpr const char* kIllustrationName = "illustration_official";
    // Button tags: what a tap opens.
    static constexpr int kTagOpenApp = 1;
    static constexpr int kTagOpenMission = 2;
    static constexpr ui::CGFloat kSnapshotHeight = 152;
    static constexpr ui::CGFloat kPromptHeight = 82;
    static constexpr ui::CGFloat kSnapshotTopGap = 8;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The system's update request: always answers new data.
    void widgetPerformUpdateWithCompletionHandler(const std::function<void(WidgetUpdateResult)>& completion);
    void clickedAction(ui::Control& sender);
    // Chooses the state from the app group's snapshot.
    void updateView();
    // The content reaches the edges of the widget's area.
    ui::EdgeInsets widgetMarginInsetsForProposedMarginInsets(const ui::EdgeInsets& proposed) const;
    // Left empty: the host hands over its context through setExtensionContext.
    void beginRequestWithExtensionContext(const std::shared_ptr<ExtensionContext>&) {}

    const std::shared_ptr<ExtensionContext>& extensionContext() const { return extensionContext_; }
    void setExtensionContext(std::shared_ptr<ExtensionContext> c) { extensionContext_ = std::move(c); }
    // The size the widget asks the Today view for (the width is the host's).
    ui::Size preferredContentSize{0, 0};

    std::shared_ptr<ui::ImageView> imageView;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::Label> label;
    std::shared_ptr<ui::ImageView> lorixImageView;

private:
    std::shared_ptr<ExtensionContext> extensionContext_;
};
