/*
 * Plays word sounds from a folder of cached files and fetches the missing ones. play hands a
 * cached file straight to the audio player; otherwise it numbers the request and runs download on
 * a background queue. download blocks there until the reply arrives, stores the sound and posts a
 * second play to the main thread, which then finds the file. request_ and started_ are shared
 * between downloads and are touched only under m_.
 */
#include "pronunciation/QNDictAudioManager.h"

#include <future>

#include "app/QNHttpRequestManager.h"
#include "app/QNServerConfig.h"
#include "kit/XAudioManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"

namespace {

constexpr const char* kFilePrefix = "_audio_";
constexpr const char* kFileSuffix = "_";

void onMain(const QNDictAudioManager::Block& block) {
    if (block) sys::postSync(block);
}

}  // namespace

QNDictAudioManager& QNDictAudioManager::sharedInstance() {
    static sys::Shared<QNDictAudioManager> manager(
        "QNDictAudioManager", sys::kRemake, [] { return std::shared_ptr<QNDictAudioManager>(new QNDictAudioManager()); });
    return *manager;
}

QNDictAudioManager::QNDictAudioManager() {
    // Each run starts with an empty cache.
    const std::string base = basePath();
    if (sys::fileExists(base)) sys::removeItem(base);
}

QNDictAudioManager::~QNDictAudioManager() {
    std::lock_guard lock(m_);
    if (request_) request_->cancel();
}

std::string QNDictAudioManager::basePath() { return sys::joinPath(sys::temporaryDirectory(), kCacheFolderName); }

std::string QNDictAudioManager::pathForWord(const std::string& audioQuery) {
    const std::string base = basePath();
    // The folder is made here on demand, so even a mere existence check creates it, and download
    // can write to the returned path without further preparation.
    if (!sys::directoryExists(base)) sys::createDirectory(base, false);
    // A query is normally percent-encoded already; a "/" from any other
    // caller must still not lead out of the folder.
    std::string name;
    // For example, "AC/DC" becomes the file name "_audio_AC%2FDC_".
    for (char c : audioQuery) name += c == '/' ? std::string("%2F") : std::string(1, c);
    return sys::joinPath(base, kFilePrefix + name + kFileSuffix);
}

bool QNDictAudioManager::existAudioFile(const std::string& audioQuery) const {
    bool isDirectory = false;
    return sys::fileExists(pathForWord(audioQuery), &isDirectory) && !isDirectory;
}

void QNDictAudioManager::play(const std::string& audioQuery, Block loadFinish, Block loadFailed, Block start,
                              Block complete) {
    if (existAudioFile(audioQuery)) {
        if (loadFinish) {
            sys::postSync(loadFinish);
            // One turn of the main loop lets what loadFinish changed take effect before playback
            // begins.
            if (sys::isMainThread()) sys::MainLoop::shared().runOnce();
        }
        XAudioManager::playAudioStartComplete(pathForWord(audioQuery), std::move(start), std::move(complete));
        return;
    }
    // The number is taken here, not on the queue, because queued blocks may start in another
    // order. If word 2 starts first, started_ is 2 and word 1 gives up since 1 < 2. A cached word
    // returned above takes no number, so it leaves a running download alone.
    const std::uint64_t ticket = ++asked_;
    sys::DispatchQueue::global(sys::QueuePriority::High)
        .async([this, ticket, audioQuery, loadFinish = std::move(loadFinish), loadFailed = std::move(loadFailed),
                start = std::move(start), complete = std::move(complete)] {
            download(ticket, audioQuery, loadFinish, loadFailed, start, complete);
        });
}

void QNDictAudioManager::download(std::uint64_t ticket, const std::string& audioQuery, Block loadFinish,
                                  Block loadFailed, Block start, Block complete) {
    // "audio=" takes the query as it is: it is escaped already, and a single
    // word's "&type=2" adds the type parameter.
    auto url = sys::Url::parse(QNServerConfig::dictWebHost() + kVoicePath + "?" + kAudioQueryName + "=" + audioQuery);
    if (!url) {
        sys::logWarn("dictionary voice: bad address for a word");
        onMain(loadFailed);
        return;
    }
    sys::HttpRequest request = sys::HttpRequest::get(*url);
    // The session goes only to the maker's own hosts.
    if (QNServerConfig::isMakerHost(url->host())) {
        const auto session = QNHttpRequestManager::commonHeaders();
        for (auto it = session.begin(); it != session.end(); ++it)
            request.headers.set(it.key(), it.value().get<std::string>());
    }
    auto done = std::make_shared<std::promise<sys::HttpResponse>>();
    auto reply = done->get_future();
    std::shared_ptr<sys::HttpTask> task;
    {
        // Checking the ticket, cancelling the old request and recording the new one form one step
        // under the lock; otherwise two downloads could both go ahead. The lock is released before
        // the wait below, so a later word can get in and cancel this one.
        std::lock_guard lock(m_);
        if (ticket < started_) {
            // A later word was asked for meanwhile: this one is cancelled.
            sys::post([loadFailed] {
                if (loadFailed) loadFailed();
            });
            return;
        }
        started_ = ticket;
        if (request_) request_->cancel();
        // The promise is held by shared_ptr so that the callback can still use it whenever it
        // runs. The last argument runs what it is given on the spot, without needing the main
        // loop.
        task = sys::HttpClient::shared().send(
            request, [done](const sys::HttpResponse& r) { done->set_value(r); },
            [](std::function<void()> fn) { fn(); });
        request_ = task;
    }
    const sys::HttpResponse response = reply.get();
    {
        std::lock_guard lock(m_);
        // A later download may have put its own task here by now, and that one must stay
        // cancellable.
        if (request_ == task) request_.reset();
    }
    // Only a sound is kept: an error page must not be cached and played.
    if (!response.ok() || response.body.empty()) {
        sys::logDebug("dictionary voice: no sound (status %d%s)", response.status, response.error ? ", failed" : "");
        onMain(loadFailed);
        return;
    }
    const std::string path = pathForWord(audioQuery);
    if (!sys::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(response.body.data()),
                                                         response.body.size()))) {
        onMain(loadFailed);
        return;
    }
    // This play takes the cached branch, which never calls loadFailed, so nullptr is passed for
    // it. loadFinish is called from there, not here, and so runs once.
    sys::post([audioQuery, loadFinish, start, complete] { sharedInstance().play(audioQuery, loadFinish, nullptr, start, complete); });
}
