/*
 * Turns an ad unit's identifier into a set of ad positions by way of an HTTP request, or into an
 * error for the caller. A load stores the handler and resets the retry state, then startConnection
 * sends the request. The reply goes through the deserializer and ends in finish or in retryOrFail,
 * which schedules another startConnection. A generation number, raised by each start and by
 * cancel, tells replies of the current request from late ones. Callbacks hold the source weakly
 * through shared_from_this, so a shared_ptr must own it before a load starts.
 */
#include "ads/QNNativePositionSource.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "ads/QNAdLog.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNIdentityProvider.h"
#include "ads/QNJSONReading.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"

namespace {

constexpr long kMinimumRepeatingInterval = 2;
constexpr long kMaximumRepeatingInterval = 65536;
constexpr const char* kFixedKey = "fixed";
constexpr const char* kRepeatingKey = "repeating";
constexpr const char* kPositionKey = "position";
constexpr const char* kSectionKey = "section";
constexpr const char* kIntervalKey = "interval";

using Deserializer = QNNativePositionResponseDeserializer;

sys::Error deserializationError(long code, std::string description) {
    return sys::Error{Deserializer::kErrorDomain, code, std::move(description)};
}

std::string format(const char* fmt, const std::string& a, long long b) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, a.c_str(), b);
    return buffer;
}

// Checks one entry of the fixed list without converting it. The default of -1 makes a missing or
// unreadable row fail the same test as a negative one, while 0 passes. A section may be absent,
// but when its key is present it must read as 0 or more, so a null section is rejected.
std::optional<sys::Error> validatePositionObject(const nlohmann::json& position) {
    const char* invalid = "Position object has an invalid \"%s\" value or is not a positive number: %lld.";
    if (!position.is_object())
        return deserializationError(Deserializer::InvalidPositions,
                                    "Position object is not a dictionary: " + position.dump() + ".");
    if (position.contains(kSectionKey)) {
        const auto section = Deserializer::integerFromDictionary(position, kSectionKey, -1);
        if (section < 0) return deserializationError(Deserializer::InvalidPositions, format(invalid, kSectionKey, section));
    }
    const auto row = Deserializer::integerFromDictionary(position, kPositionKey, -1);
    if (row < 0) return deserializationError(Deserializer::InvalidPositions, format(invalid, kPositionKey, row));
    return std::nullopt;
}

}  // namespace

long long Deserializer::integerFromDictionary(const nlohmann::json& dictionary, const std::string& key,
                                              long long defaultValue) {
    if (!dictionary.is_object()) return defaultValue;
    auto it = dictionary.find(key);
    if (it == dictionary.end()) return defaultValue;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) return sys::integerValue(std::trunc(it->get<double>())).value_or(defaultValue);
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        if (text.find_first_not_of("0123456789-") != std::string::npos) return defaultValue;
        // Read as a leading integer: "-" or "" give 0, "1-2" gives 1.
        long long value = 0;
        bool negative = false;
        std::size_t i = 0;
        if (i < text.size() && text[i] == '-') {
            negative = true;
            ++i;
        }
        for (; i < text.size() && text[i] != '-'; ++i) {
            value = value * 10 + (text[i] - '0');
            // Tested after each digit, this stops long before a long long can overflow: at most
            // one more digit is appended to a value of up to 1e12. The digits after that are not
            // read.
            if (value > 1'000'000'000'000LL) break;
        }
        return negative ? -value : value;
    }
    return defaultValue;
}

// Validates the whole reply before filling the positioning: fixed paths gather in a local list and
// the interval in a local number, and both are handed over at the end. A bad entry anywhere
// therefore leaves the positioning empty instead of half filled.
Deserializer::Result Deserializer::clientPositioningForData(std::string_view data) const {
    Result result{QNClientAdPositioning::positioning(), std::nullopt, std::nullopt};
    if (data.empty()) {
        result.error = deserializationError(EmptyData, "Positioning cannot be created from nil or empty data.");
        return result;
    }
    sys::Error parseError;
    auto json = qn_JSONObjectWithData(data, true, &parseError);
    if (!json) {
        result.error = deserializationError(InvalidJSON, "Failed to deserialize JSON.");
        // No other branch sets underlyingError, and connectionDidFinishLoading uses it to tell a
        // body worth asking for again from a well-formed reply without usable positions.
        result.underlyingError = parseError;
        return result;
    }
    std::vector<ui::IndexPath> fixed;
    if (json->is_object() && json->contains(kFixedKey)) {
        const auto& list = (*json)[kFixedKey];
        if (!list.is_array()) {
            result.error = deserializationError(InvalidPositions, std::string("Expected object for key \"") + kFixedKey +
                                                                      "\" to be an array. Actual: " + list.dump());
            return result;
        }
        for (const auto& position : list) {
            if (auto error = validatePositionObject(position)) {
                result.error = error;
                return result;
            }
            fixed.push_back(ui::IndexPath{int(integerFromDictionary(position, kSectionKey, 0)),
                                          int(integerFromDictionary(position, kPositionKey, 0))});
        }
    }
    long long interval = 0;
    if (json->is_object() && json->contains(kRepeatingKey)) {
        const auto& repeating = (*json)[kRepeatingKey];
        if (!repeating.is_object()) {
            result.error = deserializationError(
                InvalidPositions, "Repeating interval object is not a dictionary: " + repeating.dump() + ".");
            return result;
        }
        interval = integerFromDictionary(repeating, kIntervalKey, 0);
        // A missing interval reads as 0 and fails here too. The bounds are inclusive, so 2 and
        // 65536 pass and 1 does not.
        if (interval < kMinimumRepeatingInterval || interval > kMaximumRepeatingInterval) {
            char buffer[256];
            std::snprintf(buffer, sizeof buffer,
                          "\"%s\" value in repeating interval object needs to be between %ld and %ld: %lld.",
                          kIntervalKey, kMinimumRepeatingInterval, kMaximumRepeatingInterval, interval);
            result.error = deserializationError(InvalidPositions, buffer);
            return result;
        }
    }
    // A top-level array or number skips both blocks above and ends here, as does an empty fixed
    // list on its own. The interval is now either 0 or within its bounds.
    if (fixed.empty() && interval <= 0) {
        result.error = deserializationError(InvalidPositions,
                                            "Positioning object must have either fixed positions or a repeating interval.");
        return result;
    }
    for (auto p : fixed) result.positioning->addFixedIndexPath(p);
    result.positioning->enableRepeatingPositionsWithInterval(unsigned(interval));
    return result;
}

