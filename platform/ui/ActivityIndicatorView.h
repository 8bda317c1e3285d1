#pragma once
// A spinner: animating or stopped, hidden while stopped when asked. It shows
// a still frame of its turning spokes in its style's colour, as large as
// the view.
#include <memory>

#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ActivityIndicatorStyle style() const { return style_; }
    void startAnimating() {
        animating_ = true;
        setHidden(false);
    }
    void stopAnimating() {
        animating_ = false;
        if (hidesWhenStopped_) setHidden(true);
    }
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h) {
        hidesWhenStopped_ = h;
        if (h && !animating_) setHidden(true);
    }
    // The spokes follow the view's size.
    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;

private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    std::shared_ptr<Layer> spokes_;
};

}  // namespace ui
