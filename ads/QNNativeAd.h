#pragma once
// One native ad as screens see it: its properties, its trackers, and the
// impression rule (at least half of its view on screen for 1 s of
// consecutive 0.25 s polls).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Clock.h"
#include "platform/sys/Error.h"
#include "platform/sys/Url.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class QNNativeAd;
class QNTimer;
class QNImageDownloadQueue;

using QNDisplayCompletion = std::function<void(bool success, std::optional<sys::Error> error)>;

class QNNativeAdAdapter;

// What an adapter tells its ad. An adapter that tracks impressions or clicks
// itself reports them here, and the ad fires its own trackers then.
class QNNativeAdAdapterDelegate {
public:
    virtual ~QNNativeAdAdapterDelegate() = default;
    virtual std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() = 0;
    virtual void nativeAdWillLogImpression(QNNativeAdAdapter&) {}
    virtual void nativeAdDidClick(QNNativeAdAdapter&) {}
};

// One ad network's side of an ad.
class QNNativeAdAdapter {
public:
    virtual ~QNNativeAdAdapter() = default;
    virtual const nlohmann::json& properties() const = 0;
    virtual const std::optional<sys::Url>& defaultActionURL() const = 0;
    // Whether the adapter can show a click-through (else the ad completes
    // with success at once).
    virtual bool implementsDisplayContent() const { return false; }
    virtual void displayContentForURL(const std::optional<sys::Url>&,
                                      const std::shared_ptr<ui::ViewController>& /*rootViewController*/,
                                      QNDisplayCompletion completion) {
        if (completion) completion(true, std::nullopt);
    }
    // True when the network counts impressions (or clicks) itself: the ad
    // then neither watches its view nor passes its own tracking on, and
    // waits for the adapter to report through its delegate.
    virtual bool enableThirdPartyImpressionTracking() const { return false; }
    virtual bool enableThirdPartyClickTracking() const { return false; }
    // Told when the ad fired its own impression or click trackers.
    virtual void trackImpression() {}
    virtual void trackClick() {}
    // Before an ad view lays itself out from the ad, and after it was given
    // to another ad.
    virtual void willAttachToView(const std::shared_ptr<ui::View>&) {}
    virtual void didDetachFromView(const std::shared_ptr<ui::View>&) {}
    // The ad, which the adapter reports to (held weakly).
    virtual std::weak_ptr<QNNativeAdAdapterDelegate> delegate() const { return {}; }
    virtual void setDelegate(std::weak_ptr<QNNativeAdAdapterDelegate>) {}
    virtual double requiredSecondsForImpression() const { return 1.0; }
};

// Supplies the screen a click-through is presented from.
class QNNativeAdDelegate {
public:
    virtual ~QNNativeAdDelegate() = default;
    virtual std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() = 0;
};

// Views that show an ad fill themselves from it.
class QNNativeAdRendering {
public:
    virtual ~QNNativeAdRendering() = default;
    virtual void layoutAdAssets(QNNativeAd& ad) = 0;
};

class QNNativeAd : public QNNativeAdAdapterDelegate, public std::enable_shared_from_this<QNNativeAd> {
public:
    static constexpr double kVisibilityPollSeconds = 0.25;
    static constexpr double kVisibleFraction = 0.5;

    static std::shared_ptr<QNNativeAd> create(std::shared_ptr<QNNativeAdAdapter> adapter);
    ~QNNativeAd() override;

    const nlohmann::json& properties() const { return adapter_->properties(); }
    const std::optional<sys::Url>& defaultActionURL() const { return adapter_->defaultActionURL(); }
    std::optional<double> starRating() const;
    double requiredSecondsForImpression() const { return adapter_->requiredSecondsForImpression(); }
    const std::string& adIdentifier() const { return adIdentifier_; }
    sys::TimePoint creationDate() const { return creationDate_; }
    const std::shared_ptr<QNNativeAdAdapter>& adAdapter() const { return adapter_; }
    std::weak_ptr<QNNativeAdDelegate> delegate;
    // The delegate's.
    std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() override;
    // An adapter's own impression or click: the ad's trackers fire.
    void nativeAdWillLogImpression(QNNativeAdAdapter&) override { trackImpression(); }
    void nativeAdDidClick(QNNativeAdAdapter&) override { trackClick(); }

    std::optional<sys::Url> engagementTrackingURL;
    const std::set<std::string>& impressionTrackers() const { return impressionTrackers_; }
    void addImpressionTrackers(const std::vector<std::string>& urls);

