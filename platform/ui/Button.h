#pragma once
// A control with a title and an image per state (normal, highlighted,
// selected, disabled), falling back to the normal state's. Its title label
// and image view are laid out side by side, image first, centred.
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom);

    ButtonType buttonType() const { return type_; }
    void setTitle(const std::string& t, unsigned state = StateNormal);
    void setTitleColor(const Color& c, unsigned state = StateNormal);
    void setImage(std::shared_ptr<Image> i, unsigned state = StateNormal);
    void setBackgroundImage(std::shared_ptr<Image> i, unsigned state = StateNormal);
    // The value set for the state exactly, or null.
    const std::string* titleForState(unsigned state) const;
    std::shared_ptr<Image> imageForState(unsigned state) const;
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;
    // What the button shows in its current state.
    std::string currentTitle() const;
    std::shared_ptr<Image> currentImage() const;
    std::shared_ptr<Image> currentBackgroundImage() const;

    const std::shared_ptr<Label>& titleLabel();
    const std::shared_ptr<ImageView>& imageView();
    EdgeInsets titleEdgeInsets, imageEdgeInsets, contentEdgeInsets;

    void setEnabled(bool e) override { Control::setEnabled(e); refresh(); }
    void setSelected(bool s) override { Control::setSelected(s); refresh(); }
    void setHighlighted(bool h) override { Control::setHighlighted(h); refresh(); }
    Size sizeThatFits(const Size&) const override;
    void layoutSubviews() override;
    std::string displayedText() const override { return currentTitle(); }
    std::shared_ptr<Image> displayedImage() const override { return currentBackgroundImage(); }

private:
    template <class T>
    static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
    void refresh();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
