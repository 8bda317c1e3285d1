#pragma once
// A spinner: animating or stopped, hidden while stopped when asked.
#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White)
        : View(Rect(0, 0, style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20,
                    style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20)),
          style_(style) {
        setHidden(hidesWhenStopped_);
    }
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

private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace ui
