/*
 * Turns each game request into one form post. The named calls only pack their arguments into a
 * JSON object and pass it through call() to synchDataWithSunfallServer, which merges it over a
 * copy of the device fields, resolves the path against the product web host and sends it. The
 * device fields and their query text live in one shared object, built the first time either getter
 * or a request needs it. A URL that cannot be built ends in the block through the main loop,
 * without anything being sent; otherwise the HTTP client's response decides between text and
 * error.
 */
#include "app/SunFallServerAPI.h"

#include <cstdio>

#include "app/QNHTMLResponseSerializer.h"
#include "app/QNHTTPProtocol.h"
#include "app/QNHttpRequestManager.h"
#include "app/QNServerConfig.h"
#include "kit/DeviceIdentifierAddition.h"
#include "kit/UIDeviceHardware.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"

namespace {

// Field names that the calls below share; the fields used by a single call are spelled out there.
constexpr const char* kMethod = "method";
constexpr const char* kUid = "uid";


// "Percent escapes replaced": the text decoded, or as it is when it does not decode.
std::string unescaped(const std::string& text) { return sys::percentDecode(text).value_or(text); }

// Every value is a string, which the joining loop in userAgent() relies on when it reads each one
// as std::string. Device texts are percent-decoded first, so escapes already in them are not
// escaped a second time when the query text is encoded. The identifier is decoded twice: "%2541"
// becomes "%41" and then "A".
nlohmann::json buildUserAgentInfo() {
    const std::string version = unescaped(sys::Bundle::main().shortVersion());
    const auto& device = sys::Device::current();
    char screen[96];
    // %f prints six decimals, so a 320 by 568 screen is sent as "320.000000x568.000000". snprintf
    // cuts the text off at the buffer's size instead of writing past it.
    std::snprintf(screen, sizeof screen, "%fx%f", device.screenWidth, device.screenHeight);
    return {
        {"appVer", version},
        {"keyfrom", "sunfall." + version + ".ios"},
        {"imei", unescaped(unescaped(uniqueDeviceIdentifier()))},
        {"screen", screen},
        {"model", unescaped(UIDeviceHardware::platformString())},
        {"mid", unescaped(device.systemVersion)},
        {"vendor", "AppStore"},
    };
}

// The fields and their query text, made on first use (and again after a
// test's reset, for the next test's device).
struct UserAgent {
    // A plain nlohmann object keeps its keys sorted, so the query text runs from appVer, imei and
    // keyfrom to vendor, whatever order the builder lists them in.
    nlohmann::json fields;
    std::string text;
};

sys::Shared<const UserAgent>& userAgent() {
    static sys::Shared<const UserAgent> agent("SunFallServerAPI", sys::kRemake, [] {
        UserAgent made{buildUserAgentInfo(), {}};
        std::string joined;
        for (auto it = made.fields.begin(); it != made.fields.end(); ++it) {
            if (!joined.empty()) joined += '&';
            joined += it.key() + "=" + it.value().get<std::string>();
        }
        // Escaping comes after joining, so it runs once over the names, separators and values
        // together.
        made.text = sys::percentEncodeLegacy(joined);
        return std::make_shared<const UserAgent>(std::move(made));
    });
    return agent;
}

// The callers' braced lists become a JSON object because each inner pair starts with a string. A
// list with any other kind of element would become an array, which synchDataWithSunfallServer
// leaves out of the post.
void call(const std::string& path, nlohmann::json own, QNServerResultBlock block) {
    SunFallServerAPI::synchDataWithSunfallServer(path, own, std::move(block));
}

}  // namespace

// Returns a reference into the shared object, so a caller that wants to add fields must copy it
// first, as synchDataWithSunfallServer does.
const nlohmann::json& SunFallServerAPI::getUserAgentInfo() { return userAgent()->fields; }

const std::string& SunFallServerAPI::userAgentInfoString() { return userAgent()->text; }

