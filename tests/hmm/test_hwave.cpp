/*
 * Builds WAV files byte by byte, opens them through OpenWaveInput and compares the samples, the
 * sample period and the console text with what the header should give. Open writes the file into
 * the toolkit's folder and captures both consoles, and Samples copies out the loaded data. One
 * table holds formats that load and another headers that are refused; single tests cover file
 * segments, window settings, reading past the end and format names. The wave lives on the
 * toolkit's heap, so each test makes its Toolkit first and keeps it while it uses the wave.
 */
#include <gtest/gtest.h>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

struct Opened {
  Wave w = nullptr;
  std::string out, err;
  // Goes in as 0, so the period has to come from the file's header. It is in units of 100 ns: 1e7
  // / 16000 = 625.
  double period = 0;
};

// The default window and frame period are 25 ms and 10 ms in units of 100 ns. The bytes are always
// written under name; openName just changes which path is opened. The caller must not be capturing
// either console already, as googletest allows one capture of each at a time.
Opened Open(Toolkit& tk, const Bytes& file, DataFileFormat fmt, double win = 250000, double rate = 100000,
            const std::string& name = "rec.wav", const std::string& openName = "") {
  WriteFile(tk.Path(name), file);
  Opened o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string path = openName.empty() ? tk.Path(name) : openName;
  o.w = OpenWaveInput(&tk.heap, path.c_str(), fmt, win, rate, &o.period);
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

std::vector<short> Samples(Wave w) {
  int64_t n;
  short* d = GetWaveData(w, &n);
  return std::vector<short>(d, d + n);
}

std::vector<short> Ramp(int n) {
  std::vector<short> x(n);
  // The values are distinct and none is 0, so a shifted segment or a padded zero cannot pass for a
  // sample. They fit 16 bits up to i = 4723.
  for (int i = 0; i < n; i++) x[i] = static_cast<short>(i * 7 - 300);
  return x;
}

}  // namespace

TEST(HWave, Plain16BitWavOpensWith98FramesAndNoDiagnostics) {
  Toolkit tk;
  auto x = Synthetic(16000);
  Opened o = Open(tk, MakeWav({}, Pcm16(x)), WAV);
  ASSERT_NE(o.w, nullptr) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_DOUBLE_EQ(o.period, 625.0);
  EXPECT_EQ(o.w->nSamples, 16000);
  // The plain header is 12 bytes of RIFF, 24 of fmt and 8 of data chunk heading.
  EXPECT_EQ(o.w->hdrSize, 44);
  EXPECT_EQ(WaveFrameSize(o.w), 400);
  EXPECT_EQ(o.w->frRate, 160);
  // The last frame must fit whole: (16000 - 400) / 160 is 97 in whole steps, plus the first frame.
  EXPECT_EQ(NumWaveFrames(o.w), 98);
  EXPECT_EQ(Samples(o.w), x);
  std::vector<float> frame(400);
  GetWave(o.w, 1, frame.data());
  EXPECT_EQ(frame[399], static_cast<float>(x[399]));
  // Fetching a frame uses it up, so one fewer is left.
  EXPECT_EQ(NumWaveFrames(o.w), 97);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// Each row: how the file is built, and the samples and console lines it gives.
struct WavCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
  // must differ from row to row.
  const char* name;
  WavSpec spec;
  Bytes payload;
  std::vector<short> want;
  // Compared with the whole of standard output, so an empty text demands silence.
  const char* stdoutText;
};

class WavTable : public testing::TestWithParam<WavCase> {};

TEST_P(WavTable, LoadsTheSamples) {
  const WavCase& c = GetParam();
  Toolkit tk;
  Opened o = Open(tk, MakeWav(c.spec, c.payload), WAV);
  ASSERT_NE(o.w, nullptr) << o.err;
  EXPECT_EQ(Samples(o.w), c.want);
  EXPECT_EQ(o.out, c.stdoutText);
  EXPECT_DOUBLE_EQ(o.period, 1.0e7 / static_cast<float>(c.spec.rate));
}

