/*
 * Builds the list address, fetches it and turns the JSON reply into row items. A bad address, a
 * failed request, unreadable JSON and a reply of the wrong shape all reach the caller as an empty
 * optional. The grouping step uses no network and can be called alone with a parsed reply.
 */
#include "profile/QNSocialEnterPointManager.h"

#include "app/SunFallServerAPI.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {
constexpr const char* kDefaultHost = "http://learn.mirelo.com/";
}  // namespace

std::string QNSocialEnterPointManager::requestURL() {
    std::string host = sys::UserDefaults::standard().stringForKey(kHostKey).value_or("");
    if (host.empty()) host = kDefaultHost;
    // kPath has no leading slash, so the host must end in one. The default above ensures that
    // back() is not called on an empty string.
    if (host.back() != '/') host += '/';
    return host + kPath + "?" + SunFallServerAPI::userAgentInfoString();
}

void QNSocialEnterPointManager::fetchItemsComplete(std::function<void(std::optional<Items>)> complete) {
    const auto url = sys::Url::parse(requestURL());
    if (!url) {
        // Posted rather than called here, so that complete does not run inside the caller's own
        // call.
        sys::post([complete] { complete(std::nullopt); });
        return;
    }
    sys::HttpClient::shared().send(sys::HttpRequest::get(*url), [complete](const sys::HttpResponse& r) {
        std::optional<nlohmann::json> reply;
        if (r.ok()) {
            auto parsed = sys::parseJson(r.text());
            if (!parsed.is_discarded()) reply = std::move(parsed);
        }
        complete(itemsWithResponseObject(reply));
    });
}

std::optional<QNSocialEnterPointManager::Items> QNSocialEnterPointManager::itemsWithResponseObject(
    const std::optional<nlohmann::json>& reply) {
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto data = reply->find("data");
    if (data == reply->end() || !data->is_array()) return std::nullopt;
    nlohmann::json buttons = *data;
    // Without "more" an empty text stands in its place, and is skipped below.
    buttons.push_back(reply->value("more", nlohmann::json("")));
    // Starting with one group keeps back() valid. It also means that a reply with no usable button
    // still yields one row, without models.
    std::vector<std::vector<std::shared_ptr<QNSocialEnterPointButtonModel>>> groups(1);
    for (const auto& b : buttons) {
        if (!b.is_object()) continue;
        // A new group is opened only when another button needs it, so a full last row is not
        // followed by an empty one. Four channels and "more" give rows of 2, 2 and 1.
        if (groups.back().size() == 2) groups.emplace_back();
        groups.back().push_back(XObject::objectWithDictionary<QNSocialEnterPointButtonModel>(b));
    }
    Items items;
    for (auto& g : groups) {
        auto item = std::make_shared<QNSocialEnterPointItem>();
        item->buttonModels = std::move(g);
        items.push_back(item);
    }
    return items;
}
