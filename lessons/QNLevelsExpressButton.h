#pragma once
// The home screen's green express bar: "开始学习:" with the next level's name
// in bold, or a plain message, centred beside an arrow.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "kit/XLabel.h"

class QNLevelsExpressButton : public ui::Button {
public:
    static constexpr const char* kPrefix = "开始学习:";

    explicit QNLevelsExpressButton(const ui::Rect& frame = ui::Rect());

    // With autoBold the label reads the prefix and the name in bold; without
    // it the name alone.
    void setName(const std::string& name, bool autoBold);
    void layoutSubviews() override;

    std::shared_ptr<XLabel> label;
    std::shared_ptr<ui::ImageView> gotoImage;
};
