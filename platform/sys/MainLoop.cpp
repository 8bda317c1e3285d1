/*
 * Runs queued and delayed calls on the main thread, on either a real or a virtual clock. Posts put
 * work into ready_ or delayed_ under m_, raise wakeups_ and signal cv_; a pump takes calls out one
 * at a time and runs them with the lock released, so they may post, cancel or pump again. runUntil
 * repeats such passes and, when nothing is runnable, sleeps or moves the virtual clock to the next
 * stop. Pending and Sleeping tokens tell it whether background work must be awaited before time
 * may move.
 */
#include "platform/sys/MainLoop.h"

#include "platform/sys/Handoff.h"
#include "platform/sys/Log.h"

#include <thread>

namespace sys {

namespace {
// Static initialisation runs on the thread that runs main().
const std::thread::id gMainThread = std::this_thread::get_id();

// The modes are bits: Common (3) & Tracking (2) is 2, so the call runs; Default (1) & Tracking (2)
// is 0, so it is held back.
bool allows(RunMode scheduled, RunMode running) {
    return (static_cast<unsigned>(scheduled) & static_cast<unsigned>(running)) != 0;
}

// Limits past a century are as good as forever and would overflow.
Duration clampLimit(Duration limit) {
    constexpr Duration kForever = std::chrono::hours(24 * 365 * 100);
    if (limit < Duration::zero()) return Duration::zero();
    return limit > kForever ? kForever : limit;
}
}  // namespace

MainLoop& MainLoop::shared() {
    // Never destroyed: background threads may still post while the process exits.
    static auto* loop = new MainLoop;
    return *loop;
}

bool MainLoop::isMainThread() const { return std::this_thread::get_id() == gMainThread; }

RunMode MainLoop::currentMode() const {
    // modeStack_ has no lock, so other threads must get their answer without touching it.
    if (!isMainThread() || modeStack_.empty()) return RunMode::Default;
    return modeStack_.back();
}

void MainLoop::post(std::function<void()> fn) {
    if (!fn) return;
    {
        std::lock_guard lk(m_);
        ready_.push_back(std::move(fn));
        // Sleeping pumps compare this count with the one they saw before waiting, so a wake-up is
        // noticed even when the queues alone would not show it.
        ++wakeups_;
    }
    cv_.notify_all();
}

CallId MainLoop::postAfter(Duration delay, std::function<void()> fn, const std::string& key,
                           RunMode modes) {
    if (delay < Duration::zero()) delay = Duration::zero();
    // The limit is clamped before the sum, so a huge delay cannot overflow the time point.
    return postAt(Clock::steady() + clampLimit(delay), std::move(fn), key, modes);
}

CallId MainLoop::postAt(SteadyPoint due, std::function<void()> fn, const std::string& key,
                        RunMode modes) {
    if (!fn) return 0;
    CallId id;
    {
        std::lock_guard lk(m_);
        id = nextId_++;
        // Ordering by due time and then id makes calls due at the same moment run in the order
        // they were posted. dueById_ must change together with this map: it is how an id finds its
        // entry again.
        delayed_.emplace(DueKey{due, id}, Delayed{std::move(fn), key, modes});
        dueById_[id] = due;
        ++wakeups_;
    }
    cv_.notify_all();
    return id;
}

void MainLoop::cancel(const std::string& key) {
    // An empty key marks unnamed calls, which this must not sweep away together.
    if (key.empty()) return;
    std::vector<std::function<void()>> dropped;  // destroyed outside the lock
    std::lock_guard lk(m_);
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->second.key == key) {
            dueById_.erase(it->first.second);
            dropped.push_back(std::move(it->second.fn));
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
}

bool MainLoop::cancelCall(CallId id) {
    // Declared before the lock, so it is destroyed after the unlock: what the callable captured
    // may post or cancel in its destructor.
    std::function<void()> dropped;
    std::lock_guard lk(m_);
    auto d = dueById_.find(id);
    if (d == dueById_.end()) return false;
    auto it = delayed_.find(DueKey{d->second, id});
    dueById_.erase(d);
    if (it == delayed_.end()) return false;
    dropped = std::move(it->second.fn);
    delayed_.erase(it);
    return true;
}

bool MainLoop::dueTime(CallId id, SteadyPoint& due) const {
    std::lock_guard lk(m_);
    auto d = dueById_.find(id);
    if (d == dueById_.end()) return false;
    due = d->second;
    return true;
}

void MainLoop::postSync(const std::function<void()>& fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    // Holds a virtual clock still until fn has run. The main thread has to be pumping, or about
    // to, for this call to return.
    Pending keepPumpWaiting;
    runAndWait([this](std::function<void()> task) { post(std::move(task)); }, fn);
}

void runAndWait(const std::function<void(std::function<void()>)>& submit,
                const std::function<void()>& fn) {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // The waiter is released when the submitted task is gone, run or not: a task a
    // queue drops unrun (a reset between tests) must not leave its caller waiting
    // for ever. fn is read only while the caller still waits.
    struct Release {
        explicit Release(std::shared_ptr<State> s) : state(std::move(s)) {}
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        std::shared_ptr<State> state;
        void operator()() const {
            std::lock_guard lk(state->m);
            state->done = true;
            state->cv.notify_all();
        }
        ~Release() { (*this)(); }
    };
    // Shared, because the last Release may still be signalling after the waiter has returned and
    // its stack frame is gone.
    auto state = std::make_shared<State>();
    {
        // The inner scope drops this function's own reference, so only the submitted task keeps
        // Release alive. Were it kept here, a task dropped unrun would never signal.
        auto release = std::make_shared<Release>(state);
        submit([release, &fn] {
            fn();
            (*release)();
        });
    }
    std::unique_lock lk(state->m);
    state->cv.wait(lk, [&] { return state->done; });
}

bool MainLoop::nextDueLocked(RunMode mode, SteadyPoint& due) const {
    for (const auto& [k, d] : delayed_) {
        if (allows(d.modes, mode)) {
            due = k.first;
            return true;
        }
    }
    return false;
}

bool MainLoop::runReady(RunMode mode) {
    size_t n;
    CallId idLimit;
    {
        std::lock_guard lk(m_);
        n = ready_.size();
        // Ids from here on belong to calls posted during this pass. With nextId_ at 7, calls 1 to
        // 6 may run now; one that posts itself again with no delay gets 7 and waits for the next
        // pass.
        idLimit = nextId_;
    }
    bool ran = false;
    // Only what was ready at the start of the pass: work posted meanwhile
    // waits for the next pass, so a call that re-posts itself cannot starve
    // the rest.
    for (size_t i = 0; i < n; ++i) {
        std::function<void()> fn;
        {
            std::lock_guard lk(m_);
            if (ready_.empty()) break;  // a nested pump took it
            fn = std::move(ready_.front());
            ready_.pop_front();
        }
        ++runCount_;
        fn();
        ran = true;
    }
    // Due delayed calls one at a time, so one may still cancel the next.
    for (;;) {
        std::function<void()> fn;
        {
            const SteadyPoint now = Clock::steady();
            std::lock_guard lk(m_);
            auto it = delayed_.begin();
            for (; it != delayed_.end() && it->first.first <= now; ++it) {
                if (it->first.second < idLimit && allows(it->second.modes, mode)) break;
            }
            // The scan stops at a runnable call, at the end, or at the first call not yet due;
            // only the first of these goes on. Due calls barred by mode are stepped over and stay
            // pending.
            if (it == delayed_.end() || it->first.first > now) break;
            dueById_.erase(it->first.second);
            fn = std::move(it->second.fn);
            delayed_.erase(it);
        }
        ++runCount_;
        fn();
        ran = true;
    }
    return ran;
}

bool MainLoop::runOneSource(Duration limit, RunMode mode) {
    // Calls run by a nested pump count too, since every pass raises the same counter.
    const std::uint64_t before = runCount_;
    return runUntil([&] { return runCount_ != before; }, limit, mode);
}

bool MainLoop::runOnce(RunMode mode) {
    if (!isMainThread()) return false;
    modeStack_.push_back(mode);
    bool ran = runReady(mode);
    modeStack_.pop_back();
    return ran;
}

int MainLoop::runUntilIdle(RunMode mode) {
    int passes = 0;
    while (runOnce(mode)) ++passes;
    return passes;
}

bool MainLoop::runUntil(const std::function<bool()>& pred, Duration limit, RunMode mode) {
    if (!isMainThread()) {
        logWarn("main loop pumped from a background thread; ignored");
        return pred();
    }
    modeStack_.push_back(mode);
    // Restores the outer mode on every way out, an exception from a callback included.
    struct Pop {
        std::vector<RunMode>& s;
        ~Pop() { s.pop_back(); }
    } pop{modeStack_};

    const SteadyPoint deadline = Clock::steady() + clampLimit(limit);
    const auto realStart = std::chrono::steady_clock::now();
    for (;;) {
        if (pred()) return true;
        if (runReady(mode)) continue;

        std::shared_ptr<Clock> clock = Clock::current();
        std::unique_lock lk(m_);
        // A post may have slipped in between the pass and this lock. Checking again under the lock
        // means it is not slept through.
        if (!ready_.empty()) continue;
        const SteadyPoint now = clock->steadyNow();
        SteadyPoint next;
        const bool hasNext = nextDueLocked(mode, next);
        if (hasNext && next <= now) continue;  // became due meanwhile

        if (clock->isVirtual()) {
            if (busyLocked(now) > 0) {
                // Counted from the start of this runUntil, so the limit bounds the real time of
                // all its waits together, not of each one.
                auto realDeadline = realStart + backgroundWaitLimit_;
                if (std::chrono::steady_clock::now() < realDeadline) {
                    const auto w = wakeups_;
                    cv_.wait_until(lk, realDeadline, [&] {
                        return !ready_.empty() || wakeups_ != w || busyLocked(now) <= 0;
                    });
                    continue;
                }
            }
            if (now >= deadline) break;
            // With now at 10 s, the next call at 15 s and the deadline at 12 s, this picks 12 s; a
            // sleeper due at 11 s brings it down to 11 s.
            SteadyPoint to = (hasNext && next < deadline) ? next : deadline;
            // A sleeper wakes before that: stop there so its result comes in time.
            if (auto s = sleepers_.upper_bound(now); s != sleepers_.end() && *s < to) to = *s;
            // Released first because m_ is not recursive: anything reached from the clock change
            // that calls wake() would otherwise block.
            lk.unlock();
            static_cast<VirtualClock&>(*clock).setSteady(to);
            continue;
        }

        if (now >= deadline) break;
        SteadyPoint wakeAt = (hasNext && next < deadline) ? next : deadline;
        const auto w = wakeups_;
        cv_.wait_until(lk, wakeAt, [&] { return !ready_.empty() || wakeups_ != w; });
    }
    // The loop's lock is gone by now, so pred may post. It is asked once more because the last
    // wait may have made it true.
    return pred();
}

// Steps through each due time rather than jumping. With a target of 10 s and calls at 3 s and 7 s,
// the clock reads 3, 7 and then 10, so each call sees its own time, and one that the first posts
// for 5 s still runs in order.
void MainLoop::advanceTo(VirtualClock& clock, SteadyPoint target) {
    const RunMode mode = currentMode();
    for (;;) {
        runUntilIdle(mode);
        SteadyPoint next;
        {
            std::lock_guard lk(m_);
            if (!nextDueLocked(mode, next) || next > target) break;
        }
        clock.setSteady(next);
    }
    clock.setSteady(target);
    runUntilIdle(mode);
}

void MainLoop::wake() {
    {
        std::lock_guard lk(m_);
        ++wakeups_;
    }
    cv_.notify_all();
}

MainLoop::Pending::Pending() {
    MainLoop& l = shared();
    std::lock_guard lk(l.m_);
    ++l.pending_;
}

// Whoever holds the token must post its completion before letting go; then the result is already
// queued when the pump sees the count fall.
MainLoop::Pending::~Pending() {
    MainLoop& l = shared();
    {
        std::lock_guard lk(l.m_);
        --l.pending_;
        ++l.wakeups_;
    }
    l.cv_.notify_all();
}

MainLoop::Sleeping::Sleeping(SteadyPoint until) : until_(until) {
    MainLoop& l = shared();
    {
        std::lock_guard lk(l.m_);
        l.sleepers_.insert(until);
        ++l.wakeups_;
    }
    l.cv_.notify_all();
}

MainLoop::Sleeping::~Sleeping() {
    MainLoop& l = shared();
    std::lock_guard lk(l.m_);
    // Erases through an iterator to remove one entry; erasing by value would also drop other
    // threads sleeping until the same time.
    l.sleepers_.erase(l.sleepers_.find(until_));
}

int MainLoop::busyLocked(SteadyPoint now) const {
    // A sleeper whose time has come is about to run again: busy.
    auto asleep = std::distance(sleepers_.upper_bound(now), sleepers_.end());
    // With 3 tokens, now at 10 s and sleepers until 10, 12 and 15 s, two are asleep and one is
    // busy.
    return pending_ - static_cast<int>(asleep);
}

int MainLoop::pendingCount() const {
    std::lock_guard lk(m_);
    return pending_;
}

void MainLoop::setBackgroundWaitLimit(Duration d) {
    std::lock_guard lk(m_);
    backgroundWaitLimit_ = d;
}

void MainLoop::resetForTesting() {
    std::deque<std::function<void()>> ready;
    std::map<DueKey, Delayed> delayed;
    {
        std::lock_guard lk(m_);
        // Swapped out so the callables are destroyed after the unlock. Dropping a runAndWait task
        // here frees its waiter. nextId_ is kept, so an old id cannot cancel a newer call.
        ready.swap(ready_);
        delayed.swap(delayed_);
        dueById_.clear();
    }
}

}  // namespace sys
