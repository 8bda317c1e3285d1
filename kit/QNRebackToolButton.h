#pragma once
// The button of the review strips, the card screen's review panel and the
// drill's review bar: 80 x 70 points, its picture above its title, both
// centred across the button, the title in the brand green.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"

class QNRebackToolButton : public ui::Button {
public:
    static constexpr double kWidth = 80, kHeight = 70;

    // The bundle's pictures of the names for the normal and the pressed state.
    static std::shared_ptr<QNRebackToolButton> create(const std::string& image, const std::string& pressed,
                                                      const std::string& title, const ui::Font& font);
    void layoutSubviews() override;
};
