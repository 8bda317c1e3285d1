/*
 * Fetches JSON from a URL and either reports it to a delegate or, in the blocking calls, returns
 * it. An asynchronous load goes through start, which sends the request and sets a timer under a
 * new generation number. A reply settles the load by stopping the timer, a time-out by cancelling
 * the transfer, and callbacks that carry an old number are dropped. The blocking calls use only
 * the URL and leave the loader's state, including a running load, unchanged.
 */
#include "kit/JWDataLoader.h"

#include "kit/MutableURLRequestHelper.h"
#include "kit/QNUtils.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/ui/TextUnits.h"

namespace {

constexpr const char* kUnknownFormatMessage = "Unknown Format";
constexpr const char* kConnectRefusedMessage = "Connet refused";
constexpr const char* kParseErrorMessage = "Parse Error";
constexpr const char* kLoadTimeoutMessage = "Load timeout";

// The reply as text; "" when it is not UTF-8.
std::string replyText(const std::vector<uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    return sys::isValidUtf8(text) ? text : std::string();
}

// A discarded value marks a parse failure; the JSON text null is valid and comes back as a present
// null value.
std::optional<nlohmann::json> jsonOf(const std::vector<uint8_t>& bytes) {
    nlohmann::json parsed = sys::parseJson(bytes);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace

std::shared_ptr<JWDataLoader> JWDataLoader::create(const std::string& path) {
    // The constructor is private, out of reach of make_shared. Shared ownership is required
    // because start takes a weak pointer to the loader.
    std::shared_ptr<JWDataLoader> loader(new JWDataLoader());
    loader->setPath(path);
    return loader;
}

std::shared_ptr<JWDataLoader> JWDataLoader::create(const std::optional<sys::Url>& url) {
    std::shared_ptr<JWDataLoader> loader(new JWDataLoader());
    loader->setUrl(url);
    return loader;
}

JWDataLoader::~JWDataLoader() {
    stopTimer();
    if (connection_) connection_->cancel();
}

void JWDataLoader::setPath(const std::string& path) {
    // An unchanged path returns early, so the URL is not parsed again. A running load is not
    // touched by a new path; the next load uses it.
    if (path == path_) return;
    path_ = path;
    url_ = sys::Url::parse(path);
    sys::log("loader set path: %s", path_.c_str());
}

void JWDataLoader::setUrl(const std::optional<sys::Url>& url) {
    if (url == url_) return;
    url_ = url;
    path_ = url ? url->string() : std::string();
    sys::log("loader set path: %s by url", path_.c_str());
}

void JWDataLoader::load() {
    // Without a URL this returns before cancel, so a load already running goes on.
    if (!url_) return;
    cancel();
    sys::log("loader start get");
    start(sys::HttpRequest(*url_));
}

void JWDataLoader::load(const FormDictionary& content) {
    // The network check comes before the URL check and before cancel: offline, even a loader
    // without URL reports the failure, and an earlier load is left running.
    if (!QNUtils::connected()) {
        reportFailure(false, kConnectRefused, kConnectRefusedMessage, "");
        return;
    }
    if (!url_) return;
    cancel();
    sys::log("loader start post: %s", path_.c_str());
    start(requestWithURL(*url_, "POST", "multipart/form-data", {}, content));
}

void JWDataLoader::start(sys::HttpRequest request) {
    // Both callbacks carry this number to show which load they belong to. They hold the loader
    // weakly, so a pending reply or timer does not keep it alive.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<JWDataLoader> weak = weak_from_this();
    connection_ = sys::HttpClient::shared().send(std::move(request), [weak, generation](const sys::HttpResponse& r) {
        if (auto self = weak.lock()) self->finish(generation, r);
    });
    timer_ = sys::MainLoop::shared().postAfter(kLoadTimeout, [weak, generation] {
        if (auto self = weak.lock()) self->timedOut(generation);
    });
}

void JWDataLoader::stopTimer() {
    if (timer_) sys::MainLoop::shared().cancelCall(timer_);
    // Zero means no timer is set, which makes a second call harmless.
    timer_ = 0;
}

void JWDataLoader::cancel() {
    // The number moves on before the transfer is cancelled, so a callback from it already counts
    // as old.
    ++generation_;
    stopTimer();
    if (connection_) connection_->cancel();
    connection_.reset();
}

void JWDataLoader::finish(std::uint64_t generation, const sys::HttpResponse& response) {
    // A transfer that failed on the network is left to the time-out; a
    // cancelled or superseded one is over.
    if (generation != generation_ || response.error) return;
    // The status is stored but not judged: a 404 whose body is a JSON object still reaches the
    // success callback, so delegates that care must read statusCode().
    statusCode_ = response.status;
    sys::log("loader response status: %d", response.status);
    responseData_ = response.body;
    if (delegate_ && !responseData_.empty()) delegate_->dataLoaderOnProgress(*this, 1.0f);
    stopTimer();
    // Reply bodies can carry personal data: their size is logged, not them.
    sys::log("loader reveive data: %zu bytes", responseData_.size());
    const std::string text = replyText(responseData_);
    std::string error;
    // Parsed here rather than through jsonOf because the failure record needs the parser's
    // message.
    const nlohmann::json parsed = sys::parseJson(responseData_, sys::InvalidUtf8::refuse, &error);
    if (parsed.is_discarded()) {
        sys::log("loader json data error: %s", error.c_str());
        reportFailure(error, kParseError, kParseErrorMessage, text);
        return;
    }
    // A bare number, string, boolean or null is valid JSON but is reported as an unknown format.
    if (parsed.is_object() || parsed.is_array()) {
        // Stored before the delegate is told, so loadedData() already matches inside the callback.
        // After a failure it keeps its earlier value.
        loadedData_ = parsed;
        if (delegate_) delegate_->dataLoaderDidLoadWithData(*this, loadedData_);
    } else {
        sys::log("loader json data unknown format");
        reportFailure(false, kUnknownFormat, kUnknownFormatMessage, text);
    }
}

void JWDataLoader::timedOut(std::uint64_t generation) {
    if (generation != generation_) return;
    // The timer has just fired, so its id is cleared rather than cancelled.
    timer_ = 0;
    // Moving the number on keeps a late reply of this transfer from reporting a second result.
    ++generation_;
    if (connection_) connection_->cancel();
    // The code is the same as for unparsable replies; only the message tells a time-out apart.
    reportFailure(false, kParseError, kLoadTimeoutMessage, "");
}

void JWDataLoader::reportFailure(const nlohmann::json& error, int code, const std::string& message,
                                 const std::string& data) {
    // Without a delegate the failure is neither delivered nor logged here.
    if (!delegate_) return;
    const nlohmann::json failure = {{"error", error}, {"code", code}, {"msg", message}, {"data", data}};
    sys::log("loader failure %d %s", code, message.c_str());
    delegate_->dataLoaderDidLoadFailed(*this, failure);
}

std::optional<nlohmann::json> JWDataLoader::sendSynchronousGET() {
    if (!url_) return std::nullopt;
    const sys::HttpResponse r = sys::HttpClient::shared().sendSync(sys::HttpRequest(*url_));
    if (r.error) return std::nullopt;
    // Unlike finish, this accepts any JSON value, so a reply of 42 is returned as a number.
    return jsonOf(r.body);
}

std::optional<nlohmann::json> JWDataLoader::sendSynchronousPOST(const std::string& body) {
    if (!url_) return std::nullopt;
    std::string ascii;
    for (const ui::TextChar& c : ui::textChars(body)) ascii += c.code < 0x80 ? static_cast<char>(c.code) : '?';
    sys::HttpRequest request(*url_, "POST");
    request.setBody(ascii);
    // The length is that of the converted text, which is what gets sent, not that of the body
    // passed in.
    request.headers.set("Content-Length", std::to_string(ascii.size()));
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    const sys::HttpResponse r = sys::HttpClient::shared().sendSync(std::move(request));
    if (r.error) return std::nullopt;
    return jsonOf(r.body);
}

std::optional<std::string> JWDataLoader::sendSynchronousGetText() {
    if (!url_) return std::string();
    const sys::HttpResponse r = sys::HttpClient::shared().sendSync(sys::HttpRequest(*url_));
    if (r.error) return std::nullopt;
    std::string text(r.body.begin(), r.body.end());
    // Invalid text is absent here, not "" as in replyText, so it stays distinct from an empty
    // reply.
    if (!sys::isValidUtf8(text)) return std::nullopt;
    return text;
}
