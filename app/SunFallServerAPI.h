#pragma once
// The app server's form-post API. Every call posts the user-agent fields plus
// its own fields to a path of the product web host ("sns", "checkupdate"),
// with the session header fields "LEXO_SESS" and "LEXO_LOGIN" when a session
// is stored, and hands the reply text to its block on the main queue.
//
// Success means a 2xx reply that is not an HTML error page; anything else
// (transport errors, error statuses, error pages) is a failure with an error,
// so a broken reply never turns into a version number or score document.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sys/Error.h"

struct QNServerReply {
    // The reply text on success (nothing when it is not valid UTF-8).
    std::optional<std::string> text;
    // The failure.
    std::optional<sys::Error> error;
};
using QNServerResultBlock = std::function<void(bool success, const QNServerReply& reply)>;

class SunFallServerAPI {
public:
    static constexpr std::chrono::milliseconds kTimeout{3000};

    static void loginToSunFallServer(const std::string& path, const std::string& method, const std::string& loginInfo,
                                     QNServerResultBlock block);
    static void getUserMissionScore(const std::string& path, const std::string& method, const std::string& uid,
                                    QNServerResultBlock block);
    static void updateUserMissScore(const std::string& path, const std::string& method, const std::string& uid,
                                    const std::string& scores, QNServerResultBlock block);
    static void getUserDataVersion(const std::string& path, const std::string& method, const std::string& uid,
                                   QNServerResultBlock block);
    static void getLevelsInfo(const std::string& path, const std::string& method, const std::string& uid,
                              QNServerResultBlock block);
    static void checkBeepFile(const std::string& path, const std::string& method, const std::string& uid,
                              const std::string& size, QNServerResultBlock block);
    static void getScore(const std::string& path, const std::string& method, const std::string& uid,
                         QNServerResultBlock block);
    static void updateScore(const std::string& path, const std::string& method, const std::string& score,
                            QNServerResultBlock block);
    static void getLevelInfo(const std::string& path, const std::string& method, const std::string& uid,
                             QNServerResultBlock block);
    static void getGlobalRank(const std::string& path, const std::string& method, const std::string& uid,
                              const std::string& type, const std::string& courseInfo, QNServerResultBlock block);
    static void getLevelDataFromServer(const std::string& path, const std::string& method, const std::string& uid,
                                       const std::string& type, const std::string& level, QNServerResultBlock block);
    static void checkUpdate(const std::string& path, const std::string& method, const std::string& uid,
                            const std::string& version, const std::string& os, QNServerResultBlock block);
    static void getPatchData(const std::string& path, const std::string& method, const std::string& uid,
                             const std::string& version, const std::string& pversion, QNServerResultBlock block);

    // The one sending operation: the user-agent fields with params added (a
    // parameter replaces a field of the same name), posted to path.
    static void synchDataWithSunfallServer(const std::string& path, const nlohmann::json& params,
                                           QNServerResultBlock block);

    // The user-agent fields, built on the first call and kept for the process.
    static const nlohmann::json& getUserAgentInfo();
    // "name=value" pairs joined with "&", the whole percent-escaped; built once.
    static const std::string& userAgentInfoString();
};
