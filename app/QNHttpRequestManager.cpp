/*
 * Turns a path or URL plus JSON parameters into an HTTP request, sends it through the shared
 * client and hands the decoded reply to one of two callbacks. GET and POST both run through send,
 * which resolves the address and encodes the parameters, and then start, which applies the timeout
 * and the serializer. commonHeaders reads the session values from the credential store;
 * testCooieRequest adds them to its request, while send itself adds none.
 */
#include "app/QNHttpRequestManager.h"

#include "app/QNCredentialStore.h"

#include "app/QNHTTPProtocol.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"

namespace {
constexpr const char* kCoinInfoPath = "coin/info";
}

QNHttpRequestManager::QNHttpRequestManager() { QNHTTPProtocol::registerClass(); }

QNHttpRequestManager& QNHttpRequestManager::sharedInstance() {
    // Allocated once and never deleted, so the manager stays usable by code that still runs during
    // static destruction at exit.
    static auto& manager = *new QNHttpRequestManager();
    QNHTTPProtocol::registerClass();  // again after a test reset dropped it
    return manager;
}

std::string QNHttpRequestManager::baseURL() const { return QNServerConfig::productWebHost(); }

std::optional<sys::Url> QNHttpRequestManager::urlFor(const std::string& pathOrURL) const {
    auto url = sys::Url::parse(pathOrURL);
    // A string that parses as an absolute URL is kept as it is; "appdata" does not, so it is
    // resolved against the product web host.
    if (!url || !url->isAbsolute()) {
        auto base = sys::Url::parse(baseURL());
        if (!base) return std::nullopt;
        url = base->resolve(pathOrURL);
    }
    // Checked after resolving, so an absolute URL with another scheme is refused too, and send
    // then reports it as a bad URL.
    if (!url || !(url->hasScheme("http") || url->hasScheme("https"))) return std::nullopt;
    return url;
}

sys::HttpFields QNHttpRequestManager::fieldsFrom(const nlohmann::json& parameters) {
    sys::HttpFields fields;
    if (!parameters.is_object()) return fields;
    // {"q": "cat", "page": 2} gives page=2 and q=cat: the default JSON object iterates in key
    // order, and a string skips dump(), which would put quotes around it. A null value is sent as
    // the text null.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        fields.emplace_back(it.key(), it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
    return fields;
}

std::shared_ptr<sys::HttpTask> QNHttpRequestManager::GET(const std::string& pathOrURL, const nlohmann::json& parameters,
                                                         Success success, Failure failure) {
    return send("GET", pathOrURL, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<sys::HttpTask> QNHttpRequestManager::POST(const std::string& pathOrURL, const nlohmann::json& parameters,
                                                          Success success, Failure failure) {
    return send("POST", pathOrURL, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<sys::HttpTask> QNHttpRequestManager::send(const std::string& method, const std::string& pathOrURL,
                                                          const nlohmann::json& parameters, Success success,
                                                          Failure failure) {
    auto url = urlFor(pathOrURL);
    if (!url) {
        // Posted instead of called directly, so the failure callback does not run inside the
        // caller's own GET or POST call. Its handle is null because no task was made.
        sys::post([failure, pathOrURL] {
            if (failure) failure(nullptr, sys::httpError(sys::HttpErrorCode::BadUrl, "bad URL: " + pathOrURL));
        });
        return nullptr;
    }
    const auto fields = fieldsFrom(parameters);
    auto request = method == "GET" ? sys::HttpRequest::get(*url, fields) : sys::HttpRequest::formPost(*url, fields);
    return start(std::move(request), std::move(success), std::move(failure));
}

std::shared_ptr<sys::HttpTask> QNHttpRequestManager::start(sys::HttpRequest request, Success success, Failure failure) {
    request.timeout = timeoutInterval;
    // Copied, so a later change to responseSerializer does not affect how the reply to this
    // request is decoded.
    auto serializer = responseSerializer;
    // The callback wants the task handle, which exists only once the client's send has returned.
    // Both therefore share this cell: the assignment below fills it, and the callback reads it
    // when the reply arrives.
    auto task = std::make_shared<std::shared_ptr<sys::HttpTask>>();
    *task = sys::HttpClient::shared().send(
        std::move(request), [serializer, success, failure, task](const sys::HttpResponse& response) {
            std::optional<sys::Error> error;
            auto object = serializer.responseObject(response, error);
            auto handle = *task;
            // The callback captures the cell that holds the task, so a task that kept its callback
            // would keep itself alive; emptying the cell ends that. The local handle keeps the
            // task valid through the call below.
            task->reset();
            if (error) {
                if (failure) failure(handle, *error);
            } else if (success) {
                success(handle, object);
            }
        });
    return *task;
}

nlohmann::json QNHttpRequestManager::commonHeaders() {
    const auto sess = QNCredentialStore::stringForKey(kQNSessionKey);
    const auto login = QNCredentialStore::stringForKey(kQNLoginKey);
    if (!sess || !login) return nlohmann::json::object();
    return {{kQNSessionKey, *sess}, {kQNLoginKey, *login}};
}

void QNHttpRequestManager::testCooieRequest() {
    auto url = sys::Url::parse(QNServerConfig::dictWebHost());
    if (!url) return;
    auto target = url->resolve(kCoinInfoPath);
    if (!target) return;
    sys::HttpRequest request = sys::HttpRequest::get(*target);
    const auto session = commonHeaders();
    for (auto it = session.begin(); it != session.end(); ++it) request.headers.set(it.key(), it.value().get<std::string>());
    // sendSync blocks until there is a reply, so it runs on the global queue and not on the
    // caller's thread. The request is captured by value because this function may have returned by
    // then.
    sys::DispatchQueue::global().async([request] {
        const auto reply = sys::HttpClient::shared().sendSync(request);
        sys::logDebug("coin information: status %d, %zu bytes", reply.status, reply.body.size());
    });
}
