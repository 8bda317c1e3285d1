#pragma once
// HTTP client over libcurl. Transfers run on one worker thread (a curl multi
// loop); completions are handed to the main queue unless the caller names
// another executor. Cookies come from and go to the client's cookie store.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/CookieStore.h"
#include "platform/sys/HttpRequest.h"

namespace sys {

// Handle of one request in flight.
class HttpTask {
public:
    // Stops the transfer; its completion runs once with a Cancelled error
    // unless it had already finished.
    void cancel();
    bool isFinished() const { return finished_->load(); }
    std::uint64_t id() const { return id_; }

private:
    friend class HttpClient;
    struct Engine;
    HttpTask(std::weak_ptr<Engine> engine, std::uint64_t id, std::shared_ptr<std::atomic<bool>> finished)
        : engine_(std::move(engine)), id_(id), finished_(std::move(finished)) {}
    std::weak_ptr<Engine> engine_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

// Callbacks of a streamed transfer (downloads). All run on the worker
// thread, in this order, and must not block.
struct HttpStreamHandler {
    // Just before the transfer starts; may change the request (a Range header).
    std::function<void(HttpRequest&)> prepare;
    // When the final reply's header has arrived (redirects are followed
    // first); false stops the transfer with a Rejected error.
    std::function<bool(const HttpResponse& head)> onResponse;
    // Each piece of the body; false stops the transfer with a FileError.
    std::function<bool(const std::uint8_t* data, std::size_t size)> onData;
    // Exactly once, with the head of the reply (body empty) and any error.
    std::function<void(HttpResponse)> onComplete;
};

class HttpClient {
public:
    using Completion = std::function<void(const HttpResponse&)>;
    // Runs a completion somewhere; the default hands it to the main queue.
    using Executor = std::function<void(std::function<void()>)>;
    // Sees (and may change) every outgoing request, redirects included, on
    // the worker thread, before cookies are added.
    using Interceptor = std::function<void(HttpRequest&)>;

    static HttpClient& shared();
    explicit HttpClient(std::shared_ptr<CookieStore> cookies = CookieStore::shared());
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request; completion runs exactly once through executor
    // (the main queue when empty).
    std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion, Executor executor = {});
    // Runs a request and waits for it: for code already on a background
    // queue. Never call it from a stream handler. With a deadline it returns
    // by then whatever holds the worker (TimedOut); a completion of send or
    // stream comes from the worker, at once when it reaches a request whose
    // deadline has passed.
    HttpResponse sendSync(HttpRequest request);
    // Starts a streamed transfer (see HttpStreamHandler).
    std::shared_ptr<HttpTask> stream(HttpRequest request, HttpStreamHandler handler);

    int addInterceptor(Interceptor interceptor);
    void removeInterceptor(int id);

    // Connects to address whenever a request names host (any port); the
    // request still says host in its URL and Host header. Tests point
    // made-up host names at the loopback server with it.
    void mapHost(const std::string& host, const std::string& address);

    const std::shared_ptr<CookieStore>& cookieStore() const { return cookies_; }

    // Test-only: drop interceptors, host mappings and the host names known
    // not to be found.
    void resetForTesting();
    // Test-only: how many host names this client has looked up.
    int nameLookupsForTesting() const;

private:
    std::shared_ptr<CookieStore> cookies_;
    std::shared_ptr<HttpTask::Engine> engine_;
};

}  // namespace sys
