/*
 * Runs an HTTP server on its own thread and passes requests to one dispatch function, which logs
 * each, finds a route by method and path and turns the scripted reply into a response. One mutex
 * guards the routes, the log and the stop flag. One condition variable wakes both tests waiting
 * for requests and replies sitting out a delay or a hold. Stopping sets the flag and wakes those
 * replies before it stops the library's server, because a reply still blocked would keep the join
 * from returning.
 */
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace testsupport {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because tolower is undefined for negative char values.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

constexpr size_t kChunk = 16 * 1024;
constexpr const char* kHiddenType = "X-Test-Server-Multipart-Type";

// Decodes one form name or value: "%41+b%" becomes "A b%". A percent sign without two hex digits
// after it is kept as it stands, so stoi only sees valid digits and cannot throw.
std::string formDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Adds the fields of a form body to params, which may already hold the query's. Empty pieces are
// skipped and a name without "=" gets an empty value: "a=1&&b" gives a = "1" and b = "". The split
// comes before decoding, so an encoded "&" or "=" stays part of its value.
void parseForm(const std::string& body, std::multimap<std::string, std::string>& params) {
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        // The last piece ends at the body's size, which puts start one past it and ends the loop.
        if (end == std::string::npos) end = body.size();
        auto piece = body.substr(start, end - start);
        if (!piece.empty()) {
            auto eq = piece.find('=');
            params.emplace(formDecode(piece.substr(0, eq)),
                           eq == std::string::npos ? std::string() : formDecode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
}

// The value of a parameter such as name="x" inside a header value.
std::string headerParam(const std::string& value, const std::string& name) {
    // A match counts only at the start or after a space or semicolon. Looking for name in
    // form-data; filename="a"; name="b" therefore passes over the tail of filename and gives b.
    auto at = value.find(name + "=");
    while (at != std::string::npos && at > 0 && value[at - 1] != ' ' && value[at - 1] != ';')
        at = value.find(name + "=", at + 1);
    if (at == std::string::npos) return {};
    at += name.size() + 1;
    // A quoted value may contain semicolons and runs to the next quote, or to the end if none
    // follows; an unquoted one stops at the first semicolon.
    if (at < value.size() && value[at] == '"') {
        auto end = value.find('"', at + 1);
        return value.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    auto end = value.find(';', at);
    return value.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Splits a multipart/form-data body at its boundary.
void parseMultipart(const std::string& body, const std::string& boundary,
                    std::multimap<std::string, HttpTestServer::FilePart>& parts) {
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    // At the top of each round pos is at a delimiter. Two dashes after it close the body and a
    // line break opens a part; anything else, including the end of the body, stops the parse and
    // keeps the parts found so far.
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) return;
        if (body.compare(pos, 2, "\r\n") != 0) return;
        pos += 2;
        size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) return;
        std::string name, filename, contentType;
        size_t line = pos;
        while (line < headEnd) {
            size_t eol = body.find("\r\n", line);
            if (eol == std::string::npos || eol > headEnd) eol = headEnd;
            auto text = body.substr(line, eol - line);
            auto colon = text.find(':');
            auto key = text.substr(0, colon);
            auto value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
            if (key == "content-disposition") {
                name = headerParam(value, "name");
                filename = headerParam(value, "filename");
            } else if (key == "content-type") {
                contentType = value;
            }
            line = eol + 2;
        }
        size_t contentStart = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // content and line breaks inside a file survive. A part with no delimiter after it is
        // dropped.
        size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos) return;
        parts.emplace(name, HttpTestServer::FilePart{filename, contentType, body.substr(contentStart, next - contentStart)});
        // Skipping the two line-break bytes puts pos back on the delimiter, as the loop expects.
        pos = next + 2;
    }
}

}  // namespace

// Holds either a handler or a static file, told apart by isFile. Routes are shared pointers, so a
// reply still being sent keeps its route alive when the table entry is replaced.
struct HttpTestServer::Route {
    Handler handler;
    // Static file
    bool isFile = false;
    std::string content;
    std::string contentType;
    long long holdAfter = -1;
};

std::string HttpTestServer::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return {};
}

bool HttpTestServer::Request::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

