#include "SocialContact/SCAudioUploader.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "SocialContact/SCServerConfig.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"

namespace {

// The token reply's upload: bucket, object and token, then the storage
// client; runs on a background thread (the storage manager's first use looks
// its hosts up synchronously).
void uploadWithTokenReply(const std::string& filePath, const sys::HttpResponse& response,
                          const SCUploadCompletion& complete) {
    if (response.error || response.body.empty()) {
        complete(std::nullopt, false);
        return;
    }
    const auto reply = sys::parseJson(response.body);
    if (reply.is_discarded()) {
        complete(std::nullopt, false);
        return;
    }
    // A "code" whose integer value is not 0 (or that has none) is a refusal.
    if (const auto* code = sys::field(reply, "code"); code && sys::looseIntegerValue(*code) != std::optional<int64_t>(0)) {
        complete(std::nullopt, false);
        return;
    }
    const nlohmann::json data = reply.is_object() && reply.contains("data") ? reply["data"] : nlohmann::json();
    const std::string bucket = sys::textField(data, "Bucket").value_or("");
    const std::string object = sys::textField(data, "Object").value_or("");
    const std::string token = sys::textField(data, "token").value_or("");
    auto manager = BLSUploadManager::sharedInstanceWithRecorder(nullptr, nullptr);
    manager->putFileByHttp(
        filePath, bucket, object, token,
        [complete, bucket, object](const BLSResponseInfo& info, const std::string&, const nlohmann::json&) {
            if (info.isOK()) {
                complete(SCAudioUploader::publicURL(bucket, object), true);
            } else {
                sys::logDebug("voice upload failed: %s", info.description().c_str());
                complete(std::nullopt, false);
            }
        },
        nullptr);
}

}  // namespace

std::string SCAudioUploader::publicURL(const std::string& bucket, const std::string& object) {
    return SCServerConfig::publicHost() + "/" + bucket + "/" + object;
}

void SCAudioUploader::uploadAudio(const std::string& filePath, SCUploadCompletion complete) {
    const auto slash = filePath.rfind('/');
    const std::string last = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    const std::string name = sys::percentDecode(last).value_or(last);
    // The name stays one query value: what would add or cut a parameter is escaped.
    const auto url = sys::Url::parse(SCServerConfig::tokenHost() + "/token?name=" + sys::percentEncodeQueryValue(name));
    if (!url) {
        sys::DispatchQueue::global().async([complete] { complete(std::nullopt, false); });
        return;
    }
    sys::HttpClient::shared().send(
        sys::HttpRequest::get(*url),
        [filePath, complete](const sys::HttpResponse& r) { uploadWithTokenReply(filePath, r, complete); },
        [](std::function<void()> fn) { sys::DispatchQueue::global().async(std::move(fn)); });
}
