#pragma once
// Fetches the community entry list from the maker's learning host and
// groups it into rows of two buttons. The host is the standard defaults
// setting "SFLearnWebHost" (a base URL). Nothing is kept between calls.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "profile/QNSocialEnterPointItem.h"

class QNSocialEnterPointManager {
public:
    static constexpr const char* kHostKey = "SFLearnWebHost";
    static constexpr const char* kPath = "doroz/json/sunfall";

    using Items = std::vector<std::shared_ptr<QNSocialEnterPointItem>>;
    // Runs complete once, on the main queue, with the rows or nothing.
    static void fetchItemsComplete(std::function<void(std::optional<Items>)> complete);
    // The reply's "data" buttons then its "more" button, two to a row;
    // nothing when "data" is not an array.
    static std::optional<Items> itemsWithResponseObject(const std::optional<nlohmann::json>& reply);
    static std::string requestURL();
};
