#pragma once
// The dimmed overlay laid over the key window while a click URL is being
// resolved: a spinner in a small rounded box, and a close button that
// appears 4 s after each show and cancels the click-through.
#include <memory>

#include "platform/sys/MainLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class QNProgressOverlayViewDelegate {
public:
    virtual ~QNProgressOverlayViewDelegate() = default;
    virtual void overlayCancelButtonPressed() {}
    virtual void overlayDidAppear() {}
};

class QNProgressOverlayView : public ui::View {
public:
    static constexpr double kFadeSeconds = 0.2;
    static constexpr double kCloseButtonDelaySeconds = 4.0;
    static constexpr const char* kCloseButtonImage = "QNCloseButtonX.png";

    // Covers the key window's bounds.
    static std::shared_ptr<QNProgressOverlayView> create(std::weak_ptr<QNProgressOverlayViewDelegate> delegate);
    explicit QNProgressOverlayView(const ui::Rect& frame);
    ~QNProgressOverlayView() override;

    std::weak_ptr<QNProgressOverlayViewDelegate> delegate;

    void show();
    void hide();
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    ui::Point closeButtonPortraitCenter() const { return closeButtonPortraitCenter_; }
    const std::shared_ptr<ui::View>& outerContainer() const { return outerContainer_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }

    void layoutSubviews() override;
    void updateCloseButtonPosition();
    void setTransformForCurrentOrientationAnimated(bool animated);
    // The dimming's opacity at position t (0 centre, 1 edge) of the gradient.
    static double dimmingAlphaAt(double t);

private:
    void enableCloseButton();
    void closeButtonPressed();

    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::View> outerContainer_;
    std::shared_ptr<ui::View> innerContainer_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    ui::Point closeButtonPortraitCenter_;
    std::uint64_t orientationObserver_ = 0;
};
