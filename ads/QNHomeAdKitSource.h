#pragma once
// The home screen's ads on the ad kit: native ad requests for the top card
// and the stream rows, the ad server's position request for the top card,
// and the slide-in start-up ad of the boot ad manager. The app shell
// installs it as the home screen's ad source.
#include <memory>

#include "kit/XTableViewCell.h"
#include "lessons/QNHomeAdSource.h"

class QNNativeAd;
class QNADTableCell;

// A stream ad row of a cell-item list: the ad row cell inside a list cell.
class QNHomeAdRowItem : public XTableViewCellItem {
public:
    explicit QNHomeAdRowItem(std::shared_ptr<QNNativeAd> ad) : ad(std::move(ad)) {}
    std::shared_ptr<QNNativeAd> ad;
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>& table) override;
};

class QNHomeAdRowCell : public XTableViewCell {
public:
    using XTableViewCell::XTableViewCell;
    void init() override;
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    std::shared_ptr<QNADTableCell> adCell;
};

class QNHomeAdKitSource : public QNHomeAdSource {
public:
    static constexpr const char* kPositionsPath = "/tarsel/reqpos.s";

    void loadAd(const std::string& adUnitID, std::function<void(std::shared_ptr<QNHomeAd>)> done) override;
    void loadPositions(const std::string& adUnitID, std::function<void(std::optional<std::string>)> done) override;
    void loadStreamAds(const std::string& adUnitID, const QNHomeAdTargeting& targeting, size_t count,
                       std::function<void(XTableItems)> done) override;
    std::shared_ptr<ui::ViewController> slideInAd(std::function<void()> hidden) override;

    // Native ad requests started here and not answered yet. A request keeps
    // itself alive until it answers, so whoever ends the app (a test) can
    // let them finish first.
    static int pendingRequests();
};
