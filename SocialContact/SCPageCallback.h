#pragma once
// A page's response callback handed to a screen that a route opens: route
// queries are JSON, so the query carries a token and the screen takes the
// callback under it (once).
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

using SCPageResponse = std::function<void(const nlohmann::json&)>;

class SCPageCallback {
public:
    static std::string store(SCPageResponse callback);
    // The callback under token, removed; empty when there is none.
    static SCPageResponse take(const std::string& token);
};
