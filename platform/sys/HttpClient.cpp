#include "platform/sys/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys/Cookie.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"
#include "platform/sys/URLCache.h"

namespace sys {

namespace {

// Transport time-outs are real-world events: they run on the machine's
// steady clock even when tests install a virtual process clock.
using SteadyClock = std::chrono::steady_clock;

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

bool isLoopbackName(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

// How long a host name that could not be found fails at once.
constexpr auto kUnfoundFor = std::chrono::seconds(30);

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

Error errorForCurl(CURLcode code, const char* detail) {
    std::string message = curl_easy_strerror(code);
    if (detail && *detail) message += std::string(": ") + detail;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return httpError(HttpErrorCode::TimedOut, message);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return httpError(HttpErrorCode::CannotConnect, message);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return httpError(HttpErrorCode::BadUrl, message);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return httpError(HttpErrorCode::ConnectionLost, message);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return httpError(HttpErrorCode::Security, message);
    default:
        return httpError(HttpErrorCode::Other, message);
    }
}

Error deadlineError(std::chrono::milliseconds deadline) {
    return httpError(HttpErrorCode::TimedOut, "the request took longer than " + std::to_string(deadline.count()) + " ms");
}

}  // namespace

struct HttpTask::Engine : std::enable_shared_from_this<HttpTask::Engine> {
    struct Transfer {
        std::uint64_t id = 0;
        HttpRequest original;  // as the caller gave it
        HttpRequest current;   // this hop, after interceptors and cookies
        HttpStreamHandler stream;
        bool streaming = false;
        std::function<void(HttpResponse)> done;  // worker thread
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
        bool sync = false;
        std::shared_ptr<CookieStore> cookies;
        // Tells a main-loop pump on a virtual clock that a completion is on its way.
        std::unique_ptr<MainLoop::Pending> pending;

        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        std::string urlText, bodyHolder;
        HttpResponse response;
        bool headComplete = false;
        bool redirecting = false;
        bool rejected = false;
        bool writeFailed = false;
        bool timedOut = false;
        bool tooLarge = false;
        std::size_t bodyBytes = 0;  // of this hop's reply
        int hops = 0;
        // When the caller asked for it: its deadline counts from here, the
        // wait for the worker included.
        SteadyClock::time_point askedAt = SteadyClock::now();
        SteadyClock::time_point lastActivity;
        curl_off_t lastDown = -1, lastUp = -1;
        char errbuf[CURL_ERROR_SIZE] = {0};
        std::string lookingUp;  // the host this hop looks up for the others waiting on it
        bool notFound = false;  // this hop ended because its host could not be found
        // The URL cache's side: what was asked for, whether the answer came
        // from the cache, and a streamed body's copy to keep there.
        HttpRequest asked;
        bool fromCache = false;
        bool copyForCache = false;
        std::string bodyForCache;
    };

    // Name look-ups. A screen sends its requests in bursts, several to one
    // host at once; as many identical queries at once are what name servers
    // drop, and each drop costs the resolver's whole retry time (5 s, on the
    // real clock whatever clock the app runs on). So one hop at a time looks
    // a host up while the others to it wait for its answer, and a host that
    // could not be found fails at once for a while.
    struct Lookup {
        std::vector<std::shared_ptr<Transfer>> waiting;
    };

    std::shared_ptr<CookieStore> cookies;
    CURLM* multi = nullptr;
    std::thread worker;

    std::mutex m;
    bool stopping = false;
    bool keepingUnanswered = false;
    // The requests still unanswered when the process ended, kept and never
    // destroyed: their completions hold what is waiting for them (a screen,
    // an ad request that keeps itself until it has answered), whose
    // destructors would otherwise run while the process's statics are being
    // destroyed, and what holds itself would be left unreachable.
    std::vector<std::shared_ptr<Transfer>> unanswered;
    std::deque<std::shared_ptr<Transfer>> incoming;
    std::vector<std::uint64_t> cancels;
    std::map<int, HttpClient::Interceptor> interceptors;
    int nextInterceptor = 1;
    std::vector<std::string> hostMappings;  // "host::address:"
    std::vector<std::string> mappedHosts;
    std::map<std::string, SteadyClock::time_point> unfound;  // host names not found, and when
    std::atomic<std::uint64_t> nextId{1};
    std::atomic<int> lookupsStarted{0};

