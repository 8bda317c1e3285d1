/*
 * Turns an ad network's JSON answer into a native ad and reports the outcome to a delegate. A
 * request has the adapter factory check and read the answer, wraps the adapter in an ad, then
 * gathers the image addresses and downloads them before announcing the ad. Showing content goes
 * through the adapter to its display agent, and the adapter holds the caller's completion until
 * the agent calls back. The delegate and the root view controller are held weakly, so either may
 * vanish while work is pending.
 */
#include "ads/QNVarnoNativeCustomEvent.h"

#include <algorithm>
#include <cctype>

#include "ads/QNAdLog.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNCustomEventRegistry.h"
#include "platform/sys/MainLoop.h"

namespace {
constexpr const char* kImpTracker = "imptracker";
constexpr const char* kClkTracker = "clktracker";
constexpr const char* kClk = "clk";

bool endsWithImage(std::string key) {
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // the bytes of non-ASCII keys can be.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The size test keeps size() - 5 from wrapping round. "mainImage" becomes "mainimage" and is
    // compared from index 4; "image" alone matches too.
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
    // These three now have fields of their own, so properties() keeps only the rest; erasing an
    // absent clk does nothing.
    p.erase(kImpTracker);
    p.erase(kClkTracker);
    p.erase(kClk);
    a->properties_ = std::move(p);
    // Built last, because the agent needs a shared pointer to the adapter as its delegate, which
    // the constructor could not supply.
    a->agent_ = QNCoreInstanceProvider::sharedProvider().buildQNAdDestinationDisplayAgentWithDelegate(a);
    return a;
}

QNVarnoNativeAdAdapter::~QNVarnoNativeAdAdapter() {
    // There is no agent when create gave up early, for example on a tracker that is not a string.
    if (agent_) {
        agent_->cancel();
        agent_->delegate.reset();
    }
}

void QNVarnoNativeAdAdapter::displayAgentWillLeaveApplication() {
    // The member is emptied before the call, so a later dismissal finds nothing to run, and a
    // completion that starts another display keeps its new block.
    if (auto completion = std::exchange(actionCompletionBlock_, nullptr)) completion(true, std::nullopt);
}

void QNVarnoNativeAdAdapter::displayAgentDidDismissModal() {
    if (auto completion = std::exchange(actionCompletionBlock_, nullptr)) completion(true, std::nullopt);
    root_.reset();
}

void QNVarnoNativeAdAdapter::displayContentForURL(const std::optional<sys::Url>& url,
                                                  const std::shared_ptr<ui::ViewController>& rootViewController,
                                                  QNDisplayCompletion completion) {
    std::optional<sys::Error> error;
    if (!rootViewController)
        error = QNNativeAdError(QNNativeAdErrorContentDisplayError,
                                "Cannot display content without a root view controller.");
    // When both are missing, this error replaces the one about the view controller.
    if (!url || url->string().empty())
        error = QNNativeAdError(QNNativeAdErrorContentDisplayError, "Cannot display content without a valid URL.");
    if (error) {
        if (completion) completion(false, error);
        return;
    }
    // Both fields are set before the agent is called, since its callbacks read them and could come
    // during the call.
    root_ = rootViewController;
    actionCompletionBlock_ = std::move(completion);
    agent_->displayDestinationForURL(*url);
}

void QNNativeCustomEvent::precacheImagesWithURLs(const std::vector<sys::Url>& urls,
                                                 QNImageDownloadQueue::Completion block) {
    // With no URLs the block runs before this returns, so an ad without images is announced within
    // the request itself.
    if (urls.empty()) {
        if (block) block(std::nullopt);
        return;
    }
    imageDownloadQueue_.addDownloadImageURLs(urls, [block](const auto& errors) {
        if (block) block(errors);
    });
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
    // A non-null adapter proves that info holds a JSON object, and create edited only its own
    // copy.
    for (const auto& [key, value] : info->items()) {
        if (!endsWithImage(key) || !value.is_string()) continue;
        if (!QNNativeAdUtilsAddURLString(value.get<std::string>(), images))
            report([](auto& d) {
                d.nativeCustomEventDidFailToLoadAdWithError(QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
            });
    }
    // The ad counts as loaded only once all of its images are cached.
    std::weak_ptr<QNNativeCustomEventDelegate> weak = delegate;
    // The block keeps the ad alive through the downloads but not the delegate; once that is gone,
    // the result is dropped.
    precacheImagesWithURLs(images, [weak, ad](const std::optional<std::vector<sys::Error>>& errors) {
        auto d = weak.lock();
        if (!d) return;
        if (errors) {
            for (const auto& e : *errors) QNLogDebug("%s (%ld)", e.message.c_str(), e.code);
            QNLogInfo("Error: data received was invalid.");
            d->nativeCustomEventDidFailToLoadAdWithError(QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
            return;
        }
        d->nativeCustomEventDidLoadAd(ad);
    });
}

void QNVarnoNativeCustomEvent::registerKind() {
    QNCustomEventRegistry::shared().add(kQNVarnoNativeCustomEventClass,
                                        [] { return std::make_shared<QNVarnoNativeCustomEvent>(); });
}
