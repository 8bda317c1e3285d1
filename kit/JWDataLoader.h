#pragma once
// A small JSON loader: GET a URL, or POST a form as a multipart body, with a
// 6-second time-out per load; the reply is parsed as JSON and the dictionary
// or array handed to the delegate, or a failure record:
//   {"error": parser message or false, "code": n, "msg": text, "data": reply text or ""}
// with the codes 1001 "Unknown Format" (JSON, but neither dictionary nor
// array), 1002 "Connet refused" (POST while offline), 1003 "Parse Error"
// (not JSON) and 1003 "Load timeout". Works on the main thread: callbacks
// and the time-out arrive on the main queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/MutableDataHelper.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Url.h"

class JWDataLoader;

class JWDataLoaderDelegate {
public:
    virtual ~JWDataLoaderDelegate() = default;
    // The reply parsed into a dictionary or an array.
    virtual void dataLoaderDidLoadWithData(JWDataLoader& /*loader*/, const nlohmann::json& /*data*/) {}
    // A failure record (see above).
    virtual void dataLoaderDidLoadFailed(JWDataLoader& /*loader*/, const nlohmann::json& /*failure*/) {}
    // After each piece of the reply, always with 1.0.
    virtual void dataLoaderOnProgress(JWDataLoader& /*loader*/, float /*progress*/) {}
};

class JWDataLoader : public std::enable_shared_from_this<JWDataLoader> {
public:
    static constexpr int kUnknownFormat = 1001;
    static constexpr int kConnectRefused = 1002;
    static constexpr int kParseError = 1003;
    static constexpr sys::Duration kLoadTimeout = std::chrono::seconds(6);

    static std::shared_ptr<JWDataLoader> create(const std::string& path);
    static std::shared_ptr<JWDataLoader> create(const std::optional<sys::Url>& url);
    ~JWDataLoader();
    JWDataLoader(const JWDataLoader&) = delete;
    JWDataLoader& operator=(const JWDataLoader&) = delete;

    const std::string& path() const { return path_; }
    // A new path also sets the URL parsed from it (absent when it does not parse).
    void setPath(const std::string& path);
    const std::optional<sys::Url>& url() const { return url_; }
    // A new URL also sets the path to its text.
    void setUrl(const std::optional<sys::Url>& url);

    // The loader keeps its delegate alive.
    const std::shared_ptr<JWDataLoaderDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<JWDataLoaderDelegate> d) { delegate_ = std::move(d); }
    const nlohmann::json& loadedData() const { return loadedData_; }
    void setLoadedData(nlohmann::json d) { loadedData_ = std::move(d); }
    int64_t statusCode() const { return statusCode_; }
    const std::vector<uint8_t>& responseData() const { return responseData_; }
    // The transfer in progress (also the last one, once finished).
    const std::shared_ptr<sys::HttpTask>& connection() const { return connection_; }

    // Starts a GET of url (nothing when there is none), cancelling a load in
    // progress.
    void load();
    // Starts a POST of the content as a multipart body; reports 1002 at once
    // when the network is unreachable.
    void load(const FormDictionary& content);
    // Cancels the transfer in progress and forgets it.
    void cancel();

    // Blocking calls, for background queues only: the reply parsed as JSON
    // (absent without URL, reply or JSON), or as text.
    std::optional<nlohmann::json> sendSynchronousGET();
    // The body is sent as ASCII (other characters as "?") with the type
    // "application/x-www-form-urlencoded".
    std::optional<nlohmann::json> sendSynchronousPOST(const std::string& body);
    // "" without URL; absent when the reply is not UTF-8.
    std::optional<std::string> sendSynchronousGetText();

private:
    JWDataLoader() = default;
    void start(sys::HttpRequest request);
    void finish(std::uint64_t generation, const sys::HttpResponse& response);
    void timedOut(std::uint64_t generation);
    void stopTimer();
    void reportFailure(const nlohmann::json& error, int code, const std::string& message, const std::string& data);

    std::shared_ptr<sys::HttpTask> connection_;
    int64_t statusCode_ = 0;
    std::vector<uint8_t> responseData_;
    std::shared_ptr<JWDataLoaderDelegate> delegate_;
    std::string path_;
    std::optional<sys::Url> url_;
    nlohmann::json loadedData_;
    // Each load has its own time-out; a reply or time-out of an earlier load
    // (its generation) is ignored.
    std::uint64_t generation_ = 0;
    sys::CallId timer_ = 0;
};
