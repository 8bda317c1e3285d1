/*
 * Asks the look-up server for uploader hosts and passes each outcome to a completion handler. Two
 * process-wide tasks drive this: one looks up at start and on a repeating timer, the other when
 * the network type changes. Both are created through sharedOnce under one mutex and share
 * fetchUploaderHosts, which blocks its thread; timer ticks and network changes therefore go
 * through fetchInBackground.
 */
#include "SocialContact/storage/BLSLbsTask.h"

#include <chrono>
#include <mutex>

#include "SocialContact/storage/BLSTimeUtils.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"

namespace {

std::mutex& sharedTasksMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<BLSLbsTimerTask>& sharedTimerTask() {
    static auto& task = *new std::shared_ptr<BLSLbsTimerTask>();
    return task;
}
std::shared_ptr<BLSLbsNetMonitorTask>& sharedMonitorTask() {
    static auto& task = *new std::shared_ptr<BLSLbsNetMonitorTask>();
    return task;
}

// Creates the process's task of that kind once and starts it.
template <class Task>
std::shared_ptr<Task> sharedOnce(std::shared_ptr<Task>& slot, BLSLbsTask::CompleteHandler handler) {
    // The lock stays held during start(), and the timer task's first look-up runs its handler in
    // there. That handler must not ask for a shared task or reset one, because the mutex is not
    // recursive. Once the slot is filled, a later caller gets the existing task and its handler is
    // dropped.
    std::lock_guard lock(sharedTasksMutex());
    if (!slot) {
        slot = std::make_shared<Task>(std::move(handler));
        // start() calls shared_from_this(), which needs an owning shared_ptr, so it cannot move
        // into the constructor.
        slot->start();
    }
    return slot;
}

}  // namespace

BLSLbsTask::BLSLbsTask(CompleteHandler completeHandler) : completeHandler_(std::move(completeHandler)) {}

void BLSLbsTask::fetchUploaderHosts(const std::optional<std::string>& net) {
    const auto start = BLSTimeUtils::currentMil();
    const BLSConfig& conf = BLSUploadManager::globalConf();
    // Each way out of this method calls finish once, so the handler hears of failures too. The
    // elapsed time counts from before the first attempt. Capturing by reference is fine because
    // finish is not kept after the return.
    auto finish = [&](const nlohmann::json& reply, std::int32_t status, std::int32_t succ) {
        if (completeHandler_) completeHandler_(reply, BLSTimeUtils::currentMil() - start, status, succ, net);
    };
    const auto url = sys::Url::parse(conf.lbsUrl());
    if (!url) {
        sys::logWarn("fetch uploader host from lbs error: %s", "bad look-up URL");
        finish(nullptr, -1, 1);
        return;
    }
    sys::HttpRequest request(*url);
    request.timeout = std::chrono::seconds(conf.BLSSoTimeout);
    for (std::uint32_t attempt = 0;; ++attempt) {
        const sys::HttpResponse response = sys::HttpClient::shared().sendSync(request);
        if (response.error) {
            sys::logWarn("fetch uploader host from lbs error: %s", response.error->message.c_str());
            // Only transport errors are retried, at once and without a pause. With BLSRetryCount
            // at 2, attempts 0 and 1 continue and attempt 2 gives up, so at most three requests go
            // out. A reply with a status other than 200 ends the look-up immediately.
            if (attempt < conf.BLSRetryCount) continue;
            finish(nullptr, -1, 1);
            return;
        }
        if (response.status != 200) {
            sys::logWarn("lbs return %d", response.status);
            finish(nullptr, response.status, 1);
            return;
        }
        auto reply = sys::parseJson(response.body);
        // A reply that is JSON but no object is as useless as one that is no
        // JSON at all: one failed look-up, not another attempt.
        if (reply.is_discarded() || !reply.is_object()) {
            sys::logWarn("lbs return non json");
            finish(nullptr, 200, 1);
            return;
        }
        sys::log("lbs return uploader hosts:%s", reply.contains("upload") ? reply["upload"].dump().c_str() : "(null)");
        finish(reply, 200, 0);
        return;
    }
}

