#pragma once
// The home screen's ads on the ad kit: native ad requests for the top card,
// the table ad placer for the stream rows, the ad server's position request for the top card,
// and the slide-in start-up ad of the boot ad manager. The app shell
// installs it as the home screen's ad source.
#include <memory>

#include "lessons/QNHomeAdSource.h"

class QNHomeAdKitSource : public QNHomeAdSource {
public:
    static constexpr const char* kPositionsPath = "/tarsel/reqpos.s";

    void loadAd(const std::string& adUnitID, std::function<void(std::shared_ptr<QNHomeAd>)> done) override;
    void loadPositions(const std::string& adUnitID, std::function<void(std::optional<std::string>)> done) override;
    // The table placer with the ad table cell, at one fixed position.
    std::shared_ptr<QNHomeStreamAds> attachStreamAds(const std::shared_ptr<ui::TableView>& table,
                                                     std::weak_ptr<ui::ViewController> screen, ui::IndexPath position,
                                                     const std::string& adUnitID,
                                                     const QNHomeAdTargeting& targeting) override;
    std::shared_ptr<ui::ViewController> slideInAd(std::function<void()> hidden) override;

    // Native ad requests started here and not answered yet. A request keeps
    // itself alive until it answers, so whoever ends the app (a test) can
    // let them finish first.
    static int pendingRequests();
};