QNNativePositionSource::~QNNativePositionSource() { cancel(); }

std::optional<sys::Url> QNNativePositionSource::serverURLWithAdUnitIdentifier(const std::string& adUnitIdentifier) {
    // Both values are the app's own (its ad unit, the kit's identifier): they
    // go as they are, as in the ad request itself.
    return sys::Url::parse("http://" + QNAdServerURLBuilder::adServerHost(false) + "/tarsel/reqpos?id=" +
                           adUnitIdentifier + "&v=1&nsv=1.0.0&udid=" + QNIdentityProvider::identifier());
}

// The object's address gives each live source its own key, so cancel reaches this source's timer
// and not another's. Scheduling and cancelling must build the same text.
std::string QNNativePositionSource::retryKey() const {
    char key[64];
    std::snprintf(key, sizeof key, "QNNativePositionSource.retry.%p", static_cast<const void*>(this));
    return key;
}

void QNNativePositionSource::loadPositionsWithAdUnitIdentifier(const std::string& adUnitIdentifier,
                                                               CompletionHandler handler) {
    if (adUnitIdentifier.empty()) {
        if (handler) handler(nullptr, sys::Error{kErrorDomain, EmptyAdUnitIdentifier, ""});
        return;
    }
    adUnitIdentifier_ = adUnitIdentifier;
    completionHandler_ = std::move(handler);
    retryCount_ = 0;
    retryInterval_ = minimumRetryInterval;
    QNLogInfo("Requesting ad positions for native ad unit (%s).", adUnitIdentifier.c_str());
    startConnection();
}

void QNNativePositionSource::startConnection() {
    if (auto running = std::exchange(connection_, nullptr)) running->cancel();
    // Raised before the send, so a reply to an earlier request carries an older number and is
    // dropped by the comparison in the callback, even if it was already on its way when its task
    // was cancelled.
    const auto generation = ++generation_;
    auto url = serverURLWithAdUnitIdentifier(adUnitIdentifier_);
    if (!url) return retryOrFail(sys::Error{"a.mirelo.iossdk.position", -1, "bad positions URL"});
    sys::HttpRequest request;
    request.url = *url;
    std::weak_ptr<QNNativePositionSource> weak = shared_from_this();
    connection_ = sys::HttpClient::shared().send(request, [weak, generation](const sys::HttpResponse& response) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;
        self->connection_.reset();
        if (response.error) return self->retryOrFail(*response.error);
        // The status is not examined: whatever body arrives is read.
        self->connectionDidFinishLoading(std::string(response.body.begin(), response.body.end()));
    });
}

void QNNativePositionSource::retryLoadingPositions() {
    ++retryCount_;
    QNLogInfo("Retrying positions (retry attempt #%u).", retryCount_);
    startConnection();
}

void QNNativePositionSource::connectionDidFinishLoading(const std::string& body) {
    auto result = QNNativePositionResponseDeserializer::deserializer().clientPositioningForData(body);
    if (!result.error) return finish(result.positioning, std::nullopt);
    QNLogDebug("Position deserialization failed with error: %s", result.error->message.c_str());
    // An empty body has no underlying error, so it is not retried: it ends at once as
    // PositionsNotConfigured, as does JSON with invalid positions. The deserializer's own message
    // then goes to the debug log alone.
    if (result.underlyingError && result.underlyingError->code != 0) return retryOrFail(*result.error);
    finish(nullptr, sys::Error{kErrorDomain, PositionsNotConfigured, ""});
}

void QNNativePositionSource::retryOrFail(const sys::Error& error) {
    // With the default limits the waits are 1, 2, 4, 8, 16 and 32 seconds. The next doubling, 64,
    // is capped to 60, which meets this test, so the seventh failed request is the last and its
    // error goes to the handler.
    if (retryInterval_ >= maximumRetryInterval) return finish(nullptr, error);
    std::weak_ptr<QNNativePositionSource> weak = shared_from_this();
    sys::MainLoop::shared().postAfter(
        sys::seconds(retryInterval_),
        [weak] {
            if (auto self = weak.lock()) self->retryLoadingPositions();
        },
        retryKey());
    retryInterval_ = std::min(retryInterval_ * 2, maximumRetryInterval);
}

void QNNativePositionSource::finish(std::shared_ptr<QNClientAdPositioning> positioning, std::optional<sys::Error> error) {
    // The handler is taken out of the member before it runs, so it can start a new load on this
    // source without the new handler being wiped, and a second finish has nothing to call.
    auto handler = std::exchange(completionHandler_, nullptr);
    if (handler) handler(std::move(positioning), std::move(error));
}

// The destructor runs this too, so nothing here may call shared_from_this, which throws once the
// last owner is gone.
void QNNativePositionSource::cancel() {
    ++generation_;
    if (auto running = std::exchange(connection_, nullptr)) running->cancel();
    sys::MainLoop::shared().cancel(retryKey());
    completionHandler_ = nullptr;
}
