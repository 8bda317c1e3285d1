#pragma once
// Base of the mission popovers: a 272 x 376 white card with a close button, a
// ribbon picture, a title and one wide button. Subclasses fill the hooks and
// add their labels. complete (wide button) and close (close button) each run
// at most once: the base clears a block after running it, then hides.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNMissonPopoverBase : public XPopoverView {
public:
    std::shared_ptr<ui::View> view() override;

    virtual std::string ribbonImage() const { return "ribbon_misson_blue"; }
    virtual ui::Color titleColor() const;
    virtual std::string buttonTitle() const { return ""; }
    // The wide button's background, normal (false) or highlighted (true).
    virtual std::shared_ptr<ui::Image> buttonBackgroundImage(bool highlighted) const;

    // Lays the title out (at most 176 wide, top 168) when the text changes.
    void setTitle(const std::string& title);
    const std::string& title() const { static const auto& none = *new std::string(); return title_ ? *title_ : none; }
    virtual void btnAction();
    virtual void closeButtonAction();

    std::function<void()> complete;
    std::function<void()> close;
    std::shared_ptr<ui::ImageView> ribbonView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> button, closeButton;

protected:
    // Builds the card once; true when it was built by this call.
    bool buildCard();
    void refreshButtonTitle();

private:
    std::optional<std::string> title_;
};
