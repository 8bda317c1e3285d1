#pragma once
// The home screen's ads as this library sees them. The ad kit lives in a
// library above this one (it links lessons), so the app shell installs a
// source built on the kit (LessonsHooks::homeAds); without one the home
// screen shows no ads.
//
// The stream's native ad rows come from a stream ad placer the source puts
// on the home screen's table: the placer answers the table for the ad rows
// and passes everything else on to the screen in the screen's own index
// paths, so the screen's items never hold an ad.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/IndexPath.h"

namespace ui {
class TableView;
class ViewController;
}  // namespace ui

// One delivered native ad.
class QNHomeAd {
public:
    virtual ~QNHomeAd() = default;
    virtual nlohmann::json properties() const = 0;
    // The absolute text of the ad's default action URL ("" without one).
    virtual std::string defaultActionURL() const = 0;
    virtual void trackImpression() = 0;
    virtual void trackClick() = 0;
};

// What a native ad request asks for.
struct QNHomeAdTargeting {
    std::set<std::string> desiredAssets;
    std::string keywords;
};

// A stream ad placer on a table. The table's own calls that name rows go
// through it while it lives: it converts the caller's index paths to the
// table's and tells the placer the content changed.
class QNHomeStreamAds {
public:
    virtual ~QNHomeStreamAds() = default;
    virtual void reloadData() = 0;
    virtual void deselectRow(ui::IndexPath ip, bool animated) = 0;
};

class QNHomeAdSource {
public:
    virtual ~QNHomeAdSource() = default;

    // One native ad of the unit; nullptr on failure. Runs done once, on the
    // main queue.
    virtual void loadAd(const std::string& adUnitID, std::function<void(std::shared_ptr<QNHomeAd>)> done) = 0;
    // The ad server's position reply for the unit, as its body; none on
    // failure.
    virtual void loadPositions(const std::string& adUnitID,
                               std::function<void(std::optional<std::string> body)> done) = 0;
    // Puts a stream ad placer on the table, which must already have its data
    // source and delegate, with one ad row at the table's index path
    // position, and starts loading the unit's ads (once). The table is the
    // placer's for as long as the returned object lives; it gives the table
    // its data source and delegate back when it goes.
    virtual std::shared_ptr<QNHomeStreamAds> attachStreamAds(const std::shared_ptr<ui::TableView>& table,
                                                             std::weak_ptr<ui::ViewController> screen,
                                                             ui::IndexPath position, const std::string& adUnitID,
                                                             const QNHomeAdTargeting& targeting) = 0;
    // The slide-in start-up ad screen when a start-up ad is current, else
    // nullptr; hidden runs every time the ad slides away.
    virtual std::shared_ptr<ui::ViewController> slideInAd(std::function<void()> hidden) = 0;
};
