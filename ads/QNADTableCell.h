#pragma once
// The level list's row for one native ad: the list's style-1 promotion row
// (picture, title, description, difficulty line), laid out as that row is,
// with a small ad badge on the picture. A tap opens the ad's page in the
// in-app web page.
#include <memory>
#include <string>

#include "ads/QNNativeAd.h"
#include "lessons/QNOperationTableItem.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ImageView.h"

class QNADTableCell : public QNOperationTableCellStyle1, public QNNativeAdRendering {
public:
    static constexpr const char* kSponsorText = "赞助商广告";
    static constexpr double kRowHeight = 100;

    using QNOperationTableCellStyle1::QNOperationTableCellStyle1;
    void init() override;

    // Fills the row from the ad. The impression is the kit's to count (at
    // least half of the row on screen for 1 s): the row only makes sure the
    // ad watches it.
    void layoutAdAssets(QNNativeAd& ad) override;
    static ui::Size sizeWithMaximumWidth(double width) { return {width, kRowHeight}; }
    // Tracks the click once per ad and opens the ad's page.
    void gotoWebView();

    void layoutSubviews() override;

    const std::shared_ptr<QNNativeAd>& ad() const { return ad_; }
    const std::string& url() const { return url_; }
    const std::string& imageUrl() const { return imageUrl_; }
    const std::string& words() const { return words_; }
    const std::string& title() const { return title_; }
    const std::shared_ptr<ui::ImageView>& adIcon() const { return adIcon_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }

private:
    std::shared_ptr<QNNativeAd> ad_;
    std::string url_, imageUrl_, words_, title_;
    std::shared_ptr<ui::ImageView> adIcon_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
};
