#pragma once
// One card of the home screen's header band, made from a header object of
// the operations reply: its picture ("imgUrl") and the navigation action it
// opens ("act"). A card may carry an ad, which marks it as one (badge and
// click tracking).
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/XTableViewCellItem.h"

class QNHomeAd;

class QNLevelHeaderItem : public XTableViewCellItem {
public:
    std::string img;
    // The card's action object, opened through the operation rows' opener.
    nlohmann::json urlAction;
    // The ad the card shows, when it is the top ad card.
    std::shared_ptr<QNHomeAd> ad;

    void updateWithDictionary(const nlohmann::json& dictionary) override;
    // Opens the card's action (nothing when it has none).
    void open() const;
};
