/*
 * Feeds made-up microphone samples to the recorder under a virtual clock and reads back the bytes
 * of the WAV and MP3 files it leaves. A test sets the microphone, starts recording, pumps until
 * the WAV file has grown to the expected size, stops, and then checks both files, the reported
 * length and the levels sent to the delegate. The microphone has to be in place before record(),
 * and the files are checked only after the recording has ended. The microphone, the audio session
 * and the forced failures are shared by the whole process, not owned by one recorder. Later tests
 * cover files that cannot be opened or written whole, and a recorder destroyed in mid-recording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <set>
#include <unistd.h>
#include <vector>

#include "platform/sys/AudioInput.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "scoring/PrivateFolder.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNRecorder.h"
#include "tests/support/AppHome.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/LogLines.h"
#include "tests/support/WithoutProc.h"

using namespace std::chrono_literals;

namespace {

// A sine with a little noise on top. The generator starts from a fixed seed, so equal arguments
// give equal samples and files can be compared byte for byte. The noise lies between -100 and 99,
// so amplitude plus 100 must stay within 16 bits. Adding 0.5 rounds the sample count to the
// nearest: 0.5 s gives 8000.
std::vector<std::int16_t> tone(double seconds, double amplitude, double hz = 440) {
    std::vector<std::int16_t> s(std::size_t(seconds * QNRecorder::kSampleRate + 0.5));
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < s.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        double v = amplitude * std::sin(2 * M_PI * hz * double(i) / QNRecorder::kSampleRate) +
                   double(int(noise >> 16) % 200 - 100);
        s[i] = std::int16_t(std::lround(v));
    }
    return s;
}

// A constant-magnitude square wave: its level is exactly 20·log10(a/32767).
std::vector<std::int16_t> square(double seconds, std::int16_t a) {
    std::vector<std::int16_t> s(std::size_t(seconds * QNRecorder::kSampleRate));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i % 2) ? a : std::int16_t(-a);
    return s;
}

// Copies the samples in the machine's own byte order, which matches the WAV data only on a
// little-endian host.
std::vector<std::uint8_t> bytesOf(const std::vector<std::int16_t>& s) {
    std::vector<std::uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// A file that cannot be read comes back empty, so callers have to check the size before they index
// into it.
std::vector<std::uint8_t> readBytes(const std::string& path) {
    auto text = sys::readFile(path);
    return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t>{};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened before the shift, since a value of 128 or more moved up by 24 does
    // not fit a signed int. There is no bounds check: the four bytes from at must exist.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

// The frames of an MPEG audio file, read strictly from its first byte:
// every byte must belong to a frame whose header is valid.
struct Mp3Walk {
    int frames = 0;
    long samples = 0;
    bool clean = false;  // the frames cover the file exactly
    // Sets rather than single values, so one odd frame anywhere in the file shows up as a second
    // member.
    std::set<int> rates, versions;
    std::set<int> modes;
};

Mp3Walk walkMp3(const std::vector<std::uint8_t>& b) {
    static const int kbpsV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kbpsV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int rates[3] = {44100, 48000, 32000};
    Mp3Walk w;
    std::size_t pos = 0;
    // One to three bytes left at the end stop the loop with pos short of the size, so the file is
    // not clean. An empty file is clean with no frames; expectMp3 still rejects it, because its
    // sets are empty.
    while (pos + 4 <= b.size()) {
        const std::uint8_t* h = b.data() + pos;
        // Each early return leaves clean false, while the totals cover the frames read so far.
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return w;
        const int ver = (h[1] >> 3) & 3;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
        const int layer = (h[1] >> 1) & 3;
        const int bitrate = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, pad = (h[2] >> 1) & 1;
        // The bitrate indexes 0 and 15 have no rate in the tables. Letting them through would give
        // a length of 0 or 1, and with 0 the walk would never move on.
        if (ver == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3) return w;  // layer III only
        // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: index 2 is 32000 Hz, or 16000 Hz
        // in MPEG-2.
        int rate = rates[rateIndex] >> (ver == 3 ? 0 : ver == 2 ? 1 : 2);
        int kbps = (ver == 3 ? kbpsV1 : kbpsV2)[bitrate];
        int samples = ver == 3 ? 1152 : 576;
        // Bytes in the frame, header included. For 576 samples at 32 kbps and 16000 Hz this is 72
        // * 32 * 1000 / 16000 = 144, plus one if the frame is padded.
        std::size_t len = std::size_t(samples / 8 * kbps * 1000 / rate + pad);
        // A last frame that is cut short counts as an error, not as a frame.
        if (pos + len > b.size()) return w;
        ++w.frames;
        w.samples += samples;
        w.rates.insert(rate);
        w.versions.insert(ver);
        w.modes.insert(h[3] >> 6);
        pos += len;
    }
    w.clean = pos == b.size();
    return w;
}

class Levels : public QNRecorderDelegate {
public:
    // The thread is checked on every call, so any test that receives levels also proves that they
    // arrive on the main thread.
    void updatePower(double power) override {
        EXPECT_TRUE(sys::isMainThread());
        values.push_back(power);
    }
    std::vector<double> values;
};

class RecorderTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        folder = sys::joinPath(sys::applicationSupportDirectory(), "hmmconf");
        ASSERT_TRUE(sys::createDirectory(folder));
        wav = sys::joinPath(folder, "test.wav");
        // Only the WAV path is given to the recorder, which works out the MP3 path from it; this
        // is the place the tests expect.
        mp3 = sys::joinPath(folder, "test.mp3");
        recorder = QNRecorder::create();
        recorder->setPath(wav);
        recorder->setDelegate(levels);
    }

    // Pump the virtual clock until the WAV file holds this many samples.
    bool recordUntil(std::size_t samples) {
        // Progress is measured by file size: 16000 samples need 44 + 32000 bytes. A file not yet
        // made counts as 0, so this can be called straight after record().
        const std::uint64_t want = QNRecorder::kHeaderBytes + 2 * samples;
        return testsupport::pumpUntil([&] { return sys::fileSize(wav).value_or(0) >= want; }, 60s);
    }

    void expectWav(const std::vector<std::int16_t>& samples) {
        auto b = readBytes(wav);
        // Has to stop here on a wrong size, because the lines below index into the header. It
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(b.size(), QNRecorder::kHeaderBytes + 2 * samples.size());
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.end()), bytesOf(samples));
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 on top of the data.
        EXPECT_EQ(le32(b, 4), 2 * samples.size() + 36);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(le16(b, 20), 1);
        EXPECT_EQ(le16(b, 22), 1);
        EXPECT_EQ(le32(b, 24), 16000u);
        // 16000 samples a second of 2 bytes each, for one channel.
        EXPECT_EQ(le32(b, 28), 32000u);
        EXPECT_EQ(le16(b, 32), 2);
        EXPECT_EQ(le16(b, 34), 16);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(le32(b, 40), 2 * samples.size());
    }

    // The MP3 file is nothing but MPEG-2 layer III frames at 16 kHz, mono,
    // holding the input (plus the encoder's delay and one frame's padding).
    void expectMp3(std::size_t inputSamples) {
        auto w = walkMp3(readBytes(mp3));
        EXPECT_TRUE(w.clean);
        EXPECT_EQ(w.rates, std::set<int>{16000});
        EXPECT_EQ(w.versions, std::set<int>{2});
        EXPECT_EQ(w.modes, std::set<int>{3});
        const long lead = 576 + 1105;  // an empty summary frame and the encoder's delay
        // The total is a multiple of 576 and the two bounds are 576 apart, so exactly one frame
        // count passes. For 16000 samples the total must lie from 17681 up to, but not including,
        // 18257: 31 frames, which make 17856.
        EXPECT_GE(w.samples - lead, long(inputSamples));
        EXPECT_LT(w.samples - lead, long(inputSamples) + 576);
    }

    // The helpers read wav and mp3 at the time of the call, so a test that records elsewhere
    // points them there first.
    std::string folder, wav, mp3;
    std::shared_ptr<QNRecorder> recorder;
    std::shared_ptr<Levels> levels = std::make_shared<Levels>();
};

}  // namespace

TEST(RecorderHeaderTest, FieldsAndThe32BitCut) {
    auto h = QNRecorder::getHeader(320000, 1, 16000, 32000);
    std::vector<std::uint8_t> b(h.begin(), h.end());
    EXPECT_EQ(le32(b, 4), 320036u);
    EXPECT_EQ(le32(b, 40), 320000u);
    // The data size field keeps the low 32 bits, so 2^32 + 10 becomes 10, and the RIFF size
    // becomes 10 + 36 = 46. With two channels a sample frame takes 4 bytes, and 44100 * 4 =
    // 176400.
    auto stereo = QNRecorder::getHeader((std::int64_t(1) << 32) + 10, 2, 44100, 176400);
    b.assign(stereo.begin(), stereo.end());
    EXPECT_EQ(le32(b, 40), 10u);
    EXPECT_EQ(le32(b, 4), 46u);
    EXPECT_EQ(le16(b, 22), 2);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le32(b, 28), 176400u);
}

TEST_F(RecorderTest, TenSecondsMakeBothFiles) {
    const auto input = tone(10, 6000);
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(input));
    recorder->record();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->mp3Path(), mp3);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The 16 below is the length of "hmmconf/test.wav".
    EXPECT_EQ(recorder->url().rfind("file:///", 0), 0u);
    EXPECT_EQ(recorder->url().substr(recorder->url().size() - 16), "hmmconf/test.wav");
    ASSERT_TRUE(recordUntil(input.size()));
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());
    // 160000 samples fill 312.5 buffers of 512, so the clock runs to the end of the 313th: 313 *
    // 0.032 = 10.016. The file still holds just the 160000 samples.
    EXPECT_NEAR(recorder->lastLength(), 10.016, 1e-6);  // 313 buffers of 32 ms
    expectWav(input);
    expectMp3(input.size());
    EXPECT_FALSE(levels->values.empty());
    EXPECT_FALSE(recorder->writeFailed());
}

TEST_F(RecorderTest, LevelsFromDecibels) {
    struct Case {
        float db;
        std::optional<double> power;
    };
    // The power is 1 + dB / 100, so -59.5 gives 0.405. From -60 down nothing is sent at all,
    // rather than a low value.
    for (Case c : {Case{-20, 0.8}, Case{0, 1.0}, Case{-59.5f, 0.405}, Case{-60, {}}, Case{-61, {}},
                   Case{float(sys::kSilenceDb), {}}}) {
        levels->values.clear();
        recorder->setInputLevelMeterValue(c.db);
        if (!c.power) {
            EXPECT_TRUE(levels->values.empty()) << c.db;
            continue;
        }
        ASSERT_EQ(levels->values.size(), 1u) << c.db;
        EXPECT_NEAR(levels->values[0], *c.power, 1e-6) << c.db;
    }
    // The level of each buffer reaches the delegate on the main thread:
    // a square wave at a tenth of full scale is −20 dB.
    levels->values.clear();
    // 0.32 s is 5120 samples, or ten buffers of 512, hence the ten values expected below.
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(square(0.32, 3277)));
    recorder->record();
    ASSERT_TRUE(recordUntil(5120));
    // The last buffer's level may still be on its way to the main thread.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return levels->values.size() == 10; }, 1s));
    recorder->stop();
    ASSERT_EQ(levels->values.size(), 10u);
    for (double v : levels->values) EXPECT_NEAR(v, 0.8, 1e-4);
}

TEST_F(RecorderTest, SilenceOrARefusedMicrophoneGivesNoLevels) {
    const auto input = tone(0.5, 8000);
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(input));
    sys::AudioSession::shared().setRecordPermissionForTesting(sys::RecordPermission::Denied);
    recorder->record();
    advanceSeconds(2);
    // Two seconds hold 62.5 buffers, and only the 62 whole ones reach the file. The length below
    // is still 2.0, as it follows the clock and not the samples written.
    ASSERT_TRUE(recordUntil(62 * 512));
    // Runs whatever is queued for the main thread, so an empty list means that no level was sent,
    // not that one was still waiting.
    testsupport::pumpIdle();
    recorder->stop();
    EXPECT_TRUE(levels->values.empty());
    auto b = readBytes(wav);
    ASSERT_EQ(b.size(), 44u + 2 * 62 * 512);  // two seconds of silence
    EXPECT_EQ(std::count(b.begin() + 44, b.end(), 0), long(b.size() - 44));
    EXPECT_NEAR(recorder->lastLength(), 2.0, 1e-9);
}

TEST_F(RecorderTest, RecordWhileRecordingReplacesBothFiles) {
    const auto first = tone(2, 9000, 300), second = tone(0.5, 5000, 700);
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(first));
    recorder->record();
    ASSERT_TRUE(recordUntil(first.size()));
    const auto firstMp3 = readBytes(mp3).size();

    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(second));
    advanceSeconds(0.5);
    recorder->record();
    // The second record() ends the first take and sets its length: 32000 samples need 63 buffers,
    // 2.016 s, and the extra half second is added. The second take needs 16 buffers for its 8000
    // samples, 0.512 s.
    EXPECT_NEAR(recorder->lastLength(), 2.016 + 0.5, 1e-6);
    EXPECT_TRUE(recorder->isRecording());
    ASSERT_TRUE(recordUntil(second.size()));
    recorder->stop();
    EXPECT_NEAR(recorder->lastLength(), 0.512, 1e-6);
    expectWav(second);
    expectMp3(second.size());
    // The new file is smaller than the old one, so it was started afresh; nothing of the longer
    // first take remains behind it.
    EXPECT_LT(readBytes(mp3).size(), firstMp3);
}

TEST_F(RecorderTest, NoPathOrNoMicrophoneRecordsNothing) {
    // With no path set, record() does not start, and stop() without a recording leaves the length
    // at 0.
    auto bare = QNRecorder::create();
    bare->record();
    EXPECT_FALSE(bare->isRecording());
    bare->stop();
    EXPECT_EQ(bare->lastLength(), 0);
    EXPECT_EQ(bare->url(), "");

    sys::AudioInput::failNextOpenForTesting();
    recorder->record();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(sys::fileExists(wav));
    EXPECT_FALSE(sys::fileExists(mp3));
    advanceSeconds(1.5);
    recorder->stop();
    // Nothing was captured, yet the length runs from record() to stop(), even though the
    // microphone never opened.
    EXPECT_NEAR(recorder->lastLength(), 1.5, 1e-9);
}

// What the recorder says of an answer's file that cannot be made names the
// path the app tried, in the home: an answer whose folder could not be made
// (each new folder is taken before it is locked, as by another run's
// sweep) by the pattern of the names tried, one whose folder was made but
// not its file by that folder's path; never the device path or the
// descriptor the app reaches them by. A recording made says nothing.
TEST_F(RecorderTest, AFileWhoseFolderWasNotMadeIsNamedByThatFolder) {
    const std::string tmp = sys::temporaryDirectory();
    const std::string tried = sys::joinPath(tmp, "answer-XXXXXX");
    const auto input = tone(0.5, 6000);
    const struct {
        const char* what;
        bool folderLost;
        bool fileBlocked;  // a folder in place of the recording
    } cases[] = {
        {"no folder", true, false},
        {"a folder, but no file", false, true},
        {"a recording made", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The hook removes the new folder just before it would be locked. The plus sign turns the
        // lambda into a plain function pointer, so that both branches of the choice have a common
        // type.
        PrivateFolder::beforeLockForTesting =
            c.folderLost ? +[](const std::string& path) { ::rmdir(path.c_str()); } : nullptr;
        auto answer = QNLocalSpeechEngine::newAnswer();
        // The hook is static, so it is cleared at once, before an assertion can leave the test and
        // pass it on to later ones.
        PrivateFolder::beforeLockForTesting = nullptr;
        ASSERT_EQ(answer->folder == nullptr, c.folderLost);
        const std::string named = c.folderLost ? tried : answer->folder->path();
        if (c.fileBlocked) {
            // A directory with the recording's name makes opening it for writing fail with "Is a
            // directory", the text expected in the log.
            ASSERT_TRUE(sys::createDirectory(sys::joinPath(named, "test.wav")));
        }
        sys::AudioInput::setMicrophone(sys::microphoneFromSamples(input));
        recorder->setPath(answer->wav);
        testsupport::LogLines log;
        recorder->record();
        advanceSeconds(0.6);
        recorder->stop();
        const bool fails = c.folderLost || c.fileBlocked;
        EXPECT_EQ(recorder->writeFailed(), fails);
        const std::string said = "recorder: cannot open " + named + "/test.wav: " +
                                 (c.folderLost ? "its folder " + named + " could not be made" : "Is a directory");
        // A failed case needs the exact message; a good one must log no recorder line of any kind.
        EXPECT_TRUE(fails ? log.any(said) : !log.any("recorder:")) << testing::PrintToString(log.lines);
        EXPECT_FALSE(log.any("/proc/self/fd/") || log.any("/dev/null")) << testing::PrintToString(log.lines);
    }
}

TEST_F(RecorderTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    const std::string victim = sys::joinPath(sys::temporaryDirectory(), "victim");
    ASSERT_TRUE(sys::writeFile(victim, "keep"));
    ASSERT_EQ(::symlink(victim.c_str(), wav.c_str()), 0);
    recorder->record();
    advanceSeconds(0.5);
    recorder->stop();
    // The link's target is untouched, and the refused WAV file does not keep the MP3 file from
    // being made.
    EXPECT_EQ(sys::readFile(victim).value_or(""), "keep");
    EXPECT_TRUE(sys::fileExists(mp3));
    EXPECT_TRUE(recorder->writeFailed());
}

// An answer's recording goes in the folder the answer holds, reached from
// its descriptor: where no /proc is mounted (a container, a chroot) it is
// written all the same, and never by the folder's name.
TEST_F(RecorderTest, AnAnswersRecordingIsWrittenWhereNoProcIsMounted) {
    const auto input = tone(1, 6000);
    const bool ran = testsupport::RunWithoutProc([&] {
        auto answer = QNLocalSpeechEngine::newAnswer();
        ASSERT_TRUE(answer->folder);
        sys::AudioInput::setMicrophone(sys::microphoneFromSamples(input));
        recorder->setPath(answer->wav);
        recorder->record();
        // Set before recordUntil, which watches wav for growth. The test finds the files by the
        // folder's name, while the recorder was given answer->wav.
        wav = sys::joinPath(answer->folder->path(), "test.wav");
        mp3 = sys::joinPath(answer->folder->path(), "test.mp3");
        ASSERT_TRUE(recordUntil(input.size()));
        recorder->stop();
        EXPECT_FALSE(recorder->writeFailed());
        expectWav(input);
        expectMp3(input.size());
    });
    // A false result means the body never ran, so the test is skipped instead of passing without
    // having checked anything.
    if (!ran) GTEST_SKIP() << "no mount namespace without /proc can be made here";
}

TEST_F(RecorderTest, FilesThatCannotBeWrittenWholeFailTheRecording) {
    const auto input = tone(1, 7000);
    // All cases share one recorder, and the good one comes last: it also shows that the failure
    // flag is cleared by a new recording. Room for 4096 bytes after the header takes 2048 samples,
    // four buffers, of the 16000 that are fed in.
    const struct {
        const char* what;
        std::string path;
        rlim_t room;  // bytes a file may grow to
        bool fails;
    } cases[] = {
        {"a folder that is not there", sys::joinPath(folder, "gone/test.wav"), RLIM_INFINITY, true},
        {"the disk fills after the header", wav, QNRecorder::kHeaderBytes + 4096, true},
        {"the disk fills before the header", wav, 0, true},
        {"room for it all", wav, RLIM_INFINITY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->setPath(c.path);
        sys::AudioInput::setMicrophone(sys::microphoneFromSamples(input));
        {
            const testsupport::FileSizeCap cap(c.room);
            recorder->record();
            advanceSeconds(1.1);
            // A failed write may show only after some pumping, so the flag is waited for. It is
            // read again after stop(), which must not clear it.
            if (c.fails)
                EXPECT_TRUE(testsupport::pumpUntil([&] { return recorder->writeFailed(); }, 60s));
            else
                EXPECT_TRUE(recordUntil(input.size()));
            recorder->stop();
        }
        EXPECT_EQ(recorder->writeFailed(), c.fails);
        if (!c.fails) expectWav(input);
    }
}

TEST_F(RecorderTest, GoingAwayWhileRecordingFinishesTheFiles) {
    const auto input = tone(1, 7000);
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(input));
    recorder->record();
    ASSERT_TRUE(recordUntil(input.size()));
    // Dropping the recorder takes the place of stop(). The checks below include the sizes in the
    // WAV header and the last MP3 frames, so both files must be completed on the way out.
    recorder.reset();
    testsupport::pumpIdle();  // level calls still queued find no recorder
    expectWav(input);
    expectMp3(input.size());
}
