#pragma once
// The progress and hint overlay: a view laid over another with a title, a
// detail text and a mode (spinner or text only), hidden at once or after a
// delay on the process clock.
#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace ui {

enum class ProgressHUDMode { Indeterminate = 0, Determinate, CustomView, Text };

class ProgressHUD : public View {
public:
    explicit ProgressHUD(const Rect& frame) : View(frame) {}

    // A new overlay covering the view, added on top and shown.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(const std::shared_ptr<View>& view, bool animated);
    // The top-most overlay shown on the view, or null.
    static std::shared_ptr<ProgressHUD> HUDForView(const std::shared_ptr<View>& view);
    // Hides every overlay of the view; answers how many.
    static int hideAllHUDsForView(const std::shared_ptr<View>& view, bool animated);

    std::string labelText;
    std::string detailsLabelText;
    Font detailsLabelFont = Font::boldSystemFont(12);
    ProgressHUDMode mode = ProgressHUDMode::Indeterminate;
    bool removeFromSuperViewOnHide = false;
    // How far below the overlay's centre its box stands (above when negative).
    CGFloat yOffset = 0;
    Point boxCenter() const { return {bounds().midX(), bounds().midY() + yOffset}; }

    void show(bool animated);
    void hide(bool animated);
    void hideAfterDelay(bool animated, double delay);
    bool isShowing() const { return showing_; }
    std::string displayedText() const override { return labelText.empty() ? detailsLabelText : labelText; }

private:
    bool showing_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace ui