    // Worker only.
    std::map<std::uint64_t, std::shared_ptr<Transfer>> active;
    std::map<std::uint64_t, curl_slist*> connectLists;
    std::map<std::string, Lookup> lookups;  // by host, while one is under way

    explicit Engine(std::shared_ptr<CookieStore> store) : cookies(std::move(store)) {
        static CurlGlobal global;
        multi = curl_multi_init();
    }

    ~Engine() { curl_multi_cleanup(multi); }

    void startThread() {
        worker = std::thread([self = this] { self->run(); });
    }

    // keepUnanswered: the process is ending (see unanswered).
    void stop(bool keepUnanswered = false) {
        {
            std::lock_guard lock(m);
            stopping = true;
            keepingUnanswered = keepUnanswered;
        }
        curl_multi_wakeup(multi);
        if (worker.joinable()) worker.join();
    }

    void submit(std::shared_ptr<Transfer> t) {
        {
            std::lock_guard lock(m);
            if (stopping) {
                HttpResponse r;
                r.url = t->original.url;
                r.error = httpError(HttpErrorCode::Cancelled, "the HTTP client is shutting down");
                t->finished->store(true);
                if (t->done) t->done(std::move(r));
                return;
            }
            incoming.push_back(std::move(t));
        }
        curl_multi_wakeup(multi);
    }

    std::shared_ptr<Transfer> newTransfer(HttpRequest request, bool sync) {
        auto t = std::make_shared<Transfer>();
        t->sync = sync;
        if (!sync) t->pending = std::make_unique<MainLoop::Pending>();
        t->id = nextId++;
        t->original = std::move(request);
        t->current = t->original;
        t->asked = HttpRequest(t->original.url, t->original.method);
        return t;
    }

    void cancel(std::uint64_t id) {
        {
            std::lock_guard lock(m);
            cancels.push_back(id);
        }
        curl_multi_wakeup(multi);
    }

    // ---- worker thread ----

    void run() {
        while (true) {
            std::deque<std::shared_ptr<Transfer>> starting;
            std::vector<std::uint64_t> cancelling;
            {
                std::lock_guard lock(m);
                if (stopping) break;
                starting.swap(incoming);
                cancelling.swap(cancels);
            }
            // Cancels first: a transfer cancelled before it began never starts,
            // and one that is replaced (a paused download resuming) has ended
            // before its successor begins.
            for (auto id : cancelling) {
                auto queued = std::find_if(starting.begin(), starting.end(), [&](auto& t) { return t->id == id; });
                if (queued != starting.end()) {
                    auto t = *queued;
                    starting.erase(queued);
                    finish(t, httpError(HttpErrorCode::Cancelled, "cancelled"));
                } else if (auto it = active.find(id); it != active.end()) {
                    finish(it->second, httpError(HttpErrorCode::Cancelled, "cancelled"));
                }
            }
            for (auto& t : starting) begin(t);
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* raw = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
                if (!raw) continue;
                auto it = active.find(raw->id);
                if (it != active.end()) hopDone(it->second, msg->data.result);
            }
            settleFoundHosts();
            checkTimeouts();
            curl_multi_poll(multi, nullptr, 0, pollTimeoutMs(), nullptr);
        }
        // Shutting down: waiters of blocking calls get an answer, the rest are dropped.
        std::deque<std::shared_ptr<Transfer>> leftover;
        {
            std::lock_guard lock(m);
            leftover.swap(incoming);
        }
        for (auto& [id, t] : active) leftover.push_back(t);
        for (auto& t : leftover) {
            release(*t);
            t->finished->store(true);
            if (t->sync && t->done) {
                HttpResponse r;
                r.url = t->current.url;
                r.error = httpError(HttpErrorCode::Cancelled, "the HTTP client is shutting down");
                t->done(std::move(r));
            } else if (keepingUnanswered) {
                unanswered.push_back(t);
            }
        }
        active.clear();
    }

