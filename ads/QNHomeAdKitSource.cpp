#include "ads/QNHomeAdKitSource.h"

#include "ads/QNADBootViewController.h"
#include "ads/QNADManager.h"
#include "ads/QNADTableCell.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNNativeAd.h"
#include "ads/QNNativeAdRequest.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"

namespace {

class KitHomeAd : public QNHomeAd {
public:
    explicit KitHomeAd(std::shared_ptr<QNNativeAd> ad) : ad_(std::move(ad)) {}
    nlohmann::json properties() const override { return ad_->properties(); }
    std::string defaultActionURL() const override {
        return ad_->defaultActionURL() ? ad_->defaultActionURL()->string() : std::string();
    }
    void trackImpression() override { ad_->trackImpression(); }
    void trackClick() override { ad_->trackClick(); }

private:
    std::shared_ptr<QNNativeAd> ad_;
};

int& pendingCount() {
    static int pending = 0;
    return pending;
}

void requestAd(const std::string& unit, const std::optional<QNNativeAdRequestTargeting>& targeting,
               std::function<void(std::shared_ptr<QNNativeAd>)> done) {
    auto request = QNNativeAdRequest::requestWithAdUnitIdentifier(unit);
    request->targeting = targeting;
    ++pendingCount();
    // The started request keeps itself alive until it answers.
    request->startWithCompletionHandler(
        [done](const std::shared_ptr<QNNativeAdRequest>&, const std::shared_ptr<QNNativeAd>& ad,
               const std::optional<sys::Error>&) {
            --pendingCount();
            done(ad);
        });
}

}  // namespace

// ---- stream row ----

const XTableCellClass& QNHomeAdRowItem::cellClass() const { return xCellClass<QNHomeAdRowCell>(); }

double QNHomeAdRowItem::heightForTableView(const std::shared_ptr<ui::TableView>& table) {
    return QNADTableCell::sizeWithMaximumWidth(table ? table->frame().width() : 0).height;
}

void QNHomeAdRowCell::init() {
    XTableViewCell::init();
    selectionStyle = 0;
    adCell = ui::makeCell<QNADTableCell>(ui::TableViewCellStyle::Default, "");
    adCell->setBackgroundColor(ui::Color::white());
    contentView()->addSubview(adCell);
}

void QNHomeAdRowCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto row = std::dynamic_pointer_cast<QNHomeAdRowItem>(item);
    setNeedsLayout();
    if (row && row->ad) row->ad->prepareForDisplayInView(adCell);
}

void QNHomeAdRowCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::Size s = contentView()->bounds().size;
    adCell->setFrame(ui::Rect(0, 0, s.width, s.height));
}

// ---- source ----

void QNHomeAdKitSource::loadAd(const std::string& adUnitID, std::function<void(std::shared_ptr<QNHomeAd>)> done) {
    requestAd(adUnitID, std::nullopt, [done](const std::shared_ptr<QNNativeAd>& ad) {
        done(ad ? std::make_shared<KitHomeAd>(ad) : nullptr);
    });
}

void QNHomeAdKitSource::loadPositions(const std::string& adUnitID,
                                      std::function<void(std::optional<std::string>)> done) {
    const auto url = sys::Url::parse("http://" + QNAdServerURLBuilder::adServerHost(false) + kPositionsPath + "?&id=" +
                                     sys::percentEncodeLegacy(adUnitID));
    if (!url) {
        done(std::nullopt);
        return;
    }
    sys::HttpClient::shared().send(sys::HttpRequest::get(*url), [done](const sys::HttpResponse& r) {
        done(r.ok() ? std::optional<std::string>(r.text()) : std::nullopt);
    });
}

void QNHomeAdKitSource::loadStreamAds(const std::string& adUnitID, const QNHomeAdTargeting& targeting, size_t count,
                                      std::function<void(XTableItems)> done) {
    if (count == 0) {
        done({});
        return;
    }
    auto kit = QNNativeAdRequestTargeting::targeting();
    kit.setDesiredAssets(targeting.desiredAssets);
    kit.keywords = targeting.keywords;
    // One request per row, the rows delivered together once all have answered.
    auto rows = std::make_shared<XTableItems>();
    auto left = std::make_shared<size_t>(count);
    for (size_t i = 0; i < count; ++i)
        requestAd(adUnitID, kit, [rows, left, done](const std::shared_ptr<QNNativeAd>& ad) {
            if (ad) rows->push_back(std::make_shared<QNHomeAdRowItem>(ad));
            if (--*left == 0) done(*rows);
        });
}

int QNHomeAdKitSource::pendingRequests() { return pendingCount(); }

std::shared_ptr<ui::ViewController> QNHomeAdKitSource::slideInAd(std::function<void()> hidden) {
    if (!QNADManager::sharedInstance()->getAds()) return nullptr;
    auto screen = QNADBootViewController::create(1);
    screen->setHideHandler(std::move(hidden));
    return screen;
}
