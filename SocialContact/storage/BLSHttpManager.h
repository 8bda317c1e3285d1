#pragma once
// The storage client's request layer: storage requests with the client's
// user agent and time-out, each reply turned into a BLSResponseInfo.
// Server certificates are verified (the HTTP client's default).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SocialContact/storage/BLSResponseInfo.h"
#include "platform/sys/HttpRequest.h"

class BLSHttpManager {
public:
    // (record, reply object: null unless the record is OK)
    using CompleteBlock = std::function<void(const BLSResponseInfo&, const nlohmann::json&)>;

    // (bytes of the body written so far, bytes of the body in all), on the
    // HTTP client's worker thread while the body goes out.
    using ProgressBlock = std::function<void(std::int64_t written, std::int64_t total)>;

    static const std::string& userAgent();

    void post(const std::string& url, std::vector<std::uint8_t> body, const sys::HttpHeaders& headers,
              CompleteBlock complete, ProgressBlock progress = nullptr);
    void get(const std::string& url, const sys::HttpHeaders& headers, CompleteBlock complete);

    static BLSResponseInfo buildResponseInfo(const sys::HttpResponse& response);

private:
    void sendRequest(const std::string& method, const std::string& url, std::vector<std::uint8_t> body,
                     const sys::HttpHeaders& headers, CompleteBlock complete, ProgressBlock progress);
};
