#pragma once
// A tappable action from server data: a web page or route (type 0), or a
// list of level rows (type 1).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/XObject.h"

class QNURLAction : public XObject {
public:
    enum Type : int64_t { kTypeLink = 0, kTypeLevels = 1 };

    std::optional<std::string> shareBrief;
    std::optional<std::string> shareImg;
    std::optional<std::string> title;
    int64_t type = 0;
    std::optional<std::string> url;
    // Lesson-database row ids, shown as level rows.
    nlohmann::json missions;

    const XFieldTable& fields() const override;
};