std::string HttpTestServer::Request::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {
    // One request per connection: an idle keep-alive connection would hold
    // stop() for the library's whole keep-alive wait.
    server_->set_keep_alive_max_count(1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    // Bodies are read raw, so the log holds them byte for byte; forms and
    // multipart bodies are taken apart here.
    // The library would take a multipart body apart itself and drop the raw
    // bytes, so its content type is hidden until the body has been read.
    // Scripted replies go out as written: only static files answer Range.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        auto& r = const_cast<httplib::Request&>(req);  // the server's own, non-const object
        {
            // Tests may add routes while the server thread is answering, so the look-up needs the
            // lock.
            std::lock_guard lock(m_);
            // Files are registered under GET only, so a HEAD request is looked up as GET.
            auto it = routes_.find({req.method == "HEAD" ? std::string("GET") : req.method, req.path});
            if (it == routes_.end() || !it->second->isFile) r.ranges.clear();
        }
        auto type = req.get_header_value("Content-Type");
        if (type.rfind("multipart/", 0) == 0) {
            r.headers.erase("Content-Type");
            r.headers.emplace("Content-Type", "application/octet-stream");
            // The real type travels in this extra header until withBody has read the body and put
            // it back, so the log and the handlers see what the client sent.
            r.headers.emplace(kHiddenType, type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        // The library hands over a const request, so the body is gathered in a copy. The reader
        // calls back once per piece, and returning true asks for the next.
        httplib::Request copy = req;
        read([&](const char* data, size_t n) {
            copy.body.append(data, n);
            return true;
        });
        if (copy.has_header(kHiddenType)) {
            auto type = copy.get_header_value(kHiddenType);
            copy.headers.erase(kHiddenType);
            copy.headers.erase("Content-Type");
            copy.headers.emplace("Content-Type", type);
        }
        dispatch(copy, res);
    };
    // The patterns match every path and dispatch makes the real choice, so routes can be added or
    // replaced after the start. The library also sends HEAD requests to the Get handler.
    server_->Get(".*", handler);
    server_->Post(".*", withBody);
    server_->Put(".*", withBody);
    server_->Patch(".*", withBody);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
}

HttpTestServer::~HttpTestServer() { stop(); }

void HttpTestServer::start() {
    {
        std::lock_guard lock(m_);
        stopping_ = false;
    }
    // The port is bound before the thread starts, so port_ is already set when url() is used. A
    // failed bind returns here with no thread to join.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0) << "the test server could not bind 127.0.0.1";
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Listening begins on the other thread at some later moment, so its state is polled each
    // millisecond, for at most ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(server_->is_running()) << "the test server did not start";
}

void HttpTestServer::stop() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    // A second call, such as the destructor's after an explicit stop(), finds no thread to join
    // and leaves the server alone.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

bool HttpTestServer::running() const { return server_->is_running(); }

std::string HttpTestServer::url(const std::string& path) const { return urlWithHost("127.0.0.1", path); }

std::string HttpTestServer::urlWithHost(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
}

void HttpTestServer::route(const std::string& method, const std::string& path, Reply reply) {
    // The fixed reply is captured by value and copied out for each request.
    route(method, path, [reply](const Request&) { return reply; });
}

void HttpTestServer::route(const std::string& method, const std::string& path, Handler handler) {
    auto r = std::make_shared<Route>();
    r->handler = std::move(handler);
    std::lock_guard lock(m_);
    // Assignment replaces an earlier route with the same method and path.
    routes_[{method, path}] = r;
}

void HttpTestServer::serveFile(const std::string& path, std::string content, std::string contentType,
                               long long holdAfter) {
    auto r = std::make_shared<Route>();
    r->isFile = true;
    r->content = std::move(content);
    r->contentType = std::move(contentType);
    r->holdAfter = holdAfter;
    std::lock_guard lock(m_);
    routes_[{"GET", path}] = r;
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    // The log is copied under the lock, so callers can walk the result while new requests arrive.
    std::lock_guard lock(m_);
    return log_;
}

std::vector<HttpTestServer::Request> HttpTestServer::requestsTo(const std::string& path) const {
    std::vector<Request> out;
    // The lock is taken inside requests(); taking it here as well would deadlock, as the mutex is
    // not recursive.
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

bool HttpTestServer::waitForRequests(const std::string& path, size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(m_);
    // Requests already in the log count at once. A request is logged before its handler runs, so
    // true means it has arrived, not that it was answered.
    return cv_.wait_for(lock, bound, [&] {
        return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const Request& r) {
                   return r.path == path;
               })) >= count;
    });
}

