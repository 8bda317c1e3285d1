// The community recorder front: start, finish, cancel and too-short reports,
// the maximum length, and the audio-session and file-format utility.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/Sandbox.h"
#include "speech/AACRecorder/AudioRecorder.h"
#include "speech/AACRecorder/AudioUtil.h"
#include "tests/speech/AacRecorderFixture.h"
#include "tests/support/AudioFiles.h"

namespace {

// Keeps each start and end report as one line of text, so a test compares the whole sequence at
// once: a missing, extra or misplaced report fails it. Level reports are only counted and stay out
// of events, where they would break those comparisons.
struct RecordingDelegate : AudioRecorderDelegate {
    std::vector<std::string> events;
    int levelReports = 0;
    void audioDidStarted(bool started, const std::string& path) override {
        events.push_back(std::string("started ") + (started ? "YES " : "NO ") + path);
    }
    void audioDidFinished(const std::string& path, bool ok) override {
        events.push_back(std::string("finished ") + (ok ? "YES " : "NO ") + path);
    }
    void audioRecordTimeTooShort() override { events.push_back("too short"); }
    void onVolumeDBUpdated(double) override { ++levelReports; }
};

class AudioRecorderTest : public AacRecorderTest {
protected:
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    AudioRecorder recorder;
    std::string path() const { return sys::temporaryDirectory() + "/recorded.aac"; }

    void SetUp() override {
        AacRecorderTest::SetUp();
        recorder.setDelegate(delegate);
    }
    // Let virtual time pass and wait until the queue has handed over every
    // buffer due by then.
    void recordFor(double seconds) {
        // The target is read before time moves, or buffers handed over during the advance would be
        // counted twice. The cast drops a part buffer: 2.0 s waits for 4 more, 1.5 s for 3, and
        // 0.4 s for none, so the wait then returns at once.
        const auto due = recorder.core().BuffersHandled() + static_cast<std::uint64_t>(seconds / 0.5);
        advanceSeconds(seconds);
        ASSERT_TRUE(eventually([&] { return recorder.core().BuffersHandled() >= due; }));
    }
};

}  // namespace

TEST_F(AudioRecorderTest, TooShortLongEnoughAndCancelled) {
    EXPECT_EQ(recorder.recordedFilePath(), "");
    EXPECT_TRUE(recorder.prepareToRecord());

    recorder.record(60);
    EXPECT_EQ(recorder.recordedFilePath(), path());
    // Less than one half-second buffer. The take is reported as too short in place of a finished
    // report, not in addition to one.
    recordFor(0.4);
    recorder.completeRecord();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"started YES " + path(), "too short"}));

    delegate->events.clear();
    recorder.record(60);
    recordFor(2.0);
    recorder.completeRecord();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"started YES " + path(), "finished YES " + path()}));
    // The length is in milliseconds, with some slack below the 2 s recorded.
    EXPECT_GT(recorder.audioRecordShortTime(path()), 1800);
    // levelReports is not cleared with events, so this count covers the short take as well.
    EXPECT_GT(delegate->levelReports, 10);

    delegate->events.clear();
    recorder.record(60);
    recordFor(2.0);
    // Two seconds would be long enough to keep, so the NO comes from the cancel and not from the
    // length.
    recorder.cancelRecord();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"started YES " + path(), "finished NO " + path()}));
}

TEST_F(AudioRecorderTest, RecordWhileRecordingStopsWithoutAFinishReport) {
    recorder.completeRecord();  // nothing recording
    EXPECT_TRUE(delegate->events.empty());

    recorder.record(60);
    // A second record() acts as a stop: the core ends and the delegate hears "started NO", with no
    // finished report for the take that was cut off.
    recorder.record(60);
    EXPECT_FALSE(recorder.core().IsRunning());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"started YES " + path(), "started NO " + path()}));
    // The core has already stopped, so this must add no third report.
    recorder.completeRecord();
    EXPECT_EQ(delegate->events.size(), 2u);
}

TEST_F(AudioRecorderTest, RecordingEndsAtTheRequestedLength) {
    recorder.record(1);
    advanceSeconds(0.95);
    EXPECT_TRUE(recorder.core().IsRunning());
    // The two steps add up to 1.05 s, just past the limit of 1 s, and nobody calls
    // completeRecord(): the recorder ends by itself.
    advanceSeconds(0.1);
    EXPECT_FALSE(recorder.core().IsRunning());
    ASSERT_EQ(delegate->events.size(), 2u);  // started, then one end report
}

TEST_F(AudioRecorderTest, WorksTheSameWithoutADelegate) {
    AudioRecorder plain;
    plain.record(60);
    EXPECT_TRUE(plain.core().IsRunning());
    plain.completeRecord();
    EXPECT_FALSE(plain.core().IsRunning());
}

