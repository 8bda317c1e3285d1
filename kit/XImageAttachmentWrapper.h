#pragma once
// An inline image as a label would place it: the image, the font whose line
// it sits on, and the margins around it. A plain record; no label operation
// builds or reads one.
#include <memory>
#include <optional>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

struct XImageAttachmentWrapper {
    std::shared_ptr<ui::Image> image;
    std::optional<ui::Font> font;
    ui::EdgeInsets edgeInsets;
};
