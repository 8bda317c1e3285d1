/*
 * Plays short silent WAV files through the shared audio queue and checks the order, virtual time
 * and thread of the start and completion blocks. The blocks come from the fixture: each appends an
 * event under a mutex, because they run on the main thread as well as on the audio thread. A test
 * enqueues files, pumps the main loop until enough events have arrived, and then reads the list.
 * The queue outlives a single test, so each one ends by cancelling and draining it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/XAudioManager.h"
#include "platform/sys/Sandbox.h"
#include "tests/support/AppHome.h"
#include "tests/support/AudioFiles.h"

using namespace testsupport;

namespace {

struct Event {
    std::string what;
    double at;  // virtual seconds since the test began
    std::thread::id thread;
};

class AudioQueueTest : public AppTest {
protected:
    void SetUp() override {
        t0 = sys::Clock::steady();
        a = file("a.wav", 1);
        b = file("b.wav", 2);
        missing = sys::joinPath(sys::temporaryDirectory(), "missing.wav");
    }
    // The blocks hold a pointer to this fixture, so the queue must be empty before the fixture is
    // destroyed.
    void TearDown() override {
        XAudioManager::cancel();
        EXPECT_TRUE(pumpUntil([] { return XAudioManager::sharedQueue().operationCount() == 0; }));
    }
    // The length in seconds matters more than the sound: it decides at which virtual time the
    // completion is due.
    std::string file(const std::string& name, double seconds) {
        std::string p = sys::joinPath(sys::temporaryDirectory(), name);
        EXPECT_TRUE(writeBytes(p, silentWav(seconds)));
        return p;
    }
    std::function<void()> note(const std::string& what) {
        return [this, what] {
            std::lock_guard lk(m);
            events.push_back({what, sys::toSeconds(sys::Clock::steady() - t0), std::this_thread::get_id()});
        };
    }
    size_t count() {
        std::lock_guard lk(m);
        return events.size();
    }
    // Returns once at least n events are in, so tests that must rule out extra ones check the
    // exact count afterwards.
    bool waitFor(size_t n) {
        return pumpUntil([&] { return count() >= n; }, std::chrono::seconds(60));
    }
    std::thread::id audioThread() const { return XDAudioOperation::sharedThread().id(); }

    sys::SteadyPoint t0;
    std::string a, b, missing;
    std::mutex m;
    std::vector<Event> events;
};

// Counts natural ends only: two full plays give 2, and a file that is stopped early gives 0.
struct CountingDelegate : XAudioPlayerDelegate {
    std::atomic<int> told{0};
    void audioPlayerDidFinishPlaying(sys::AudioPlayer&, bool ok) override {
        EXPECT_TRUE(ok);
        ++told;
    }
};

}  // namespace

TEST_F(AudioQueueTest, EnqueuedFilesPlayInOrderOnTheAudioThread) {
    auto delegate = std::make_shared<CountingDelegate>();
    XAudioManager::enqueueAudioStartCompleteDelegate(a, note("start a"), note("end a"), delegate);
    XAudioManager::enqueueAudioStartCompleteDelegate(b, note("start b"), note("end b"), delegate);
    ASSERT_TRUE(waitFor(4));
    ASSERT_EQ(events.size(), 4u);
    const char* order[] = {"start a", "end a", "start b", "end b"};
    // The first file lasts one second and the second two, and b starts the moment a ends: 0, 1, 1
    // and 1 + 2 = 3.
    const double at[] = {0, 1, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].what, order[i]);
        EXPECT_NEAR(events[i].at, at[i], 1e-6) << order[i];
    }
    // Start blocks run on the main queue; these completions on the audio thread.
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(events[1].thread, audioThread());
    EXPECT_EQ(events[3].thread, audioThread());
    EXPECT_EQ(delegate->told, 2);
}

TEST_F(AudioQueueTest, PlayDuringPlaybackStopsTheFirstFile) {
    auto delegate = std::make_shared<CountingDelegate>();
    std::string longFile = file("long.wav", 10);
    XAudioManager::enqueueAudioCompleteDelegate(longFile, note("end long"), delegate);
    XAudioManager::enqueueAudioComplete(a, note("end queued"));
    // Puts the ten-second file one second into playback, so its completion at 1 can only come from
    // being stopped.
    advanceSeconds(1);
    XAudioManager::playAudioStartComplete(b, note("start b"), note("end b"));
    ASSERT_TRUE(waitFor(4));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].what, "end long");
    EXPECT_NEAR(events[0].at, 1, 1e-6);
    EXPECT_EQ(events[0].thread, audioThread());
    EXPECT_EQ(events[1].what, "end queued");  // retired without playing
    EXPECT_NEAR(events[1].at, 1, 1e-6);
    EXPECT_EQ(events[2].what, "start b");
    EXPECT_EQ(events[3].what, "end b");
    // b starts at 1, when the interruption happens, and lasts two seconds.
    EXPECT_NEAR(events[3].at, 3, 1e-6);
    // The main-queue variant hands its completion to the main thread.
    EXPECT_EQ(events[3].thread, std::this_thread::get_id());
    EXPECT_EQ(delegate->told, 0);
}

TEST_F(AudioQueueTest, MissingFileCompletesOnceSilently) {
    XAudioManager::enqueueAudioComplete(missing, note("end missing"));
    XAudioManager::enqueueAudioStartComplete(missing, note("start missing"), note("end missing 2"));
    XAudioManager::enqueueAudioComplete(a, note("end a"));
    ASSERT_TRUE(waitFor(4));
    // A second completion for a missing file would turn up in these extra seconds and break the
    // exact count below.
    advanceSeconds(5);
    pumpIdle();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].what, "end missing");
    EXPECT_NEAR(events[0].at, 0, 1e-6);
    EXPECT_EQ(events[1].what, "start missing");  // the start block runs even without a player
    EXPECT_EQ(events[2].what, "end missing 2");
    EXPECT_EQ(events[3].what, "end a");
    // The missing files take no virtual time, so a starts at 0 and ends at 1.
    EXPECT_NEAR(events[3].at, 1, 1e-6);
}

TEST_F(AudioQueueTest, CancelWithNothingQueuedAndCancelWhileWaiting) {
    XAudioManager::cancel();
    EXPECT_EQ(XAudioManager::sharedQueue().operationCount(), 0u);
    XAudioManager::enqueueAudioComplete(a, note("end a"));
    auto waiting = XAudioManager::enqueueAudioStartCompleteDelegate(b, note("start b"), note("end b"), nullptr);
    // At this point b is still queued behind a. Its completion runs nevertheless, at 1 when its
    // turn comes, and its start block never does.
    waiting->cancel();
    ASSERT_TRUE(waitFor(2));
    advanceSeconds(5);
    pumpIdle();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "end a");
    EXPECT_EQ(events[1].what, "end b");
    EXPECT_NEAR(events[1].at, 1, 1e-6);
    EXPECT_TRUE(waiting->isCancelled());
}

TEST_F(AudioQueueTest, PlayerThatGoesQuietOrRefusesStillEnds) {
    sys::AudioPlayer::stallNextPlayForTesting();
    XAudioManager::enqueueAudioComplete(b, note("end stalled"));
    XAudioManager::enqueueAudioComplete(a, note("end a"));
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(events[0].what, "end stalled");
    // The stalled file is two seconds long, so its end must be noticed no later than a normal end
    // would be.
    EXPECT_LE(events[0].at, 2.0 + 1e-6);  // noticed at the next check, not held forever
    EXPECT_EQ(events[1].what, "end a");

    sys::AudioPlayer::refuseNextPlayForTesting();
    XAudioManager::enqueueAudioComplete(b, note("end refused"));
    ASSERT_TRUE(waitFor(3));
    // A refused play ends at once: no virtual time passes after the previous completion.
    EXPECT_NEAR(events[2].at, events[1].at, 1e-6);
}