TEST_F(AudioRecorderTest, FileFormatsOfRecordingsAndOtherFiles) {
    // A file that does not exist gives no value at all, unlike the unreadable one further down,
    // which gives a value with empty fields.
    EXPECT_FALSE(AudioUtil::getAudioFileDataFormat(path()).has_value());

    recorder.record(60);
    recordFor(1.5);
    recorder.completeRecord();
    auto aac = AudioUtil::getAudioFileDataFormat(path());
    ASSERT_TRUE(aac.has_value());
    // Type 1 is what the table at the end of this test gives for "adts": the type names the
    // container, while formatID names the coding inside it.
    EXPECT_EQ(aac->fileType, 1);
    EXPECT_EQ(aac->formatID, fourCharCode("aac "));
    EXPECT_EQ(aac->channels, 1);
    EXPECT_EQ(aac->samplerate, 22050u);  // the header's core rate
    EXPECT_EQ(aac->duration, 2u);        // about 1.46 s, rounded up

    const std::string wav = sys::temporaryDirectory() + "/a.wav";
    ASSERT_TRUE(testsupport::writeBytes(wav, testsupport::silentWav(1.2)));
    auto w = AudioUtil::getAudioFileDataFormat(wav);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->fileType, 0);
    EXPECT_EQ(w->samplerate, 16000u);
    EXPECT_EQ(w->formatID, kAudioFormatLinearPCM);
    // 1.2 s, rounded up to whole seconds as for the recording.
    EXPECT_EQ(w->duration, 2u);

    const std::string junk = sys::temporaryDirectory() + "/junk.bin";
    ASSERT_TRUE(testsupport::writeBytes(junk, {1, 2, 3}));
    auto j = AudioUtil::getAudioFileDataFormat(junk);
    ASSERT_TRUE(j.has_value());
    // Type 0 is also the answer for WAVE, so the type alone does not show that reading failed; the
    // sample rate of 0 does.
    EXPECT_EQ(j->fileType, 0);  // nothing could be read
    EXPECT_EQ(j->samplerate, 0u);
    EXPECT_EQ(recorder.audioRecordShortTime(junk), 0);

    const struct {
        const char code[5];
        int type;
    } types[] = {{"WAVE", 0}, {"adts", 1}, {"amrf", 2}, {"MPG3", 3}, {"caff", -1}};
    for (const auto& t : types) EXPECT_EQ(AudioUtil::AudioFormat2AudioFileType(fourCharCode(t.code)), t.type) << t.code;
}

TEST_F(AudioRecorderTest, SpeakerAndReceiverModesKeepTheSessionMode) {
    auto& session = sys::AudioSession::shared();
    EXPECT_FALSE(AudioUtil::setDefaultSpeakerMode(true));  // not play-and-record yet

    EXPECT_TRUE(AudioUtil::switchToSpeakerMode());
    EXPECT_EQ(session.category(), sys::AudioCategory::kPlayAndRecord);
    EXPECT_EQ(session.categoryOptions(), unsigned(sys::kAudioOptionDefaultToSpeaker));

    ASSERT_TRUE(AudioUtil::setAudioMode("VoiceChat"));
    // Bluetooth is added to the speaker option already set, and the next call clears the speaker
    // bit alone. Neither may reset the mode, which is why it is set first and read last.
    AudioUtil::enableBluetooth();
    EXPECT_EQ(session.categoryOptions(), unsigned(sys::kAudioOptionDefaultToSpeaker | sys::kAudioOptionAllowBluetooth));
    EXPECT_TRUE(AudioUtil::setDefaultSpeakerMode(false));
    EXPECT_EQ(session.categoryOptions(), unsigned(sys::kAudioOptionAllowBluetooth));
    EXPECT_EQ(session.mode(), "VoiceChat");

    EXPECT_TRUE(AudioUtil::switchToReceiverMode());
    // Receiver mode drops every option, including the Bluetooth one left over from above.
    EXPECT_EQ(session.categoryOptions(), 0u);

    // The failure is used up by one change, so the category change after it goes through.
    session.failNextChangeForTesting();
    EXPECT_FALSE(AudioUtil::switchToSpeakerMode());
    EXPECT_TRUE(AudioUtil::setAudioCategory(sys::AudioCategory::kPlayback));
    EXPECT_EQ(session.category(), sys::AudioCategory::kPlayback);
}

TEST_F(AudioRecorderTest, RoutesAndPermission) {
    auto& session = sys::AudioSession::shared();
    session.setRouteForTesting({sys::AudioPort::kHeadphones});
    EXPECT_TRUE(AudioUtil::hasHeadSet());
    EXPECT_FALSE(AudioUtil::isUsingBluetooth());
    session.setRouteForTesting({sys::AudioPort::kBluetoothHFP});
    EXPECT_FALSE(AudioUtil::hasHeadSet());
    EXPECT_TRUE(AudioUtil::isUsingBluetooth());
    EXPECT_EQ(AudioUtil::getCurrentAudioRouteType(), std::optional<std::string>(sys::AudioPort::kBluetoothHFP));

    session.setCanRequestRecordPermissionForTesting(false);
    // Where permission cannot be requested the answer is yes, and it comes before the call
    // returns: a plain bool is read straight afterwards.
    bool answer = false;
    AudioUtil::hasRecordGranted([&](bool granted) { answer = granted; });
    EXPECT_TRUE(answer);

    session.setCanRequestRecordPermissionForTesting(true);
    session.setRecordPermissionForTesting(sys::RecordPermission::Denied);
    std::atomic<int> replies{0};
    // Starts as true so that the final false can only come from the callback. The callback stores
    // it before counting the reply, so once replies reads 1 the value is in place.
    std::atomic<bool> granted{true};
    AudioUtil::hasRecordGranted([&](bool g) {
        granted = g;
        ++replies;
    });
    ASSERT_TRUE(eventually([&] { return replies.load() == 1; }));
    EXPECT_FALSE(granted.load());
}
