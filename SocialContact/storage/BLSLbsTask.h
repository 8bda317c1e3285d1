#pragma once
// Asks the look-up server which uploader hosts to use. The periodic task
// looks up once at creation and then every BLSRefreshInterval seconds; the
// network monitor looks up when the device moves to Wi-Fi or to a cellular
// network.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sys/Reachability.h"
#include "platform/sys/Timer.h"

class BLSLbsTask {
public:
    static constexpr const char* kNetWifi = "wifi";
    static constexpr const char* kNet3g = "3g";

    // (reply object or null, elapsed ms, HTTP status or -1, 0 success / 1
    // failure, network type), on the thread the look-up ran on: the global
    // queue for fetchInBackground and the timer's look-ups.
    using CompleteHandler = std::function<void(const nlohmann::json& reply, std::int64_t useTime,
                                               std::int32_t httpCode, std::int32_t succ,
                                               const std::optional<std::string>& net)>;

    explicit BLSLbsTask(CompleteHandler completeHandler);
    virtual ~BLSLbsTask() = default;

    // One look-up, synchronously on the calling thread (not the main one).
    void fetchUploaderHosts(const std::optional<std::string>& net);

protected:
    // Runs a look-up on the default-priority global queue; the task stays
    // alive until it is done.
    static void fetchInBackground(std::shared_ptr<BLSLbsTask> task, std::optional<std::string> net);
    CompleteHandler completeHandler_;
};

class BLSLbsTimerTask : public BLSLbsTask, public std::enable_shared_from_this<BLSLbsTimerTask> {
public:
    // The process's task, created once with this handler: it has looked up
    // once (on the calling thread) and ticks on the main run loop.
    static std::shared_ptr<BLSLbsTimerTask> sharedInstanceAndRunWithCompleteHandler(CompleteHandler handler);
    explicit BLSLbsTimerTask(CompleteHandler handler);
    ~BLSLbsTimerTask() override;

    void timerTask(sys::Timer& timer);
    const std::shared_ptr<sys::Timer>& timer() const { return timer_; }

    static void resetForTesting();

    // Looks up once, then arms the timer (done once, by the creator).
    void start();

private:
    std::shared_ptr<sys::Timer> timer_;
};

class BLSLbsNetMonitorTask : public BLSLbsTask, public std::enable_shared_from_this<BLSLbsNetMonitorTask> {
public:
    enum Status : std::int64_t { kNone = 0, kCellular = 1, kWifi = 2 };

    static std::shared_ptr<BLSLbsNetMonitorTask> sharedInstanceAndRunWithCompleteHandler(CompleteHandler handler);
    explicit BLSLbsNetMonitorTask(CompleteHandler handler);
    ~BLSLbsNetMonitorTask() override;

    void updateUploaderHostsWithReachability(sys::Reachability::Status reachability);
    std::int64_t status() const { return status_; }

    static void resetForTesting();

    // Starts observing the network and evaluates it at once.
    void start();

private:
    std::int64_t status_ = kNone;
    int observer_ = 0;
};
