#pragma once
// A real HTTP server on 127.0.0.1 and a free port for tests: scripted
// routes, delays, trickled bodies, status codes, content types, Set-Cookie,
// static files with Range support, and a log of every request for
// assertions.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testsupport {

class HttpTestServer {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct FilePart {
        std::string filename;
        std::string contentType;
        std::string content;
    };

    // One request as the server saw it.
    struct Request {
        std::string method;
        std::string path;
        std::string query;  // as sent, without "?"
        std::multimap<std::string, std::string> params;  // query (and form) parameters, decoded
        Headers headers;
        std::string body;
        std::multimap<std::string, FilePart> parts;  // multipart fields and files

        // First value of a header, name compared ignoring case; "" if absent.
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
        std::string param(const std::string& name) const;
    };

    struct Reply {
        Reply(int status = 200, std::string body = {}, std::string contentType = "text/plain", Headers headers = {},
              std::chrono::milliseconds delay = std::chrono::milliseconds(0))
            : status(status), body(std::move(body)), contentType(std::move(contentType)),
              headers(std::move(headers)), delay(delay) {}

        int status = 200;
        std::string body;
        std::string contentType = "text/plain";
        Headers headers;  // e.g. {"Set-Cookie", "a=1; Path=/"}; repeat a name for several
        // Wait this long before answering; stop() cuts the wait short and the
        // reply is then abandoned.
        std::chrono::milliseconds delay{0};
        // Announce the whole body, send the first half, then close the
        // connection: a reply that breaks off.
        bool breakOff = false;
        // When set, the body goes out a byte at a time, this long before
        // each, chunked (its length not announced): a host that trickles.
        // stop() cuts it off.
        std::chrono::milliseconds pace{0};
    };

    using Handler = std::function<Reply(const Request&)>;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Binds 127.0.0.1 on a free port and serves on a thread; returns once
    // the server accepts connections. Fails the test otherwise.
    void start();
    void stop();
    bool running() const;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path = "/") const;
    // Same with another host name in front (the client must map it to 127.0.0.1).
    std::string urlWithHost(const std::string& host, const std::string& path = "/") const;

    // A fixed reply, or a handler, for method + exact path. Unknown routes get 404.
    void route(const std::string& method, const std::string& path, Reply reply);
    void route(const std::string& method, const std::string& path, Handler handler);

    // A static file at path answering GET with Range support (206 with
    // Content-Range, 416 outside the file). With holdAfter >= 0 a reply
    // without Range sends that many bytes and then waits until stop(): a
    // download that is guaranteed to be in flight.
    void serveFile(const std::string& path, std::string content, std::string contentType,
                   long long holdAfter = -1);

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;
    void clearLog();
    // Waits (bounded, in real time) until count requests to path have arrived.
    bool waitForRequests(const std::string& path, size_t count = 1,
                         std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    struct Route;
    void dispatch(const httplib::Request& req, httplib::Response& res);
    bool waitOrStopped(std::chrono::milliseconds d);
    bool waitUntilStopped();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> routes_;
    std::vector<Request> log_;
};

}  // namespace testsupport
