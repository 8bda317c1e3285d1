#pragma once
// Bitmap rotation and loading images from the resource folder.
#include <memory>
#include <string>

#include "platform/ui/Image.h"

struct ImageUtils {
    // The image turned by angle degrees about its corner, on a canvas h x w
    // for 90 and 270 and w x h otherwise; 0 answers the same image.
    static std::shared_ptr<ui::Image> CGImageRotatedByAngle(const std::shared_ptr<ui::Image>& image, double angle);
    // The image read from the file of that name in the resource folder (the
    // file manager's resource folder), or nullptr when there is none or it is
    // not an image.
    static std::shared_ptr<ui::Image> imageNamed(const std::string& name);
};