    bool hasTrackedImpression() const { return hasTrackedImpression_; }
    bool hasTrackedClick() const { return hasTrackedClick_; }
    std::shared_ptr<ui::View> associatedView() const { return associatedView_.lock(); }
    bool isPollingVisibility() const;

    // Attaches the ad to view (taking it from the ad shown there before) and,
    // unless its adapter counts impressions itself, starts polling the
    // view's visibility.
    void prepareForDisplayInView(const std::shared_ptr<ui::View>& view);
    void setVisible(bool visible);
    void trackImpression();
    void trackClick();
    // Click-throughs (each tracks the click first): to the default action
    // URL or the given one, from the delegate's screen or the given one.
    // Offline, an alert is shown and nothing else happens; when the adapter
    // handles clicks itself, the completion only hears of success.
    void displayContentWithCompletion(QNDisplayCompletion completion);
    void displayContentForURL(const std::optional<sys::Url>& url, QNDisplayCompletion completion);
    void displayContentFromRootViewController(const std::shared_ptr<ui::ViewController>& root,
                                              QNDisplayCompletion completion);
    void displayContentForURL(const std::optional<sys::Url>& url, const std::shared_ptr<ui::ViewController>& root,
                              QNDisplayCompletion completion);

    // Text assets into labels and buttons; a missing or non-text property
    // clears the text.
    void loadTitleIntoLabel(ui::Label& label) const { loadTextIntoLabelForKey(label, "title"); }
    void loadTextIntoLabel(ui::Label& label) const { loadTextIntoLabelForKey(label, "text"); }
    void loadCallToActionTextIntoLabel(ui::Label& label) const { loadTextIntoLabelForKey(label, "ctatext"); }
    void loadTextIntoLabelForKey(ui::Label& label, const std::string& key) const { label.setText(textProperty(key)); }
    void loadCallToActionTextIntoButton(ui::Button& button) const { button.setTitle(textProperty("ctatext")); }

    // Image assets: the cached bytes of the property's URL (downloaded again
    // on a miss), set only while the image view still shows this ad.
    void loadIconIntoImageView(const std::shared_ptr<ui::ImageView>& view) { loadImageIntoImageViewForKey(view, "iconimage"); }
    void loadImageIntoImageView(const std::shared_ptr<ui::ImageView>& view) { loadImageIntoImageViewForKey(view, "mainimage"); }
    void loadImageIntoImageViewForKey(const std::shared_ptr<ui::ImageView>& view, const std::string& key);
    // Decodes on a background queue; the view gets its image on the main thread.
    void loadImageForURL(const std::optional<sys::Url>& url, const std::shared_ptr<ui::ImageView>& view);

    // Tells the adapter before a view lays itself out from this ad (the
    // table ad manager's cells too).
    void willAttachToView(const std::shared_ptr<ui::View>& view) { adapter_->willAttachToView(view); }

    // Test-only: the next ad made is "0" again.
    static void resetAdCounterForTesting();

private:
    explicit QNNativeAd(std::shared_ptr<QNNativeAdAdapter> adapter);
    void tick();
    void detachFromAssociatedView();
    bool isThirdPartyHandlingImpressions() const { return adapter_->enableThirdPartyImpressionTracking(); }
    bool isThirdPartyHandlingClicks() const { return adapter_->enableThirdPartyClickTracking(); }
    std::string textProperty(const std::string& key) const;
    static void trackMetricForURL(const sys::Url& url);
    void showContentForURL(const std::optional<sys::Url>& url, const std::shared_ptr<ui::ViewController>& root,
                           QNDisplayCompletion completion);
    bool isCurrentAdForImageView(const ui::ImageView& view) const;
    void safeMainQueueSetImage(std::shared_ptr<ui::Image> image, const std::weak_ptr<ui::ImageView>& view);

    std::shared_ptr<QNNativeAdAdapter> adapter_;
    std::string adIdentifier_;
    sys::TimePoint creationDate_;
    std::set<std::string> impressionTrackers_;
    bool hasTrackedImpression_ = false;
    bool hasTrackedClick_ = false;
    std::weak_ptr<ui::View> associatedView_;
    std::shared_ptr<QNTimer> timer_;
    std::shared_ptr<QNImageDownloadQueue> imageDownloadQueue_;
    std::optional<sys::SteadyPoint> firstVisibility_;
};

// Keeps url in urls when it is not empty and reads as a URL.
bool QNNativeAdUtilsAddURLString(const std::string& url, std::vector<sys::Url>& urls);