void HttpTestServer::clearLog() {
    std::lock_guard lock(m_);
    log_.clear();
}

bool HttpTestServer::waitOrStopped(std::chrono::milliseconds d) {
    std::unique_lock lock(m_);
    // True means the full time passed, false that the server is stopping; a stop that came before
    // the call returns false without waiting.
    return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

bool HttpTestServer::waitUntilStopped() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return stopping_; });
    return true;
}

void HttpTestServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    // The query is cut from the raw target, so its escapes stay as sent, while params holds the
    // decoded values.
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    auto contentType = req.get_header_value("Content-Type");
    if (contentType.rfind("application/x-www-form-urlencoded", 0) == 0) parseForm(r.body, r.params);
    if (contentType.rfind("multipart/form-data", 0) == 0)
        parseMultipart(r.body, headerParam(contentType, "boundary"), r.parts);

    std::shared_ptr<Route> route;
    {
        // The request is logged and its route picked under one lock, which is released before the
        // handler runs. A handler can therefore call requests() or route() without deadlock.
        std::lock_guard lock(m_);
        log_.push_back(r);
        cv_.notify_all();
        auto it = routes_.find({req.method, req.path});
        // A route registered for HEAD itself wins over the GET one.
        if (it == routes_.end() && req.method == "HEAD") it = routes_.find({"GET", req.path});
        if (it != routes_.end()) route = it->second;
    }
    if (!route) {
        res.status = 404;
        res.set_content("no route for " + req.method + " " + req.path, "text/plain");
        return;
    }
    if (route->isFile) {
        // Ranges are cut by the server from what the provider offers.
        bool hold = route->holdAfter >= 0 && req.ranges.empty();
        // With holdAfter at -1 the cast gives a huge number, but hold is then false and limit is
        // not used.
        auto limit = static_cast<size_t>(route->holdAfter);
        res.set_content_provider(
            route->content.size(), route->contentType,
            [this, route, hold, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                size_t end = offset + length;
                while (offset < end) {
                    size_t n = std::min(kChunk, end - offset);
                    // Cuts the piece so that sending stops exactly at the limit. For a 50000-byte
                    // file held after 20000, the writes are 16384 and 3616 bytes, and the next
                    // round waits.
                    if (hold && offset < limit) n = std::min(n, limit - offset);
                    if (hold && offset >= limit) {
                        waitUntilStopped();
                        // Returning false tells the library to give up the reply with its
                        // announced length unmet.
                        return false;
                    }
                    if (!sink.write(route->content.data() + offset, n)) return false;
                    offset += n;
                }
                return true;
            });
        return;
    }
    // The handler runs before the delay, so its side effects show while the client is still
    // waiting.
    Reply reply = route->handler(r);
    if (reply.delay.count() > 0 && !waitOrStopped(reply.delay)) {
        res.status = 503;
        return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.headers.emplace(k, v);
    // This is tested before pace, so a reply with both set breaks off and does not trickle.
    if (reply.breakOff) {
        auto body = std::make_shared<std::string>(reply.body);
        res.set_content_provider(body->size(), reply.contentType,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     // A 5-byte body is announced as 5 bytes, but only 2 are sent
                                     // before false ends the reply.
                                     size_t half = body->size() / 2;
                                     if (offset < half) sink.write(body->data() + offset, half - offset);
                                     return false;
                                 });
        return;
    }
    if (reply.pace.count() > 0) {
        auto body = std::make_shared<std::string>(reply.body);
        // The offset counts the bytes sent so far, and each call waits and then sends one: 3 bytes
        // at a pace of 100 ms take about 300 ms. A stop during the wait skips the write and
        // returns false.
        res.set_chunked_content_provider(reply.contentType, [this, body, pace = reply.pace](size_t offset,
                                                                                             httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            return waitOrStopped(pace) && sink.write(body->data() + offset, 1);
        });
        return;
    }
    res.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace testsupport