    // When the transfer is late: its next byte's wait, or its deadline when sooner.
    static SteadyClock::time_point dueAt(const Transfer& t) {
        auto due = t.lastActivity + t.current.timeout;
        if (t.current.deadline) due = std::min(due, t.askedAt + *t.current.deadline);
        return due;
    }

    static bool pastDeadline(const Transfer& t, SteadyClock::time_point now) {
        return t.current.deadline && now >= t.askedAt + *t.current.deadline;
    }

    // Ends a transfer whose deadline has passed before it could start; true
    // when it did.
    bool endedPastDeadline(const std::shared_ptr<Transfer>& t) {
        if (!pastDeadline(*t, SteadyClock::now())) return false;
        finish(t, deadlineError(*t->current.deadline));
        return true;
    }

    long pollTimeoutMs() {
        long timeout = 1000;
        curl_multi_timeout(multi, &timeout);
        if (timeout < 0 || timeout > 1000) timeout = 1000;
        auto now = SteadyClock::now();
        for (auto& [id, t] : active) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(dueAt(*t) - now).count() + 1;
            timeout = std::min<long>(timeout, std::max<long>(0, static_cast<long>(ms)));
        }
        return timeout;
    }

    void checkTimeouts() {
        auto now = SteadyClock::now();
        std::vector<std::shared_ptr<Transfer>> late;
        for (auto& [id, t] : active)
            if (now >= dueAt(*t)) late.push_back(t);
        for (auto& t : late)
            finish(t, pastDeadline(*t, now) ? deadlineError(*t->current.deadline)
                                            : httpError(HttpErrorCode::TimedOut,
                                                        "the request timed out (nothing received for " +
                                                            std::to_string(t->current.timeout.count()) + " ms)"));
    }

    void begin(const std::shared_ptr<Transfer>& t) {
        t->cookies = cookies;
        t->current = t->original;
        // The worker may reach it late, held by the requests before it: a
        // look-up or a store in a URL cache whose file another process has
        // locked waits up to SQLite's busy time.
        if (endedPastDeadline(t)) return;
        if (t->streaming && t->stream.prepare) t->stream.prepare(t->current);
        t->original = t->current;
        if (answerFromCache(t)) return;
        t->copyForCache = t->streaming && t->original.urlCache && t->original.method == "GET";
        startHop(t);
    }

    // A reply kept in the request's cache, when its policy lets it answer,
    // goes through the same steps as one from the network.
    bool answerFromCache(const std::shared_ptr<Transfer>& t) {
        const HttpRequest& r = t->original;
        if (!r.urlCache || r.cachePolicy != CachePolicy::ReturnCacheDataElseLoad || r.method != "GET") return false;
        auto kept = r.urlCache->cachedResponse(r.url);
        // The look-up itself may have waited that long for the cache's file.
        if (endedPastDeadline(t)) return true;
        if (!kept) return false;
        t->fromCache = true;
        t->response = std::move(*kept);
        t->tooLarge = r.maxBodyBytes && t->response.body.size() > *r.maxBodyBytes;
        if (!t->tooLarge && t->streaming) {
            const auto body = std::move(t->response.body);
            t->response.body.clear();
            if (t->stream.onResponse && !t->stream.onResponse(t->response))
                t->rejected = true;
            else if (t->stream.onData && !body.empty() && !t->stream.onData(body.data(), body.size()))
                t->writeFailed = true;
        }
        // Ended as a hop from the network ends, refusals and all.
        hopDone(t, CURLE_OK);
        return true;
    }

    void startHop(const std::shared_ptr<Transfer>& t) {
        active[t->id] = t;
        t->response = HttpResponse{};
        t->response.url = t->current.url;
        t->headComplete = t->redirecting = t->rejected = t->writeFailed = t->timedOut = t->tooLarge = false;
        t->bodyBytes = 0;
        t->lastDown = t->lastUp = -1;
        t->lastActivity = SteadyClock::now();
        t->errbuf[0] = 0;

        std::vector<HttpClient::Interceptor> hooks;
        {
            std::lock_guard lock(m);
            for (auto& [id, fn] : interceptors) hooks.push_back(fn);
        }
        for (auto& fn : hooks) fn(t->current);
        if (!t->current.url.hasScheme("http") && !t->current.url.hasScheme("https")) {
            finish(t, httpError(HttpErrorCode::BadUrl, "not an http(s) URL: " + t->current.url.string()));
            return;
        }
        if (t->current.useCookies && !t->current.headers.has("Cookie")) {
            auto header = cookies->cookieHeaderForUrl(t->current.url);
            if (!header.empty()) t->current.headers.add("Cookie", header);
        }
        lookUpThenLaunch(t);
    }

    // The hop's host is found, being looked up by another hop (this one
    // waits), known not to be found (it fails), or looked up by this one.
    void lookUpThenLaunch(const std::shared_ptr<Transfer>& t) {
        const auto host = asciiLower(t->current.url.host());
        bool mapped = false, known = false;
        {
            std::lock_guard lock(m);
            mapped = std::find(mappedHosts.begin(), mappedHosts.end(), host) != mappedHosts.end();
            if (auto it = unfound.find(host); it != unfound.end()) {
                known = SteadyClock::now() - it->second < kUnfoundFor;
                if (!known) unfound.erase(it);
            }
        }
        if (known && !mapped) {
            finish(t, errorForCurl(CURLE_COULDNT_RESOLVE_HOST, ("Could not resolve host: " + host).c_str()));
            return;
        }
        if (!mapped && !isLoopbackName(host) && !isIpAddress(host)) {
            auto [it, first] = lookups.try_emplace(host);
            if (!first) {
                it->second.waiting.push_back(t);
                return;
            }
            t->lookingUp = host;
            ++lookupsStarted;
        }
        launch(t);
    }

    // The hops waiting on a look-up go on: to the found host, to the same
    // failure, or (when the look-up stopped without an answer) to look it up
    // themselves.
    void settleLookup(Transfer& by, bool found) {
        if (by.lookingUp.empty()) return;
        const std::string host = std::exchange(by.lookingUp, std::string());
        auto it = lookups.find(host);
        if (it == lookups.end()) return;
        auto waiting = std::move(it->second.waiting);
        lookups.erase(it);
        for (auto& w : waiting) {
            if (w->finished->load() || !active.count(w->id)) continue;
            if (found)
                launch(w);
            else
                lookUpThenLaunch(w);
        }
    }

    // Hops whose look-up has answered release the hops waiting on it.
    void settleFoundHosts() {
        std::vector<std::shared_ptr<Transfer>> answered;
        for (auto& [id, t] : active) {
            if (t->lookingUp.empty() || !t->easy) continue;
            curl_off_t lookup = 0;
            if (curl_easy_getinfo(t->easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup) == CURLE_OK && lookup > 0)
                answered.push_back(t);
        }
        for (auto& t : answered) settleLookup(*t, true);
    }

    void launch(const std::shared_ptr<Transfer>& t) {
        std::vector<std::string> mappings;
        std::vector<std::string> mappedNames;
        {
            std::lock_guard lock(m);
            mappings = hostMappings;
            mappedNames = mappedHosts;
        }
        const auto host = asciiLower(t->current.url.host());
        bool mapped = std::find(mappedNames.begin(), mappedNames.end(), host) != mappedNames.end();
        t->lastActivity = SteadyClock::now();

        CURL* e = curl_easy_init();
        t->easy = e;
        t->urlText = t->current.url.string();
        curl_easy_setopt(e, CURLOPT_URL, t->urlText.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t->current.timeout.count()));
        if (mapped || isLoopbackName(host)) curl_easy_setopt(e, CURLOPT_PROXY, "");

        curl_slist* connectTo = nullptr;
        for (auto& line : mappings) connectTo = curl_slist_append(connectTo, line.c_str());
        const auto& method = t->current.method;
        const auto& body = t->current.body;
        if (method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (method == "POST" || !body.empty()) {
                t->bodyHolder.assign(body.begin(), body.end());
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->bodyHolder.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->bodyHolder.data());
            }
        }
        curl_slist* list = nullptr;
        for (const auto& [name, value] : t->current.headers.fields()) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        if (!t->current.headers.has("Expect")) list = curl_slist_append(list, "Expect:");
        t->headerList = list;
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
        if (connectTo) {
            curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo);
            connectLists[t->id] = connectTo;
        }
        curl_multi_add_handle(multi, e);
    }

    void release(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.headerList) {
            curl_slist_free_all(t.headerList);
            t.headerList = nullptr;
        }
        if (auto it = connectLists.find(t.id); it != connectLists.end()) {
            curl_slist_free_all(it->second);
            connectLists.erase(it);
        }
    }

    void hopDone(std::shared_ptr<Transfer> t, CURLcode result) {
        if (t->tooLarge) {
            t->response.body.clear();
            finish(t, httpError(HttpErrorCode::TooLarge, "the reply is longer than " +
                                                             std::to_string(*t->current.maxBodyBytes) + " bytes"));
        } else if (t->rejected) {
            finish(t, httpError(HttpErrorCode::Rejected,
                                "the reply was refused (status " + std::to_string(t->response.status) + ")"));
        } else if (t->writeFailed) {
            finish(t, httpError(HttpErrorCode::FileError, "the reply could not be stored"));
        } else if (result != CURLE_OK) {
            t->notFound = result == CURLE_COULDNT_RESOLVE_HOST;
            finish(t, errorForCurl(result, t->errbuf));
        } else if (t->redirecting) {
            redirect(t);
        } else {
            finish(t, std::nullopt);
        }
    }

    void redirect(const std::shared_ptr<Transfer>& t) {
        release(*t);
        settleLookup(*t, true);
        int status = t->response.status;
        auto location = t->response.headers.get("Location").value_or("");
        auto target = t->current.url.resolve(location);
        if (!target) {
            finish(t, httpError(HttpErrorCode::BadUrl, "bad redirect target: " + location));
            return;
        }
        if (++t->hops > kMaxRedirects) {
            finish(t, httpError(HttpErrorCode::TooManyRedirects, "too many redirects"));
            return;
        }
        HttpRequest next = t->original;
        next.url = target->withFragment(std::nullopt);
        bool toGet = (status == 303 && next.method != "HEAD") ||
                     ((status == 301 || status == 302) && next.method == "POST");
        if (toGet) {
            next.method = "GET";
            next.body.clear();
            next.headers.remove("Content-Type");
            next.headers.remove("Content-Length");
        }
        // Credentials meant for one host do not follow a redirect to another.
        if (asciiLower(target->host()) != asciiLower(t->original.url.host()) ||
            target->effectivePort() != t->original.url.effectivePort()) {
            next.headers.remove("Authorization");
            next.headers.remove("Cookie");
        }
        t->original = next;
        t->current = next;
        startHop(t);
    }

    // Ends a transfer: exactly once, on the worker thread.
    void finish(std::shared_ptr<Transfer> t, std::optional<Error> error) {
        release(*t);
        active.erase(t->id);
        if (t->notFound) {
            std::lock_guard lock(m);
            unfound[asciiLower(t->current.url.host())] = SteadyClock::now();
        }
        settleLookup(*t, false);
        if (t->finished->exchange(true)) return;
        HttpResponse r = std::move(t->response);
        r.url = t->current.url;
        r.error = std::move(error);
        // Queries and user info can carry credentials: the log names host and path only.
        const auto& u = t->current.url;
        auto where = u.scheme() + "://" + u.host() + (u.port() ? ":" + std::to_string(*u.port()) : "") + u.encodedPath();
        if (r.error) {
            logDebug("HTTP %s %s failed: %s", t->current.method.c_str(), where.c_str(), r.error->message.c_str());
        } else {
            logDebug("HTTP %s %s: %d%s", t->current.method.c_str(), where.c_str(), r.status,
                     t->fromCache ? " (from the URL cache)" : "");
        }
        if (!r.error && !t->fromCache && t->original.urlCache) {
            HttpResponse whole = r;
            if (t->streaming) whole.body.assign(t->bodyForCache.begin(), t->bodyForCache.end());
            t->original.urlCache->storeResponse(t->asked, whole);
        }
        if (t->done) t->done(std::move(r));
        t->pending.reset();
    }

    // ---- curl callbacks (worker thread) ----

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        std::string_view line(data, n);
        t->lastActivity = SteadyClock::now();
        if (line.rfind("HTTP/", 0) == 0) {
            // A new reply begins (after 1xx ones or a redirect).
            t->response.headers = HttpHeaders();
            t->headComplete = false;
            auto sp = line.find(' ');
            t->response.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
            return n;
        }
        if (line == "\r\n" || line == "\n") {
            if (t->response.status >= 100 && t->response.status < 200) return n;
            t->headComplete = true;
            if (t->current.useCookies) {
                auto setCookies = t->response.headers.values("Set-Cookie");
                if (!setCookies.empty()) t->cookies->setCookiesFromHeaders(setCookies, t->current.url);
            }
            int s = t->response.status;
            if (t->current.followRedirects && isFollowedRedirectStatus(s) &&
                t->response.headers.has("Location")) {
                t->redirecting = true;
            } else if (announcesMoreThanItsCap(*t)) {
                t->tooLarge = true;
                return 0;
            } else if (t->streaming && t->stream.onResponse) {
                HttpResponse head = t->response;
                head.url = t->current.url;
                if (!t->stream.onResponse(head)) {
                    t->rejected = true;
                    return 0;
                }
            }
            return n;
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            t->response.headers.add(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        return n;
    }

    // A reply whose head gives a longer body than the request takes is not read.
    static bool announcesMoreThanItsCap(const Transfer& t) {
        if (!t.current.maxBodyBytes || t.current.method == "HEAD") return false;
        const std::int64_t length = t.response.announcedLength();
        return length >= 0 && static_cast<std::uint64_t>(length) > *t.current.maxBodyBytes;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        t->lastActivity = SteadyClock::now();
        if (t->redirecting) return n;
        if (t->rejected) return 0;
        t->bodyBytes += n;
        if (t->current.maxBodyBytes && t->bodyBytes > *t->current.maxBodyBytes) {
            t->tooLarge = true;
            return 0;
        }
        if (t->streaming) {
            if (t->stream.onData && !t->stream.onData(reinterpret_cast<const std::uint8_t*>(data), n)) {
                t->writeFailed = true;
                return 0;
            }
            if (t->copyForCache) t->bodyForCache.append(data, n);
            return n;
        }
        t->response.body.insert(t->response.body.end(), data, data + n);
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(user);
        if (dlnow != t->lastDown || ulnow != t->lastUp) {
            // Only news of more body sent is passed on: counts never go back.
            if (ulnow > std::max<curl_off_t>(t->lastUp, 0) && t->current.uploadProgress)
                t->current.uploadProgress(static_cast<std::int64_t>(ulnow),
                                          static_cast<std::int64_t>(std::max(ultotal, ulnow)));
            t->lastDown = dlnow;
            t->lastUp = ulnow;
            t->lastActivity = SteadyClock::now();
        }
        return 0;
    }
};

