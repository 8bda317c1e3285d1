/*
 * Connects the home screen's ad interfaces to the native ad kit. Single ads go through requestAd
 * and come back wrapped as KitHomeAd, while stream rows are handed to a table placer that a
 * PlacedStreamAds object keeps hold of. Positions are fetched over HTTP and passed on as raw
 * response text. Failures reach the caller as null or an empty optional, without the error itself.
 */
#include "ads/QNHomeAdKitSource.h"

#include "ads/QNADBootViewController.h"
#include "ads/QNADManager.h"
#include "ads/QNADTableCell.h"
#include "ads/QNAdPositioning.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNNativeAd.h"
#include "ads/QNNativeAdRequest.h"
#include "ads/QNTableViewAdPlacer.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"

namespace {

class KitHomeAd : public QNHomeAd {
public:
    // ad must not be null, since every method uses it unchecked; loadAd wraps only an ad that
    // arrived.
    explicit KitHomeAd(std::shared_ptr<QNNativeAd> ad) : ad_(std::move(ad)) {}
    nlohmann::json properties() const override { return ad_->properties(); }
    std::string defaultActionURL() const override {
        // An ad without an action URL gives an empty string, so callers test for empty instead of
        // null.
        return ad_->defaultActionURL() ? ad_->defaultActionURL()->string() : std::string();
    }
    void trackImpression() override { ad_->trackImpression(); }
    void trackClick() override { ad_->trackClick(); }

private:
    std::shared_ptr<QNNativeAd> ad_;
};

class PlacedStreamAds : public QNHomeStreamAds {
public:
    // Holds a strong reference, so the placer lives at least as long as the caller keeps this
    // object.
    explicit PlacedStreamAds(std::shared_ptr<QNTableViewAdPlacer> placer) : placer_(std::move(placer)) {}
    // Reloads through the kit's own table helper, given the placer's table, as the row deselection
    // below does.
    void reloadData() override { qn_reloadData(*placer_->tableView()); }
    void deselectRow(ui::IndexPath ip, bool animated) override { qn_deselectRow(*placer_->tableView(), ip, animated); }

private:
    std::shared_ptr<QNTableViewAdPlacer> placer_;
};

void requestAd(const std::string& unit, const std::optional<QNNativeAdRequestTargeting>& targeting,
               std::function<void(std::shared_ptr<QNNativeAd>)> done) {
    auto request = QNNativeAdRequest::requestWithAdUnitIdentifier(unit);
    request->targeting = targeting;
    // The started request keeps itself alive until it answers.
    request->startWithCompletionHandler(
        [done](const std::shared_ptr<QNNativeAdRequest>&, const std::shared_ptr<QNNativeAd>& ad,
               const std::optional<sys::Error>&) {
            // The request and the error are dropped here; a null ad is the only sign of failure.
            done(ad);
        });
}

}  // namespace

// ---- source ----

void QNHomeAdKitSource::loadAd(const std::string& adUnitID, std::function<void(std::shared_ptr<QNHomeAd>)> done) {
    requestAd(adUnitID, std::nullopt, [done](const std::shared_ptr<QNNativeAd>& ad) {
        done(ad ? std::make_shared<KitHomeAd>(ad) : nullptr);
    });
}

void QNHomeAdKitSource::loadPositions(const std::string& adUnitID,
                                      std::function<void(std::optional<std::string>)> done) {
    // The unit id is percent-encoded so that characters such as & or spaces in it cannot break the
    // query.
    const auto url = sys::Url::parse("http://" + QNAdServerURLBuilder::adServerHost(false) + kPositionsPath + "?&id=" +
                                     sys::percentEncodeLegacy(adUnitID));
    if (!url) {
        // Here done runs before loadPositions returns, so callers must be ready for an immediate
        // answer as well as a later one.
        done(std::nullopt);
        return;
    }
    sys::HttpClient::shared().send(sys::HttpRequest::get(*url), [done](const sys::HttpResponse& r) {
        // Only a successful response passes its text on, unparsed. An empty body on success is
        // still a present value, unlike a failure.
        done(r.ok() ? std::optional<std::string>(r.text()) : std::nullopt);
    });
}

std::shared_ptr<QNHomeStreamAds> QNHomeAdKitSource::attachStreamAds(const std::shared_ptr<ui::TableView>& table,
                                                                    std::weak_ptr<ui::ViewController> screen,
                                                                    ui::IndexPath position, const std::string& adUnitID,
                                                                    const QNHomeAdTargeting& targeting) {
    auto positioning = QNClientAdPositioning::positioning();
    // The given index path is the only position set here.
    positioning->addFixedIndexPath(position);
    auto placer = QNTableViewAdPlacer::placerWithTableView(table, std::move(screen), *positioning,
                                                           QNAdRenderingClass::of<QNADTableCell>("QNADTableCell"));
    // Only the desired assets and the keywords are carried over into the kit's targeting.
    auto kit = QNNativeAdRequestTargeting::targeting();
    kit.setDesiredAssets(targeting.desiredAssets);
    kit.keywords = targeting.keywords;
    // Loading starts before the handle is returned, with the position and the cell class already
    // given to the placer.
    placer->loadAdsForAdUnitID(adUnitID, kit);
    return std::make_shared<PlacedStreamAds>(std::move(placer));
}

int QNHomeAdKitSource::pendingRequests() { return QNNativeAdRequest::requestsInFlight(); }

std::shared_ptr<ui::ViewController> QNHomeAdKitSource::slideInAd(std::function<void()> hidden) {
    // Without ads there is no screen, and hidden is dropped without being called.
    if (!QNADManager::sharedInstance()->getAds()) return nullptr;
    auto screen = QNADBootViewController::create(1);
    screen->setHideHandler(std::move(hidden));
    return screen;
}
