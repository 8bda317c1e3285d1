#pragma once
// The home screen's ads as this library sees them. The ad kit lives in a
// library above this one (it links lessons), so the app shell installs a
// source built on the kit; without one the home screen shows no ads.
//
// The stream's native ad rows come through here as ready rows that the home
// screen puts at their places in its operations section; a stream ad placer
// can take that over by answering loadStreamAds with its own rows.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/XTableViewCellItem.h"

namespace ui {
class ViewController;
}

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
    // Native ad rows of the stream unit, at most count of them (possibly
    // none).
    virtual void loadStreamAds(const std::string& adUnitID, const QNHomeAdTargeting& targeting, size_t count,
                               std::function<void(XTableItems rows)> done) = 0;
    // The slide-in start-up ad screen when a start-up ad is current, else
    // nullptr; hidden runs every time the ad slides away.
    virtual std::shared_ptr<ui::ViewController> slideInAd(std::function<void()> hidden) = 0;

    static void setShared(std::shared_ptr<QNHomeAdSource> source);
    static std::shared_ptr<QNHomeAdSource> shared();
};
