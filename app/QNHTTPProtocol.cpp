/*
 * Installs one interceptor on the shared HTTP client that writes the session and login values into
 * the cookie header of requests to maker hosts. The interceptor's id doubles as the registered
 * flag, and a mutex guards it in registration, query and test reset. The work is the header
 * change: the interceptor drops the result of canInitWithRequest.
 */
#include "app/QNHTTPProtocol.h"

#include <mutex>

#include "app/QNHttpRequestManager.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/TestReset.h"

namespace {

std::mutex registrationLock;
int interceptorId = 0;

}  // namespace

void QNHTTPProtocol::registerClass() {
    std::lock_guard<std::mutex> lock(registrationLock);
    if (interceptorId) return;
    interceptorId = sys::HttpClient::shared().addInterceptor([](sys::HttpRequest& r) { canInitWithRequest(r); });
    // The shared client drops its interceptors between tests; so must we.
    sys::registerResetForTesting("QNHTTPProtocol", [] {
        // Clearing the id as well as removing the interceptor lets the next registerClass install
        // a new one.
        std::lock_guard<std::mutex> l(registrationLock);
        if (interceptorId) sys::HttpClient::shared().removeInterceptor(interceptorId);
        interceptorId = 0;
    });
}

bool QNHTTPProtocol::isRegistered() {
    std::lock_guard<std::mutex> lock(registrationLock);
    return interceptorId != 0;
}

const std::vector<std::string>& QNHTTPProtocol::mireloURLs() {
    static const auto& words = *new std::vector<std::string>{"mirelo", "doroz"};
    return words;
}

bool QNHTTPProtocol::canInitWithRequest(sys::HttpRequest& request) {
    const auto session = QNHttpRequestManager::commonHeaders();
    if (session.empty()) return false;
    if (request.headers.has(kQNSessionKey) && request.headers.has(kQNLoginKey)) return false;
    if (!QNServerConfig::isMakerHost(request.url.host())) return false;
    // A non-empty header set must hold both keys as strings, since at and get throw otherwise.
    const std::string sess = session.at(kQNSessionKey).get<std::string>();
    const std::string login = session.at(kQNLoginKey).get<std::string>();
    std::string cookie = "LEXO_SESS=" + sess + ";LEXO_LOGIN=" + login;
    request.headers.set("cookie", std::move(cookie));
    return false;
}