// Params that are not an object, null included, add nothing, and the device fields are posted
// alone. The block may be empty; the reply is then dropped.
void SunFallServerAPI::synchDataWithSunfallServer(const std::string& path, const nlohmann::json& params,
                                                  QNServerResultBlock block) {
    QNHTTPProtocol::registerClass();
    // This is a copy, so one call's fields never leak into the shared set or into the next call. A
    // param named "screen" would replace the device's value for this request only.
    nlohmann::json fields = getUserAgentInfo();
    if (params.is_object())
        for (auto it = params.begin(); it != params.end(); ++it) fields[it.key()] = it.value();

    // Posting the failure keeps the block from running inside the caller's own call, so a bad URL
    // is reported later, as a network failure would be. The lambdas hold their own copies of the
    // block and the error, since this function has returned by then.
    auto fail = [block](sys::Error error) {
        sys::post([block, error] {
            if (block) block(false, QNServerReply{std::nullopt, error});
        });
    };
    // An unparsable host and a path that does not resolve both leave url empty, so they share one
    // BadUrl error, which names the path.
    auto base = sys::Url::parse(QNServerConfig::productWebHost());
    auto url = base ? base->resolve(path) : std::nullopt;
    if (!url) return fail(sys::httpError(sys::HttpErrorCode::BadUrl, "bad API path: " + path));

    sys::HttpRequest request = sys::HttpRequest::formPost(*url, QNHttpRequestManager::fieldsFrom(fields));
    request.timeout = kTimeout;
    // Taken afresh for every call, so a session that ended is never sent again.
    const auto session = QNHttpRequestManager::commonHeaders();
    // Session values must be JSON strings, because get<std::string>() throws on any other type.
    // They are set after the form request is made, so they add to the headers it already has.
    for (auto it = session.begin(); it != session.end(); ++it) request.headers.set(it.key(), it.value().get<std::string>());

    // The serializer signals failure through error alone. The text may be missing even on success,
    // so a block must test reply.text before using it. The check for an empty block comes first
    // because calling an empty std::function throws.
    sys::HttpClient::shared().send(std::move(request), [block](const sys::HttpResponse& response) {
        std::optional<sys::Error> error;
        auto text = QNHTMLResponseSerializer().responseObject(response, error);
        if (!block) return;
        if (error) block(false, QNServerReply{std::nullopt, error});
        else block(true, QNServerReply{text, std::nullopt});
    });
}

// The one call besides updateScore that sends no uid; the player is described by loginInfo alone.
void SunFallServerAPI::loginToSunFallServer(const std::string& path, const std::string& method,
                                            const std::string& loginInfo, QNServerResultBlock block) {
    call(path, {{kMethod, method}, {"loginInfo", loginInfo}}, std::move(block));
}
// Posts the same two fields as getUserDataVersion, getLevelsInfo, getScore and getLevelInfo, so
// only the path and the method value tell these requests apart.
void SunFallServerAPI::getUserMissionScore(const std::string& path, const std::string& method, const std::string& uid,
                                           QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}}, std::move(block));
}
// Sends "scores" together with the uid, whereas updateScore sends "score" without one; the two
// field names are not interchangeable.
void SunFallServerAPI::updateUserMissScore(const std::string& path, const std::string& method, const std::string& uid,
                                           const std::string& scores, QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}, {"scores", scores}}, std::move(block));
}
void SunFallServerAPI::getUserDataVersion(const std::string& path, const std::string& method, const std::string& uid,
                                          QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}}, std::move(block));
}
void SunFallServerAPI::getLevelsInfo(const std::string& path, const std::string& method, const std::string& uid,
                                     QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}}, std::move(block));
}
void SunFallServerAPI::checkBeepFile(const std::string& path, const std::string& method, const std::string& uid,
                                     const std::string& size, QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}, {"size", size}}, std::move(block));
}
void SunFallServerAPI::getScore(const std::string& path, const std::string& method, const std::string& uid,
                                QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}}, std::move(block));
}
void SunFallServerAPI::updateScore(const std::string& path, const std::string& method, const std::string& score,
                                   QNServerResultBlock block) {
    call(path, {{kMethod, method}, {"score", score}}, std::move(block));
}
void SunFallServerAPI::getLevelInfo(const std::string& path, const std::string& method, const std::string& uid,
                                    QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}}, std::move(block));
}
void SunFallServerAPI::getGlobalRank(const std::string& path, const std::string& method, const std::string& uid,
                                     const std::string& type, const std::string& courseInfo,
                                     QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}, {"type", type}, {"courseInfo", courseInfo}}, std::move(block));
}
void SunFallServerAPI::getLevelDataFromServer(const std::string& path, const std::string& method,
                                              const std::string& uid, const std::string& type,
                                              const std::string& level, QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}, {"type", type}, {"level", level}}, std::move(block));
}
// "version" does not collide with the device field "appVer", so the post carries both.
void SunFallServerAPI::checkUpdate(const std::string& path, const std::string& method, const std::string& uid,
                                   const std::string& version, const std::string& os, QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}, {"version", version}, {"os", os}}, std::move(block));
}
void SunFallServerAPI::getPatchData(const std::string& path, const std::string& method, const std::string& uid,
                                    const std::string& version, const std::string& pversion,
                                    QNServerResultBlock block) {
    call(path, {{kMethod, method}, {kUid, uid}, {"version", version}, {"pversion", pversion}}, std::move(block));
}