void HttpTask::cancel() {
    if (finished_->load()) return;
    if (auto engine = engine_.lock()) engine->cancel(id_);
}

HttpClient& HttpClient::shared() {
    static Shared<HttpClient> client("HttpClient", &HttpClient::resetForTesting, [] {
        auto made = std::make_shared<HttpClient>();
        // Kept for the process, but its transfers' thread stops at exit, when
        // a static client would have been destroyed.
        std::atexit([] { HttpClient::shared().engine_->stop(true); });
        return made;
    });
    return *client;
}

void HttpClient::resetForTesting() {
    std::lock_guard lock(engine_->m);
    engine_->interceptors.clear();
    engine_->hostMappings.clear();
    engine_->mappedHosts.clear();
    engine_->unfound.clear();
}

int HttpClient::nameLookupsForTesting() const { return engine_->lookupsStarted.load(); }

HttpClient::HttpClient(std::shared_ptr<CookieStore> cookies)
    : cookies_(std::move(cookies)), engine_(std::make_shared<HttpTask::Engine>(cookies_)) {
    MainLoop::shared();  // built first, so it outlives a client that is a static too
    engine_->startThread();
}

HttpClient::~HttpClient() { engine_->stop(); }

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion, Executor executor) {
    auto t = engine_->newTransfer(std::move(request), false);
    if (!executor) executor = [](std::function<void()> fn) { sys::post(std::move(fn)); };
    t->done = [completion = std::move(completion), executor = std::move(executor)](HttpResponse r) {
        if (!completion) return;
        executor([completion, r = std::move(r)] { completion(r); });
    };
    std::shared_ptr<HttpTask> task(new HttpTask(engine_, t->id, t->finished));
    engine_->submit(std::move(t));
    return task;
}