namespace {

// Runs over the left channel's length, so the right one must be at least as long.
Bytes Interleave(const std::vector<short>& l, const std::vector<short>& r) {
  std::vector<short> x;
  for (size_t i = 0; i < l.size(); i++) {
    x.push_back(l[i]);
    x.push_back(r[i]);
  }
  return Pcm16(x);
}

std::vector<WavCase> WavCases() {
  std::vector<WavCase> v;
  auto ramp = Ramp(50);
  v.push_back({"extra_fmt_bytes", WavSpec{.extraFmt = 2}, Pcm16(ramp), ramp, ""});
  v.push_back({"list_chunk_before_data", WavSpec{.listBefore = "INFOISFTsunfall"}, Pcm16(ramp), ramp, ""});
  // Seven bytes of content are followed by a pad byte; a reader that skipped just seven would look
  // for the data chunk one byte early.
  v.push_back({"odd_list_chunk_is_padded", WavSpec{.listBefore = "INFOabc"}, Pcm16(ramp), ramp, ""});
  // Halves are cut towards zero, -7 / 2 to -3 and -3 / 2 to -1. The pair of 32767 needs a sum
  // wider than 16 bits.
  v.push_back({"stereo_is_averaged", WavSpec{.channels = 2}, Interleave({100, -7, 32767, -3}, {300, 0, 32767, 0}),
               {200, -3, 32767, -1}, "chans==2\n"});
  // Eight-bit samples are unsigned around 128 and scaled by 256: 0 gives -32768 and 255 gives 127
  // x 256 = 32512.
  v.push_back({"pcm_8_bit", WavSpec{.rate = 8000, .bits = 8}, Bytes{0, 128, 255, 129},
               {-32768, 0, 32512, 256}, "(InputAction) (*ia | (Do8_16|DoCVT));\n"});
  // Mu-law has two codes for zero, 0xFF and 0x7F, and a set top bit means a positive value.
  v.push_back({"mu_law", WavSpec{.rate = 8000, .bits = 8, .tag = 7}, Bytes{0xFF, 0x00, 0x7F, 0x80, 0xF0},
               {0, -32124, 0, 32124, 120}, "WAVE_FORMAT_MULAW\n"});
  // A-law has no code for zero; the two smallest steps are 8 and -8.
  v.push_back({"a_law", WavSpec{.rate = 8000, .bits = 8, .tag = 6}, Bytes{0xD5, 0x55, 0x2A, 0xAA},
               {8, -8, -32256, 32256}, "WAVE_FORMAT_ALAW\n"});
  return v;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Formats, WavTable, testing::ValuesIn(WavCases()),
                         [](const testing::TestParamInfo<WavCase>& i) { return std::string(i.param.name); });

// Hostile and broken headers: each fails cleanly with its message, no
// crash, no out-of-bounds read (the suite runs under ASan), and no error flag
// because header failures are recoverable reports.
struct BadWav {
  const char* name;
  Bytes file;
  const char* message;
};

class BadWavTable : public testing::TestWithParam<BadWav> {};

TEST_P(BadWavTable, FailsCleanly) {
  const BadWav& c = GetParam();
  Toolkit tk;
  Opened o = Open(tk, c.file, WAV);
  EXPECT_EQ(o.w, nullptr);
  EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  // The detail from the header reader and the opener's own report must both appear.
  EXPECT_NE(o.err.find("OpenWaveInput"), std::string::npos) << o.err;
}

namespace {

std::vector<BadWav> BadWavs() {
  auto ramp = Pcm16(Ramp(20));
  std::vector<BadWav> v;
  // The payload is just 20 samples, 40 bytes, against the million claimed.
  v.push_back({"data_size_beyond_file", MakeWav(WavSpec{.dataSizeOverride = 1000000}, ramp),
               "LoadData: Cannot read data into memory"});
  // Taken as a signed 32-bit number this size would be -16, but it must end in the same report as
  // the row above.
  v.push_back({"data_size_4gb", MakeWav(WavSpec{.dataSizeOverride = 0xFFFFFFF0LL}, ramp),
               "LoadData: Cannot read data into memory"});
  // The largest 32-bit count is what an endless pipe measures as.
  v.push_back({"data_size_pipe_marker", MakeWav(WavSpec{.dataSizeOverride = 0x7FFFFFFF}, ramp),
               "LoadData: File size appears to be infinite"});
  // A rate of 0 gives no sample period (and the caller gave none here); a
  // negative one gives a period no frame can use.
  v.push_back({"zero_rate", MakeWav(WavSpec{.rate = 0}, ramp), "OpenWaveInput: cannot determine sample period"});
  v.push_back({"negative_rate", MakeWav(WavSpec{.rate = -16000}, ramp),
               "OpenWaveInput: cannot determine sample period"});
  v.push_back({"zero_channels", MakeWav(WavSpec{.channels = 0}, ramp), "Neither mono nor stereo!"});
  v.push_back({"three_channels", MakeWav(WavSpec{.channels = 3}, ramp), "Neither mono nor stereo!"});
  v.push_back({"float_samples", MakeWav(WavSpec{.bits = 32, .tag = 3}, ramp),
               "Only standard PCM, mu-law & a-law supported"});
  v.push_back({"24_bit", MakeWav(WavSpec{.bits = 24}, ramp), "Only 8/16 bit audio supported"});
  // Plain 16-bit PCM all the same, but its tag is none of the three.
  v.push_back({"extensible_pcm", MakeWav(WavSpec{.tag = 0xFFFE}, ramp), "Only standard PCM, mu-law & a-law supported"});
  v.push_back({"16_bit_mu_law", MakeWav(WavSpec{.tag = 7}, ramp), "Only 8-bit mu-law/a-law supported"});
  Bytes trunc = MakeWav({}, ramp);
  // Cuts the file ten bytes into the sixteen of the fmt chunk.
  trunc.resize(30);
  v.push_back({"truncated_in_fmt", trunc, "No data portion in WAVE file"});
  Bytes noRiff = MakeWav({}, ramp);
  noRiff[0] = 'X';
  v.push_back({"not_riff", noRiff, "Input file is not in RIFF format"});
  v.push_back({"empty_file", Bytes{}, "Input file is not in RIFF format"});
  Bytes noData = MakeWav({}, ramp);
  // Keeps the RIFF and fmt parts whole, 12 + 24 bytes, and drops everything from the data heading
  // on.
  noData.resize(36);
  v.push_back({"no_data_chunk", noData, "No data portion in WAVE file"});
  // A data chunk before any fmt chunk has no sample size.
  Bytes dataFirst;
  PutText(dataFirst, "RIFF");
  PutLE(dataFirst, 100, 4);
  PutText(dataFirst, "WAVE");
  PutText(dataFirst, "data");
  PutLE(dataFirst, 4, 4);
  PutLE(dataFirst, 0, 4);
  v.push_back({"data_before_fmt", dataFirst, "Only 8/16 bit audio supported"});
  Bytes shortFmt;
  PutText(shortFmt, "RIFF");
  PutLE(shortFmt, 100, 4);
  PutText(shortFmt, "WAVE");
  PutText(shortFmt, "fmt ");
  // The chunk declares and holds four bytes, a format tag and a channel count, too few for the
  // sample rate and width.
  PutLE(shortFmt, 4, 4);
  PutLE(shortFmt, 1, 2);
  PutLE(shortFmt, 1, 2);
  v.push_back({"fmt_shorter_than_16", shortFmt, "Input file is not in WAVE format"});
  Bytes hugeChunk = MakeWav({}, ramp);
  // an unknown chunk whose size runs past the end of the file
  Bytes h2(hugeChunk.begin(), hugeChunk.begin() + 36);
  PutText(h2, "junk");
  PutLE(h2, 0x7FFFFFF0, 4);
  v.push_back({"chunk_size_beyond_file", h2, "No data portion in WAVE file"});
  return v;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Headers, BadWavTable, testing::ValuesIn(BadWavs()),
                         [](const testing::TestParamInfo<BadWav>& i) { return std::string(i.param.name); });

TEST(HWave, SegmentsOfExtendedNames) {
  Toolkit tk;
  auto x = Ramp(400);
  WriteFile(tk.Path("rec.wav"), MakeWav({}, Pcm16(x)));
  double p = 0;
  // Both ends of the range count, so [100,199] is 100 samples. The opener is given the registered
  // name, not the path.
  std::string ext = "x=" + tk.Path("rec.wav") + "[100,199]";
  const char* logical = RegisterExtFileName(ext.c_str());
  Wave w = OpenWaveInput(&tk.heap, logical, WAV, 250000, 100000, &p);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Samples(w), std::vector<short>(x.begin() + 100, x.begin() + 200));
  // An end of -1 runs to the last sample of the file, here 300 samples.
  std::string toEnd = "y=" + tk.Path("rec.wav") + "[100,-1]";
  logical = RegisterExtFileName(toEnd.c_str());
  w = OpenWaveInput(&tk.heap, logical, WAV, 250000, 100000, &p);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Samples(w), std::vector<short>(x.begin() + 100, x.end()));
  // A segment that ends just before it starts is empty.
  std::string empty = "e=" + tk.Path("rec.wav") + "[100,99]";
  logical = RegisterExtFileName(empty.c_str());
  w = OpenWaveInput(&tk.heap, logical, WAV, 250000, 100000, &p);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Samples(w), std::vector<short>{});
  EXPECT_EQ(w->nAvail, 0);
  // Checked before the next case, which raises the flag on purpose.
  EXPECT_EQ(toolkitErrorFlag, 0);
  std::string tooLong = "z=" + tk.Path("rec.wav") + "[100,900]";
  logical = RegisterExtFileName(tooLong.c_str());
  testing::internal::CaptureStderr();
  w = OpenWaveInput(&tk.heap, logical, WAV, 250000, 100000, &p);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w, nullptr);
  EXPECT_NE(err.find("OpenWaveInput: EXF segment bigger than file"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 1);
}

