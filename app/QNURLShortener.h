#pragma once
// The parent company's URL shortener: GET http://<host>/generateOShort?q=
// with the link fully escaped, 3 s time-out; the reply's body is the short
// link. The host is the standard defaults setting "SFShortURLServerHost"
// (default "dwz.mirelo.cn"). Screens shorten long links before sharing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sys/HttpClient.h"

class QNURLShortener {
public:
    static constexpr const char* kHostKey = "SFShortURLServerHost";
    static constexpr const char* kDefaultHost = "dwz.mirelo.cn";
    static constexpr double kTimeoutSeconds = 3.0;
    // Links longer than this many characters are shortened before sharing.
    static constexpr size_t kMaxShareLinkLength = 50;

    // The request's address for the link.
    static std::string requestURL(const std::string& link);
    // Runs done on the main queue with the short link, or nothing when the
    // request fails or its body is empty or not text. Null when no request
    // could be made (done is then not called).
    static std::shared_ptr<sys::HttpTask> shorten(const std::string& link,
                                                  std::function<void(std::optional<std::string>)> done);
};
