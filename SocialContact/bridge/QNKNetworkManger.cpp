/*
 * Runs an HTTP request on a page's behalf and answers with a JSON object holding a code and, on
 * success, the parsed reply. A request is checked for a method, an absolute address and the
 * community origin before anything is sent, and refusals are answered at once. The response is
 * called on each path without an empty check, so callers must pass a real function.
 */
#include "SocialContact/bridge/QNKNetworkManger.h"

#include <memory>

#include "SocialContact/bridge/QNKPageOrigin.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"

namespace {

// Allocated once and not deleted, so a reply arriving while static objects are destroyed can still
// read it.
const auto& kRequestFailed = *new nlohmann::json{{"code", 1002}};

// Text goes out as it is, since dump() would add quotes; other values go as JSON text, so 5
// becomes "5" and null becomes "null". Anything but an object, such as absent data, gives no
// fields.
sys::HttpFields pageParameters(const nlohmann::json& data) {
    sys::HttpFields fields;
    if (!data.is_object()) return fields;
    for (const auto& [key, value] : data.items()) fields.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
    return fields;
}

bool isJsonType(const std::string& mime) {
    return mime == "application/json" || mime == "text/json" || mime == "text/javascript";
}

}  // namespace

QNKNetworkManger& QNKNetworkManger::sharedInstance() {
    static QNKNetworkManger manager;
    return manager;
}

void QNKNetworkManger::processData(const nlohmann::json& data, Response response) {
    const std::string method = sys::textField(data, "type").value_or("");
    auto url = sys::Url::parse(sys::textField(data, "url").value_or(""));
    if (method.empty() || !url || !url->isAbsolute()) return response(kRequestFailed);
    if (!QNKPageOrigin::isCommunityOrigin(*url)) {
        sys::logWarn("ajax: refused a request outside the community origin: %s", url->string().c_str());
        return response(kRequestFailed);
    }
    const auto* given = sys::field(data, "data");
    const nlohmann::json params = given ? *given : nlohmann::json();
    sys::HttpRequest request;
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        request = sys::HttpRequest::get(*url, pageParameters(params));
        request.method = method;
    } else {
        request = sys::HttpRequest::formPost(*url, pageParameters(params));
        request.method = method;
    }
    // Redirects could leave the origin: they are not followed.
    request.followRedirects = false;

    sys::HttpClient::shared().send(std::move(request), [response = std::move(response)](const sys::HttpResponse& r) {
        if (!r.ok() || !isJsonType(r.mimeType())) return response(kRequestFailed);
        // An empty body of a JSON type counts as success with {} as its data; text that does not
        // parse comes back discarded and fails below.
        const nlohmann::json parsed = r.body.empty() ? nlohmann::json::object() : sys::parseJsonDocument(r.body);
        if (parsed.is_discarded()) return response(kRequestFailed);
        response({{"code", 1000}, {"data", parsed}});
    });
}
