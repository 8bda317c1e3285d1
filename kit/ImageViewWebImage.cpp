#include "kit/ImageViewWebImage.h"

#include <map>

#include "kit/XImageCache.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"

namespace {

// The URL each view waits for; a reply for another URL is dropped.
std::map<const ui::ImageView*, std::string>& pendingLoads() {
    static std::map<const ui::ImageView*, std::string> loads;
    return loads;
}

}  // namespace

XImageCache& x_sharedImageCache() {
    static XImageCache cache;
    return cache;
}

void x_cancelCurrentImageLoad(const ui::ImageView& view) { pendingLoads().erase(&view); }

void x_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                       std::shared_ptr<ui::Image> placeholder) {
    if (!view) return;
    x_cancelCurrentImageLoad(*view);
    if (auto cached = url.empty() ? nullptr : x_sharedImageCache().cachedImageForRequest(url)) {
        view->setImage(cached);
        return;
    }
    view->setImage(std::move(placeholder));
    const auto parsed = sys::Url::parse(url);
    if (!parsed) return;
    pendingLoads()[view.get()] = url;
    std::weak_ptr<ui::ImageView> weak = view;
    const ui::ImageView* key = view.get();
    sys::HttpClient::shared().send(sys::HttpRequest::get(*parsed), [weak, key, url](const sys::HttpResponse& r) {
        auto it = pendingLoads().find(key);
        if (it == pendingLoads().end() || it->second != url) return;
        pendingLoads().erase(it);
        auto view = weak.lock();
        if (!view || !r.ok()) return;
        auto image = ui::Image::imageWithData(r.body);
        if (!image) return;
        x_sharedImageCache().cacheImage(image, url);
        view->setImage(image);
    });
}
