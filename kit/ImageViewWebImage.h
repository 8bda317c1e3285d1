#pragma once
// Pictures from the network in image views: the placeholder shows at once,
// then the picture from the shared image cache (memory, then its file) or,
// on a miss, from the network, which then enters the cache. A later load on
// the same view wins over one still running, so a reused cell never shows
// the picture of the row it showed before.
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

class XImageCache;

// The image cache shared by every picture loaded this way.
XImageCache& x_sharedImageCache();

void x_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                       std::shared_ptr<ui::Image> placeholder = nullptr);
// Forgets the view's running load; its picture stays as it is.
void x_cancelCurrentImageLoad(const ui::ImageView& view);
