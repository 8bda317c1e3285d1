#pragma once
// The end of the app's launch, shared by the app delegate and the home
// screen: the process-wide loading-finished flag, and the launch gate that
// holds "sunfall" deep links received while the app is still loading.
//
// Links held by the gate all open, each on its own main-queue pass and in
// the order they arrived, once the gate is released; a link that arrives
// after the release opens at once. The home screen calls homeScreenDidAppear
// each time it appears: that posts "QNLoadingDidFinishNotificationName",
// sets the flag (once; the app's loading-finished hook then runs) and, one
// second after the first appearance, releases the gate.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QNLaunchGate {
public:
    static constexpr const char* kLoadingDidFinishNotification = "QNLoadingDidFinishNotificationName";
    static constexpr double kReleaseDelaySeconds = 1.0;

    using Opener = std::function<void(const std::string& url)>;

    static QNLaunchGate& shared();

    // Closes the gate (launch step 3). Links arriving while it is closed are
    // held; with no gate set up they open at once.
    void create();
    bool isClosed() const;
    // Holds the link while the gate is closed, else opens it at once.
    void holdOrOpen(const std::string& url);
    // Opens every held link (in arrival order, one main-queue call each) and
    // removes the gate. Does nothing when there is no closed gate.
    void release();
    // Where links go; by default the global navigator's open.
    void setOpener(Opener opener);

    bool loadingFinished() const;
    // Sets the flag once and runs the app's loading-finished hook.
    void setLoadingFinished();

    // Called by the home screen on every appearance.
    void homeScreenDidAppear();

    static void resetForTesting();

private:
    QNLaunchGate() = default;
    void open(const std::string& url);

    mutable std::mutex m_;
    bool closed_ = false;
    bool loadingFinished_ = false;
    bool releaseScheduled_ = false;
    std::vector<std::string> held_;
    Opener opener_;
};