HttpResponse HttpClient::sendSync(HttpRequest request) {
    auto t = engine_->newTransfer(std::move(request), true);
    const auto deadline = t->original.deadline;
    const auto due = t->askedAt + deadline.value_or(std::chrono::milliseconds(0));
    Url url = t->original.url;
    auto promise = std::make_shared<std::promise<HttpResponse>>();
    auto future = promise->get_future();
    t->done = [promise](HttpResponse r) { promise->set_value(std::move(r)); };
    engine_->submit(std::move(t));
    // The worker may be held past the deadline by other requests' work (a
    // look-up in a URL cache whose file another process has locked): the
    // caller stops waiting then all the same. The worker ends the request
    // when it reaches it, into a promise nobody waits on.
    if (deadline && future.wait_until(due) == std::future_status::timeout) {
        HttpResponse r;
        r.url = std::move(url);
        r.error = deadlineError(*deadline);
        return r;
    }
    return future.get();
}

std::shared_ptr<HttpTask> HttpClient::stream(HttpRequest request, HttpStreamHandler handler) {
    auto t = engine_->newTransfer(std::move(request), false);
    t->streaming = true;
    t->stream = std::move(handler);
    t->done = [complete = t->stream.onComplete](HttpResponse r) {
        if (complete) complete(std::move(r));
    };
    std::shared_ptr<HttpTask> task(new HttpTask(engine_, t->id, t->finished));
    engine_->submit(std::move(t));
    return task;
}

int HttpClient::addInterceptor(Interceptor interceptor) {
    std::lock_guard lock(engine_->m);
    int id = engine_->nextInterceptor++;
    engine_->interceptors[id] = std::move(interceptor);
    return id;
}

void HttpClient::removeInterceptor(int id) {
    std::lock_guard lock(engine_->m);
    engine_->interceptors.erase(id);
}

void HttpClient::mapHost(const std::string& host, const std::string& address) {
    std::lock_guard lock(engine_->m);
    engine_->hostMappings.push_back(host + "::" + address + ":");
    engine_->mappedHosts.push_back(asciiLower(host));
}

}  // namespace sys