// Window and frame settings that come to no sensible sample count (a
// damaged WINDOWSIZE or TARGETRATE) are refused before any framing.
TEST(HWave, WindowOrFramePeriodOutOfRangeIsRefused) {
  // Two settings are too large for a sample count and two are negative. The recording itself is
  // good, so the refusal can come only from the settings.
  const struct {
    double win, rate;
  } cases[] = {{2.5e57, 100000}, {250000, 1e300}, {-1, 100000}, {250000, -100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.win << " " << c.rate);
    Toolkit tk;
    Opened o = Open(tk, MakeWav({}, Pcm16(Ramp(20))), WAV, c.win, c.rate);
    EXPECT_EQ(o.w, nullptr);
    EXPECT_NE(o.err.find("OpenWaveInput: window"), std::string::npos) << o.err;
  }
}

TEST(HWave, ReadingPastTheEndRaisesAndPadsWithZeros) {
  Toolkit tk;
  Opened o = Open(tk, MakeWav({}, Pcm16(Ramp(500))), WAV);
  ASSERT_NE(o.w, nullptr);
  // The fill of 99 shows that the zeros found later were written by GetWave.
  std::vector<float> buf(800, 99.0f);
  testing::internal::CaptureStderr();
  // Two frames need 160 + 400 = 560 samples and the file has 500, so the last 60 places have no
  // sample.
  GetWave(o.w, 2, buf.data());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("GetWave: attempt to read past end of buffer"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 1);
  // the second frame starts at sample 160 and buffer position 400
  EXPECT_EQ(buf[400 + 339], static_cast<float>(Ramp(500)[499]));
  EXPECT_EQ(buf[400 + 340], 0.0f);
}

TEST(HWave, FormatNames) {
  EXPECT_EQ(Str2Format("WAVE"), WAV);
  EXPECT_EQ(Str2Format("WAV"), WAV);
  EXPECT_EQ(Str2Format("ESIGNAL"), ESIG);
  EXPECT_EQ(Str2Format("NIST"), NIST);
  // A name that is not known maps to ALIEN instead of raising an error.
  EXPECT_EQ(Str2Format("MP3"), ALIEN);
  EXPECT_EQ(Str2Format("UNDEFF"), ALIEN);
  EXPECT_STREQ(Format2Str(SUNAU8), "SUNAU8");
  testing::internal::CaptureStderr();
  // The cast makes a value with no name, which is reported but still gives a string the caller can
  // print.
  EXPECT_STREQ(Format2Str(static_cast<DataFileFormat>(16)), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Format2Str: bad format [16]"), std::string::npos);
}
