#pragma once
// A page's HTTP request ("ajax"), answered with the parsed JSON reply. Only
// the community origin is reached (over HTTPS, or a loopback test server),
// with a cap on the reply's size, so a page cannot use the app's cookies
// elsewhere or flood it. The time-out is the connection's own.
#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

class QNKNetworkManger {
public:
    using Response = std::function<void(const nlohmann::json&)>;
    static constexpr std::size_t kMaxReplyBytes = 1 << 20;

    static QNKNetworkManger& sharedInstance();
    void processData(const nlohmann::json& data, Response response);

private:
    QNKNetworkManger() = default;
};
