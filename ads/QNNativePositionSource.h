#pragma once
// Fetches the ad positions configured for an ad unit from the ad server,
// retrying connection failures and bodies that are not JSON with doubling
// waits (1, 2, 4 ... 32 s), and reads the reply into a client positioning.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ads/QNAdPositioning.h"
#include "platform/sys/Error.h"
#include "platform/sys/Url.h"

namespace sys {
class HttpTask;
}

// Reads the positions reply: {"fixed": [{"position": r, "section": s}...],
// "repeating": {"interval": n}}.
class QNNativePositionResponseDeserializer {
public:
    static constexpr const char* kErrorDomain = "a.mirelo.iossdk.position.deserialization";
    enum Code : long { EmptyData = 0, InvalidJSON = 1, InvalidPositions = 2 };

    struct Result {
        // Empty (but present) on error.
        std::shared_ptr<QNClientAdPositioning> positioning;
        std::optional<sys::Error> error;
        // The parser's error when the body is not JSON.
        std::optional<sys::Error> underlyingError;
    };

    static QNNativePositionResponseDeserializer deserializer() { return {}; }
    Result clientPositioningForData(std::string_view data) const;
    // A number's integer value; a string of only "0123456789-" read as an
    // integer; anything else (missing, null, other strings) the default.
    static long long integerFromDictionary(const nlohmann::json& dictionary, const std::string& key,
                                           long long defaultValue);
};

class QNNativePositionSource : public std::enable_shared_from_this<QNNativePositionSource> {
public:
    static constexpr const char* kErrorDomain = "a.varno.iossdk.positioningsource";
    enum Code : long { EmptyAdUnitIdentifier = 0, PositionsNotConfigured = 1 };
    using CompletionHandler =
        std::function<void(std::shared_ptr<QNClientAdPositioning> positioning, std::optional<sys::Error> error)>;

    static std::shared_ptr<QNNativePositionSource> create() { return std::make_shared<QNNativePositionSource>(); }
    ~QNNativePositionSource();

    double maximumRetryInterval = 60.0;
    double minimumRetryInterval = 1.0;
    double retryInterval() const { return retryInterval_; }
    unsigned retryCount() const { return retryCount_; }

    // The handler runs exactly once per load unless the load is cancelled;
    // at once (with code 0) for an empty ad unit.
    void loadPositionsWithAdUnitIdentifier(const std::string& adUnitIdentifier, CompletionHandler handler);
    static std::optional<sys::Url> serverURLWithAdUnitIdentifier(const std::string& adUnitIdentifier);
    // Stops the request and every scheduled retry; the handler is not called.
    void cancel();

private:
    void startConnection();
    void retryLoadingPositions();
    void connectionDidFinishLoading(const std::string& body);
    void retryOrFail(const sys::Error& error);
    void finish(std::shared_ptr<QNClientAdPositioning> positioning, std::optional<sys::Error> error);
    std::string retryKey() const;

    std::string adUnitIdentifier_;
    CompletionHandler completionHandler_;
    std::shared_ptr<sys::HttpTask> connection_;
    std::uint64_t generation_ = 0;
    double retryInterval_ = 1.0;
    unsigned retryCount_ = 0;
};
