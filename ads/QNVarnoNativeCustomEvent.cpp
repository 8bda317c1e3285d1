#include "ads/QNVarnoNativeCustomEvent.h"

#include <algorithm>
#include <cctype>

#include "ads/QNAdLog.h"
#include "ads/QNCustomEventRegistry.h"
#include "platform/sys/MainLoop.h"

namespace {
constexpr const char* kImpTracker = "imptracker";
constexpr const char* kClkTracker = "clktracker";
constexpr const char* kClk = "clk";

bool endsWithImage(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key.size() >= 5 && key.compare(key.size() - 5, 5, "image") == 0;
}
}  // namespace

std::shared_ptr<QNVarnoNativeAdAdapter> QNVarnoNativeAdAdapter::create(nlohmann::json p) {
    if (!p.is_object()) return nullptr;
    auto imp = p.find(kImpTracker);
    if (imp == p.end() || !imp->is_array() || imp->empty()) return nullptr;
    std::shared_ptr<QNVarnoNativeAdAdapter> a(new QNVarnoNativeAdAdapter());
    for (const auto& e : *imp) {
        if (!e.is_string()) return nullptr;
        a->impressionTrackers_.push_back(e.get<std::string>());
    }
    auto clkTracker = p.find(kClkTracker);
    if (clkTracker == p.end() || !clkTracker->is_string()) return nullptr;
    a->engagementTrackingURL_ = sys::Url::parse(clkTracker->get<std::string>());
    if (auto clk = p.find(kClk); clk != p.end() && clk->is_string())
        a->defaultActionURL_ = sys::Url::parse(clk->get<std::string>());
    p.erase(kImpTracker);
    p.erase(kClkTracker);
    p.erase(kClk);
    a->properties_ = std::move(p);
    return a;
}

void QNVarnoNativeAdAdapter::displayContentForURL(const std::optional<sys::Url>& url, bool hasRootViewController,
                                                  QNDisplayCompletion completion) {
    std::optional<sys::Error> error;
    if (!hasRootViewController)
        error = QNNativeAdError(QNNativeAdErrorContentDisplayError,
                                "Cannot display content without a root view controller.");
    if (!url || url->string().empty())
        error = QNNativeAdError(QNNativeAdErrorContentDisplayError, "Cannot display content without a valid URL.");
    if (completion) completion(!error, error);
}

void QNVarnoNativeCustomEvent::requestAdWithCustomEventInfo(const std::optional<nlohmann::json>& info) {
    auto report = [this](std::function<void(QNNativeCustomEventDelegate&)> call) {
        if (auto d = delegate.lock()) call(*d);
    };
    auto adapter = info ? QNVarnoNativeAdAdapter::create(*info) : nullptr;
    if (!adapter) {
        report([](auto& d) { d.nativeCustomEventDidFailToLoadAdWithError(QNNativeAdError(QNNativeAdErrorInvalidServerResponse)); });
        return;
    }
    auto ad = QNNativeAd::create(adapter);
    ad->addImpressionTrackers(adapter->impressionTrackers());
    std::vector<sys::Url> images;
    for (const auto& [key, value] : info->items()) {
        if (!endsWithImage(key) || !value.is_string()) continue;
        if (!QNNativeAdUtilsAddURLString(value.get<std::string>(), images))
            report([](auto& d) {
                d.nativeCustomEventDidFailToLoadAdWithError(QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
            });
    }
    // The ad is reported on the main queue, after the current pass.
    std::weak_ptr<QNNativeCustomEventDelegate> weak = delegate;
    sys::MainLoop::shared().post([weak, ad] {
        if (auto d = weak.lock()) d->nativeCustomEventDidLoadAd(ad);
    });
}

void QNVarnoNativeCustomEvent::registerKind() {
    QNCustomEventRegistry::shared().add(kQNVarnoNativeCustomEventClass,
                                        [] { return std::make_shared<QNVarnoNativeCustomEvent>(); });
}
