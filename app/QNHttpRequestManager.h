#pragma once
// The shared request manager for the app server: paths are relative to the
// product web host; requests time out after 3.0 s; replies must be 2xx with
// the content type text/html or application/json and come back parsed as
// JSON, or as text (a JSON string) when they are not JSON. Completions run
// on the main queue.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNHTTPResponseSerializer.h"
#include "platform/sys/HttpClient.h"

class QNHttpRequestManager {
public:
    // The reply object: nothing for an empty body.
    using Success = std::function<void(const std::shared_ptr<sys::HttpTask>&, const std::optional<nlohmann::json>&)>;
    using Failure = std::function<void(const std::shared_ptr<sys::HttpTask>&, const sys::Error&)>;

    static QNHttpRequestManager& sharedInstance();

    // The product web host, ending in "/".
    std::string baseURL() const;
    std::chrono::milliseconds timeoutInterval{3000};
    QNHTTPResponseSerializer responseSerializer;

    // pathOrURL: a path relative to baseURL ("appdata") or an absolute URL.
    // GET parameters go into the query, POST parameters into a form body.
    std::shared_ptr<sys::HttpTask> GET(const std::string& pathOrURL, const nlohmann::json& parameters,
                                       Success success, Failure failure);
    std::shared_ptr<sys::HttpTask> POST(const std::string& pathOrURL, const nlohmann::json& parameters,
                                        Success success, Failure failure);

    // {"LEXO_SESS": ..., "LEXO_LOGIN": ...} when both session values are
    // stored (an empty value is stored too), else an empty object. Read anew
    // on each call.
    static nlohmann::json commonHeaders();

    // Asks the dictionary web host for the coin information with the session
    // headers and logs the outcome (status and size only, never the body).
    static void testCooieRequest();

    // The URL a path names (absolute URLs as they are); nothing when it does
    // not make an http(s) URL.
    std::optional<sys::Url> urlFor(const std::string& pathOrURL) const;
    // Parameters as form fields: text as it is, other values as JSON text.
    static sys::HttpFields fieldsFrom(const nlohmann::json& parameters);

private:
    QNHttpRequestManager();
    std::shared_ptr<sys::HttpTask> send(const std::string& method, const std::string& pathOrURL,
                                        const nlohmann::json& parameters, Success success, Failure failure);
    std::shared_ptr<sys::HttpTask> start(sys::HttpRequest request, Success success, Failure failure);
};