void BLSLbsTask::fetchInBackground(std::shared_ptr<BLSLbsTask> task, std::optional<std::string> net) {
    sys::DispatchQueue::global().async([task = std::move(task), net = std::move(net)] { task->fetchUploaderHosts(net); });
}

// --- periodic look-up ---

std::shared_ptr<BLSLbsTimerTask> BLSLbsTimerTask::sharedInstanceAndRunWithCompleteHandler(CompleteHandler handler) {
    return sharedOnce(sharedTimerTask(), std::move(handler));
}

BLSLbsTimerTask::BLSLbsTimerTask(CompleteHandler handler) : BLSLbsTask(std::move(handler)) {}

BLSLbsTimerTask::~BLSLbsTimerTask() {
    if (timer_) timer_->invalidate();
}

void BLSLbsTimerTask::start() {
    // Runs on the calling thread, so the handler has the first result before the timer is armed.
    fetchUploaderHosts(std::nullopt);
    // The task owns the timer, so a strong pointer in the callback would form a cycle and the
    // destructor that invalidates the timer would not run.
    std::weak_ptr<BLSLbsTimerTask> weak = shared_from_this();
    timer_ = sys::Timer::schedule(std::chrono::seconds(BLSUploadManager::globalConf().BLSRefreshInterval), true,
                                  [weak](sys::Timer& t) {
                                      if (auto self = weak.lock()) self->timerTask(t);
                                  });
}

// Hands the request to the global queue so that a tick does not block the run loop.
void BLSLbsTimerTask::timerTask(sys::Timer&) { fetchInBackground(shared_from_this(), std::nullopt); }

void BLSLbsTimerTask::resetForTesting() {
    std::lock_guard lock(sharedTasksMutex());
    // A look-up still in the background holds its own reference, so its handler can run after this
    // reset.
    sharedTimerTask().reset();
}

// --- network monitor ---

std::shared_ptr<BLSLbsNetMonitorTask> BLSLbsNetMonitorTask::sharedInstanceAndRunWithCompleteHandler(
    CompleteHandler handler) {
    return sharedOnce(sharedMonitorTask(), std::move(handler));
}

BLSLbsNetMonitorTask::BLSLbsNetMonitorTask(CompleteHandler handler) : BLSLbsTask(std::move(handler)) {}

BLSLbsNetMonitorTask::~BLSLbsNetMonitorTask() {
    if (observer_) sys::Reachability::shared().removeObserver(observer_);
}

void BLSLbsNetMonitorTask::start() {
    std::weak_ptr<BLSLbsNetMonitorTask> weak = shared_from_this();
    observer_ = sys::Reachability::shared().addObserver([weak](sys::Reachability::Status s) {
        if (auto self = weak.lock()) self->updateUploaderHostsWithReachability(s);
    });
    // Evaluates the present network too, since a device already on Wi-Fi may see no change for a
    // long time.
    updateUploaderHostsWithReachability(sys::Reachability::shared().status());
}

void BLSLbsNetMonitorTask::updateUploaderHostsWithReachability(sys::Reachability::Status reachability) {
    using S = sys::Reachability::Status;
    // status_ remembers the last network type looked up for, so repeated reports of it start
    // nothing. Other states leave it alone: Wi-Fi, no network, then Wi-Fi again gives one look-up,
    // while Wi-Fi, cellular, Wi-Fi gives three.
    if (reachability == S::ReachableViaWiFi && status_ != kWifi) {
        fetchInBackground(shared_from_this(), kNetWifi);
        status_ = kWifi;
    } else if (reachability == S::ReachableViaWWAN && status_ != kCellular) {
        fetchInBackground(shared_from_this(), kNet3g);
        status_ = kCellular;
    }
}

void BLSLbsNetMonitorTask::resetForTesting() {
    std::lock_guard lock(sharedTasksMutex());
    sharedMonitorTask().reset();
}
