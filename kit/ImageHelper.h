#pragma once
// Image helpers: box blur, loading with an "@2x" fall-back, centre-stretched
// caps and solid-colour images.
#include <memory>
#include <string>

#include "platform/ui/Image.h"

// One k x k box blur over all four channels with edge extension, at scale 1.
// k comes from the level: v = level x 100 truncated (50 when the level is
// above 2.0 or below 0.1 in single precision), k = v - v % 2 - 1.
std::shared_ptr<ui::Image> blurryImageWithBlurLevel(const ui::Image& image, ui::CGFloat level);
// The kernel size blurryImageWithBlurLevel uses for a level.
int blurKernelSize(ui::CGFloat level);
// The same box blur over 2 r + 1 pixels, r the radius (points) at the
// image's scale; the image keeps its scale.
std::shared_ptr<ui::Image> blurredImageWithRadius(const ui::Image& image, ui::CGFloat radius);

// The image at the path, or else at the same path with "@2x" before the
// extension ("name@2x." when there is none); nullptr when neither loads.
std::shared_ptr<ui::Image> qn_ImageWithContentsOfFile(const std::string& path);

// Stretchable copies. A cap from an extent e is floor(e / 2), less 1 when
// e / 2 is whole: 20 gives 9, 21 gives 10, 2 gives 0.
std::shared_ptr<ui::Image> stretchableImageByCenter(const ui::Image& image);
std::shared_ptr<ui::Image> stretchableImageByHeightCenter(const ui::Image& image);
std::shared_ptr<ui::Image> stretchableImageByWidthCenter(const ui::Image& image);
// Width (height) truncated, less the left (top) cap, less 1.
int rightCapWidth(const ui::Image& image);
int bottomCapHeight(const ui::Image& image);
// A 2 x 2-point image at the main screen's scale, filled with the colour and
// stretched by centre.
std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);
// The bundle's picture of that name stretched by centre.
std::shared_ptr<ui::Image> stretchedImageNamed(const std::string& name);
