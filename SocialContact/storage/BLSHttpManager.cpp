/*
 * Sends the storage client's GET and POST requests through the shared HTTP client. Both methods
 * end in sendRequest, which adds the user agent and time-out, then turns the reply into a
 * BLSResponseInfo and, when that is OK, parsed JSON for the complete block. The manager holds no
 * state of its own.
 */
#include "SocialContact/storage/BLSHttpManager.h"

#include "SocialContact/storage/BLSTimeUtils.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/Device.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Random.h"

namespace {
constexpr const char* kProductToken = "BlsLinux";
constexpr const char* kClientVersion = "1.0";
}  // namespace

const std::string& BLSHttpManager::userAgent() {
    // Built on first use and then kept, so the time and random number inside stay the same for the
    // whole process and act as a run's mark. The string is never destroyed, which keeps the
    // reference valid during exit.
    static const auto& agent = *new std::string([] {
        const auto& device = sys::Device::current();
        return std::string(kProductToken) + "/" + kClientVersion + " (" + device.model + "; iOS " +
               device.systemVersion + "; " + std::to_string(BLSTimeUtils::currentMil()) +
               std::to_string(sys::randomUniform(1000)) + ")";
    }());
    return agent;
}

BLSResponseInfo BLSHttpManager::buildResponseInfo(const sys::HttpResponse& response) {
    // A transport error wins over status and body.
    if (response.error) return BLSResponseInfo::responseInfoWithNetError(*response.error);
    return BLSResponseInfo(response.status, response.body);
}

void BLSHttpManager::post(const std::string& url, std::vector<std::uint8_t> body, const sys::HttpHeaders& headers,
                          CompleteBlock complete, ProgressBlock progress) {
    sendRequest("POST", url, std::move(body), headers, std::move(complete), std::move(progress));
}

void BLSHttpManager::get(const std::string& url, const sys::HttpHeaders& headers, CompleteBlock complete) {
    sendRequest("GET", url, {}, headers, std::move(complete), nullptr);
}

void BLSHttpManager::sendRequest(const std::string& method, const std::string& url, std::vector<std::uint8_t> body,
                                 const sys::HttpHeaders& headers, CompleteBlock complete,
                                 ProgressBlock progress) {
    const auto parsed = sys::Url::parse(url);
    if (!parsed) {
        const auto info = BLSResponseInfo::responseInfoWithNetError(
            sys::httpError(sys::HttpErrorCode::BadUrl, "bad URL " + url));
        // Here the block runs on the caller's thread before sendRequest returns, so callers must
        // not hold a lock that the block takes. It must not be empty either, as calling an empty
        // std::function throws.
        complete(info, nullptr);
        return;
    }
    sys::HttpRequest request(*parsed, method);
    request.headers = headers;
    // Must follow the assignment above, which replaces the whole header set.
    request.headers.set("User-Agent", userAgent());
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(BLSUploadManager::globalConf().BLSSoTimeout);
    // A redirect therefore reaches the complete block as its own 3xx status.
    request.followRedirects = false;
    request.uploadProgress = std::move(progress);
    // The callback does not capture this, so the manager may be gone before the reply arrives.
    sys::HttpClient::shared().send(std::move(request), [complete = std::move(complete)](const sys::HttpResponse& r) {
        const BLSResponseInfo info = buildResponseInfo(r);
        nlohmann::json reply;
        if (info.isOK()) reply = sys::parseJson(r.body);
        // A body that fails to parse becomes null even though the record is OK, so blocks must
        // check the reply as well as the record.
        if (reply.is_discarded()) reply = nullptr;
        complete(info, reply);
    });
}
