#include "ads/QNADTableCell.h"
#include "ads/QNAdHelpers.h"

#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/XAppearance.h"
#include "platform/sys/JsonField.h"

namespace {
constexpr const char* kPromotion = "推广";

std::shared_ptr<XLabel> makeLabel(double size, const ui::Color& color) {
    auto label = XLabel::create();
    // Short texts set once per ad: drawn in place.
    label->drawsAsynchronously = false;
    label->setFont(XSystemFont(size));
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

}  // namespace

void QNADTableCell::init() {
    auto content = contentView();
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setClipsToBounds(true);
    content->addSubview(imageView_);
    titleLabel_ = makeLabel(20, ui::Color::black());
    content->addSubview(titleLabel_);
    descLabel_ = makeLabel(13, XColorWithHex(palette::kDescriptionText));
    content->addSubview(descLabel_);
    difficultyIcon_ = std::make_shared<ui::ImageView>();
    content->addSubview(difficultyIcon_);
    difficultLabel_ = std::make_shared<ui::Label>();
    difficultLabel_->setFont(XSystemFont(12));
    difficultLabel_->setTextColor(XColorWithHex(palette::kHintText));
    content->addSubview(difficultLabel_);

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
    ui::TableViewCell::layoutSubviews();
    ui::Rect b = bounds();
    imageView_->setFrame(ui::Rect(15, 10, 120, b.size.height - 20));
    double x = imageView_->frame().maxX() + 10;
    double w = std::max(0.0, b.size.width - x - 15);
    titleLabel_->setFrame(ui::Rect(x, 12, w, 24));
    descLabel_->setFrame(ui::Rect(x, 40, w, 34));
    difficultyIcon_->setFrame(ui::Rect(x, b.size.height - 26, 14, 14));
    difficultLabel_->setFrame(ui::Rect(x + 18, b.size.height - 28, w - 18, 18));
    // The badge sits on the picture: right edges aligned, 3.5 points above
    // its bottom.
    ui::Rect pic = imageView_->frame();
    adIcon_->setFrame(ui::Rect(pic.maxX() - 50, pic.maxY() - 3.5 - 20, 50, 20));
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
    ad.loadImageIntoImageView(imageView_);
    ad.loadTitleIntoLabel(*titleLabel_);
    ad.loadTextIntoLabel(*descLabel_);
    difficultLabel_->setText(kSponsorText);
    adIcon_->setHidden(false);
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
