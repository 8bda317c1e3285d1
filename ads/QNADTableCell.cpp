#include "ads/QNADTableCell.h"
#include "ads/QNAdHelpers.h"

#include "app/QNRoutes.h"
#include "kit/URLAction.h"
#include "platform/sys/JsonField.h"

namespace {
constexpr const char* kPromotion = "推广";
constexpr double kBadgeWidth = 50;
constexpr double kBadgeHeight = 20;
constexpr double kBadgeBottomInset = 3.5;
}  // namespace

void QNADTableCell::init() {
    adIcon_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed("ad_icon"));
    adIcon_->setHidden(true);
    addSubview(adIcon_);

    std::weak_ptr<ui::View> weak = weak_from_this();
    tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (g.state() != ui::GestureState::Ended) return;
        if (auto self = std::static_pointer_cast<QNADTableCell>(weak.lock())) self->gotoWebView();
    });
    // The row handles its taps; the table does not also select it.
    tap_->cancelsTouchesInView = true;
    addGestureRecognizer(tap_);
}

void QNADTableCell::layoutSubviews() {
    QNOperationTableCellStyle1::layoutSubviews();
    // The badge sits on the picture: right edges aligned, 3.5 points above
    // its bottom.
    const ui::Rect pic = contentView()->convertRectTo(imageView->frame(), this);
    adIcon_->setFrame(ui::Rect(pic.maxX() - kBadgeWidth, pic.maxY() - kBadgeBottomInset - kBadgeHeight, kBadgeWidth,
                               kBadgeHeight));
}

void QNADTableCell::layoutAdAssets(QNNativeAd& ad) {
    auto shared = ad.shared_from_this();
    auto self = std::static_pointer_cast<QNADTableCell>(shared_from_this());
    // The ad counts its impression by watching the row it is shown in;
    // attaching lays the row out again through this same call.
    if (ad.associatedView() != self) {
        shared->prepareForDisplayInView(self);
        return;
    }
    ad_ = shared;
    ad_->delegate.reset();
    url_ = ad.defaultActionURL() ? ad.defaultActionURL()->string() : std::string();
    const auto& p = ad.properties();
    imageUrl_ = sys::textField(p, "mainimage").value_or("");
    words_ = sys::textField(p, "text").value_or(kPromotion);
    title_ = sys::textField(p, "title").value_or(kPromotion);
    ad.loadImageIntoImageView(imageView);
    ad.loadTitleIntoLabel(*titleLabel);
    ad.loadTextIntoLabel(*descLabel);
    difficultLabel->setText(kSponsorText);
    adIcon_->setHidden(false);
    // The row sizes its labels to their new texts.
    setNeedsLayout();
}

void QNADTableCell::gotoWebView() {
    // Without an address there is no page to open, and no click to count.
    if (url_.empty()) return;
    if (ad_) ad_->trackClick();
    // "isAD": the address is the ad's as given; escaping it again would
    // break landing pages whose address is already escaped.
    openWithQueryAnimated(routes::kOperationInfo,
                          {{"URL", url_}, {"Title", title_}, {"QNImage", imageUrl_}, {"QNWords", words_}, {"isAD", "YES"}},
                          true);
}
