#pragma once
// A page's HTTP request ("ajax"), answered with the parsed JSON reply. Only
// the community origin is reached (over HTTPS, or a loopback test server),
// so a page cannot use the app's cookies elsewhere. The time-out is the
// connection's own.
#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

class QNKNetworkManger {
public:
    using Response = std::function<void(const nlohmann::json&)>;

    static QNKNetworkManger& sharedInstance();
    void processData(const nlohmann::json& data, Response response);

private:
    QNKNetworkManger() = default;
};
