#include "kit/ImageViewWebImage.h"

#include <map>

#include "kit/XImageCache.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"

namespace {

// The load each view waits for; a reply for another load is dropped.
struct PendingLoad {
    std::string url;
    std::weak_ptr<ui::ImageView> view;  // tells a view from a later one at the same address
};
std::map<const ui::ImageView*, PendingLoad>& pendingLoads() {
    // Never destroyed, nor the cache below: a reply or an image view may
    // still reach them while the process exits.
    static auto& loads = *new std::map<const ui::ImageView*, PendingLoad>();
    return loads;
}

bool sameView(const std::weak_ptr<ui::ImageView>& a, const std::weak_ptr<ui::ImageView>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

XImageCache& x_sharedImageCache() {
    static auto& cache = *new XImageCache();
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
    std::weak_ptr<ui::ImageView> weak = view;
    pendingLoads()[view.get()] = PendingLoad{url, weak};
    const ui::ImageView* key = view.get();
    sys::HttpClient::shared().send(sys::HttpRequest::get(*parsed), [weak, key, url](const sys::HttpResponse& r) {
        auto it = pendingLoads().find(key);
        if (it == pendingLoads().end() || it->second.url != url || !sameView(it->second.view, weak)) return;
        pendingLoads().erase(it);
        auto view = weak.lock();
        if (!view || !r.ok()) return;
        auto image = ui::Image::imageWithData(r.body);
        if (!image) return;
        x_sharedImageCache().cacheImage(image, url);
        view->setImage(image);
    });
}
