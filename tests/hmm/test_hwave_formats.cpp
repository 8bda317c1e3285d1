// The other waveform formats, each read from a small file generated here.
#include <gtest/gtest.h>

#include <tuple>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

// Holds both ends of the 16-bit range and values such as 300 (01 2C) whose two bytes differ, so a
// wrong byte order or a lost sign shows up in the comparison.
const std::vector<short> kSamples = {0, 1, -1, 300, -300, 32767, -32768, 1234};

// The cast to uint16_t keeps a negative sample to its two bytes: -1 becomes FF FF.
Bytes BE16(const std::vector<short>& x) {
  Bytes b;
  for (short v : x) PutBE(b, static_cast<uint16_t>(v), 2);
  return b;
}

// The outcome of one open: w is null and samples is empty when it failed, and err holds what was
// printed to stderr.
struct Result {
  Wave w = nullptr;
  std::vector<short> samples;
  double period = 0;
  std::string err;
};

// Writes the bytes to f.dat, replacing those of the previous call, and opens them with a window of
// 250000 and a step of 100000, in units of 100 ns. period goes in as the caller's value, where 0
// means none, and comes back as the one in use. The wave is allocated on tk.heap, so it must not
// be used after tk is gone.
Result Load(Toolkit& tk, const Bytes& file, DataFileFormat fmt, double period = 0) {
  WriteFile(tk.Path("f.dat"), file);
  Result r;
  r.period = period;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.w = OpenWaveInput(&tk.heap, tk.Path("f.dat").c_str(), fmt, 250000, 100000, &r.period);
  // Both captures end before the result is examined, so the next Load can start new ones; the
  // stdout text is dropped.
  testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  if (r.w != nullptr) {
    int64_t n;
    short* d = GetWaveData(r.w, &n);
    // Copied out, so the comparison does not depend on the wave's buffer.
    r.samples.assign(d, d + n);
  }
  return r;
}

// A 12-byte big-endian header: sample count, period, bytes per sample and kind. sampSize and kind
// change only what the header says; the data are 16-bit samples whatever is passed.
Bytes NativeFile(int sampSize, int kind, const std::vector<short>& x) {
  Bytes b;
  PutBE(b, x.size(), 4);
  PutBE(b, 625, 4);
  PutBE(b, sampSize, 2);
  PutBE(b, kind, 2);
  Bytes s = BE16(x);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Pads the header with blanks to the 1024 bytes its second line states. The fixed lines take 25
// bytes, so fields may have up to 999 characters; with more, resize would cut off end_head.
Bytes NistFile(const std::string& fields, const Bytes& data) {
  std::string h = "NIST_1A\n   1024\n" + fields + "end_head\n";
  h.resize(1024, ' ');
  Bytes b(h.begin(), h.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace

TEST(HWaveFormats, NativeBigEndianAndUndefined) {
  Toolkit tk;
  Result r = Load(tk, NativeFile(2, 0, kSamples), NATIVE);
  ASSERT_NE(r.w, nullptr) << r.err;
  EXPECT_EQ(r.samples, kSamples);
  EXPECT_DOUBLE_EQ(r.period, 625);
  // UNDEFF is expected to read the same layout as NATIVE.
  Result u = Load(tk, NativeFile(2, 0, kSamples), UNDEFF);
  ASSERT_NE(u.w, nullptr) << u.err;
  EXPECT_EQ(u.samples, kSamples);
  // Only the stated sample size is wrong here. Two reports are expected: the cause, and the failed
  // open with +6213.
  Result bad = Load(tk, NativeFile(4, 0, kSamples), NATIVE);
  EXPECT_EQ(bad.w, nullptr);
  EXPECT_NE(bad.err.find("GetNativeHeaderInfo: samples are not shorts"), std::string::npos);
  EXPECT_NE(bad.err.find("[+6213]"), std::string::npos);
  Result kind = Load(tk, NativeFile(2, 6, kSamples), NATIVE);
  EXPECT_NE(kind.err.find("GetNativeHeaderInfo: sample kind is not WAVEFORM"), std::string::npos);
  // The refused opens are reported on stderr but leave toolkitErrorFlag at 0.
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(HWaveFormats, HeaderlessNeedsACallerPeriod) {
  Toolkit tk;
  Result none = Load(tk, Pcm16(kSamples), NOHEAD);
  EXPECT_EQ(none.w, nullptr);
  EXPECT_NE(none.err.find("cannot determine sample period"), std::string::npos);
  Result r = Load(tk, Pcm16(kSamples), NOHEAD, 625);
  ASSERT_NE(r.w, nullptr);
  EXPECT_EQ(r.samples, kSamples);
  // SCRIBE is taken as headerless too, with the period from the caller.
  Result s = Load(tk, Pcm16(kSamples), SCRIBE, 625);
  ASSERT_NE(s.w, nullptr);
  EXPECT_EQ(s.samples, kSamples);
}

// A header rate of 0 names no period, as a headerless file: the caller's
// period is taken, and without one the open fails (1e7 / 0 would put the
// frames 0 samples apart).
TEST(HWaveFormats, ARateOfZeroTakesTheCallersPeriod) {
  Toolkit tk;
  // Fields are copied in at fixed offsets in the host's byte order: 1336 at 0 and the data size in
  // bytes at 184. The rate at 1020 stays 0, which is the case under test. The samples start at
  // 1032, whatever the leading 1336 says.
  Bytes sdes(1032, 0);
  short h = 1336;
  int32_t bytes = static_cast<int32_t>(kSamples.size() * 2);
  std::memcpy(sdes.data(), &h, 2);
  std::memcpy(sdes.data() + 184, &bytes, 4);
  Bytes pcm = Pcm16(kSamples);
  sdes.insert(sdes.end(), pcm.begin(), pcm.end());
  const std::tuple<const char*, Bytes, DataFileFormat> files[] = {
      {"WAV", MakeWav(WavSpec{.rate = 0}, pcm), WAV},
      {"NIST", NistFile("sample_count -i 8\nsample_rate -i 0\nsample_n_bytes -i 2\nsample_byte_format -s2 01\n", pcm),
       NIST},
      {"SDES1", sdes, SDES1}};
  for (const auto& [name, file, format] : files) {
    SCOPED_TRACE(name);
    // The period defaults to 0, so neither the header nor the caller supplies one.
    Result none = Load(tk, file, format);
    EXPECT_EQ(none.w, nullptr);
    EXPECT_NE(none.err.find("OpenWaveInput: cannot determine sample period"), std::string::npos) << none.err;
    Result given = Load(tk, file, format, 625);
    ASSERT_NE(given.w, nullptr) << given.err;
    EXPECT_EQ(given.samples, kSamples);
    EXPECT_DOUBLE_EQ(given.period, 625);
    // The window of 250000 divided by the period of 625 gives 400 samples.
    EXPECT_EQ(WaveFrameSize(given.w), 400);
  }
}

TEST(HWaveFormats, TimitAndOgi) {
  Toolkit tk;
  // Four 2-byte fields and a 4-byte count make 12 bytes, the number in the first field. The 250 in
  // the fourth comes out as a period of 625, that is 16 kHz.
  Bytes timit;
  PutLE(timit, 12, 2);
  PutLE(timit, 1, 2);
  PutLE(timit, 1, 2);
  PutLE(timit, 250, 2);
  PutLE(timit, kSamples.size(), 4);
  Bytes s = Pcm16(kSamples);
  timit.insert(timit.end(), s.begin(), s.end());
  Result t = Load(tk, timit, TIMIT);
  ASSERT_NE(t.w, nullptr) << t.err;
  EXPECT_EQ(t.samples, kSamples);
  EXPECT_DOUBLE_EQ(t.period, 625);

  // The same fields as TIMIT but high byte first, with four more bytes at the end, so the first
  // field is 16.
  Bytes ogi;
  PutBE(ogi, 16, 2);
  PutBE(ogi, 1, 2);
  PutBE(ogi, 1, 2);
  PutBE(ogi, 250, 2);
  PutBE(ogi, kSamples.size(), 4);
  PutBE(ogi, 0, 4);
  Bytes sb = BE16(kSamples);
  ogi.insert(ogi.end(), sb.begin(), sb.end());
  Result o = Load(tk, ogi, OGI);
  ASSERT_NE(o.w, nullptr) << o.err;
  EXPECT_EQ(o.samples, kSamples);

  // Byte 4 is the low byte of the third 2-byte field, so changing it alone turns 1 into 9.
  timit[4] = 9;  // nine channels
  Result bad = Load(tk, timit, TIMIT);
  EXPECT_NE(bad.err.find("GetTIMITHeaderInfo: Bad Numbers in TIMIT format header"), std::string::npos);
}

TEST(HWaveFormats, NistPcmShortpackAndInterleavedMuLaw) {
  Toolkit tk;
  Result pcm = Load(tk,
                    NistFile("sample_count -i 8\nsample_rate -i 16000\nsample_n_bytes -i 2\n"
                             "sample_byte_format -s2 01\ndatabase_id -s5 TIMIT\n",
                             Pcm16(kSamples)),
                    NIST);
  ASSERT_NE(pcm.w, nullptr) << pcm.err;
  EXPECT_EQ(pcm.samples, kSamples);
  EXPECT_DOUBLE_EQ(pcm.period, 625);

  // One block of four samples with 3 magnitude bits: 3, -3, 0, 5.
  Result sp = Load(tk,
                   NistFile("sample_count -i 4\nsample_rate -i 16000\nsample_n_bytes -i 2\n"
                            "sample_byte_format -s12 shortpack-v0\n",
                            Bytes{4, 3, 0x3B, 0x05}),
                   NIST);
  ASSERT_NE(sp.w, nullptr) << sp.err;
  // Each sample is a sign bit and 3 magnitude bits, high bits first, so one hex digit of 3B 05 is
  // one sample: 3 is 0011, B is 1011 or -3, then 0 and 5.
  EXPECT_EQ(sp.samples, (std::vector<short>{3, -3, 0, 5}));
  EXPECT_EQ(toolkitErrorFlag, 0);

  // More samples in the blocks than announced: reported, nothing written past the buffer.
  Result over = Load(tk,
                     NistFile("sample_count -i 2\nsample_rate -i 16000\nsample_n_bytes -i 2\n"
                              "sample_byte_format -s12 shortpack-v0\n",
                              Bytes{4, 3, 0x3B, 0x05}),
                     NIST);
  EXPECT_NE(over.err.find("DecompressShortPack: Incorrect number of decompressed samples"), std::string::npos);

  // sample_count is per channel: 2 samples of 2 channels take the 4 bytes. The channels are
  // averaged: FF and FF give 0, while 80 (32124) and 7F (0) give 16062.
  Result mu = Load(tk,
                   NistFile("sample_count -i 2\nsample_rate -i 8000\nsample_n_bytes -i 1\nchannel_count -i 2\n"
                            "sample_coding -s4 ulaw\nsample_byte_format -s1 1\n",
                            Bytes{0xFF, 0xFF, 0x80, 0x7F}),
                   NIST);
  ASSERT_NE(mu.w, nullptr) << mu.err;
  EXPECT_EQ(mu.samples, (std::vector<short>{0, 16062}));

  // The coding field alone must cause the refusal; the four data bytes are arbitrary.
  Result shorten = Load(tk,
                        NistFile("sample_count -i 2\nsample_rate -i 8000\nsample_n_bytes -i 2\n"
                                 "sample_coding -s25 pcm,embedded-shorten-v1.1\nsample_byte_format -s2 01\n",
                                 Bytes{1, 2, 3, 4}),
                        NIST);
  EXPECT_EQ(shorten.w, nullptr);
  EXPECT_NE(shorten.err.find("NIST Shorten Compression not implemented"), std::string::npos);

  // Header fields that fail the open, each with its message: a missing
  // rate, a known field of the wrong type; a negative rate gives no usable
  // sample period.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"sample_count -i 2\nsample_n_bytes -i 2\n", "GetNISTHeaderInfo: Sample Rate undefined in NIST header"},
      {"sample_count -i 2\nsample_rate -s5 16000\nsample_n_bytes -i 2\n",
       "GetNISTIVal: NIST type indicator -i expected"},
      {"sample_count -i 2\nsample_rate -i 16000\nsample_n_bytes -i 2\nsample_byte_format -i 1\n",
       "GetNISTSVal: NIST type indicator -s expected"},
      {"sample_count -i 2\nsample_rate -i -16000\nsample_n_bytes -i 2\n",
       "OpenWaveInput: cannot determine sample period"}};
  for (const auto& [fields, message] : bad) {
    // The data always fit the announced count of 2, so the failure can come only from the header
    // fields.
    Result r = Load(tk, NistFile(fields, Pcm16({1, 2})), NIST);
    EXPECT_EQ(r.w, nullptr) << fields;
    EXPECT_NE(r.err.find(message), std::string::npos) << fields << r.err;
  }
}

TEST(HWaveFormats, Sdes1SunAndAiff) {
  Toolkit tk;
  Bytes sdes(1032, 0);
  short h = 1336;
  int32_t bytes = static_cast<int32_t>(kSamples.size() * 2), rate = 16000;
  std::memcpy(sdes.data(), &h, 2);
  std::memcpy(sdes.data() + 184, &bytes, 4);
  // The rate sits at offset 1020; 1e7 / 16000 gives the period of 625 checked below.
  std::memcpy(sdes.data() + 1020, &rate, 4);
  Bytes s = Pcm16(kSamples);
  sdes.insert(sdes.end(), s.begin(), s.end());
  Result sd = Load(tk, sdes, SDES1);
  ASSERT_NE(sd.w, nullptr) << sd.err;
  EXPECT_EQ(sd.samples, kSamples);
  EXPECT_DOUBLE_EQ(sd.period, 625);

  Bytes au;
  int32_t fields[6] = {0x2e736e64, 32, 4, 1, 8000, 1};
  // Every word goes out low byte first, the leading one included, so the file begins 64 6E 73 2E.
  for (int32_t f : fields) PutLE(au, static_cast<uint32_t>(f), 4);
  PutLE(au, 0, 4);  // four bytes of annotation before the data
  au.insert(au.end(), {0xFF, 0x00, 0x80, 0x7F});
  Result sun = Load(tk, au, SUNAU8);
  ASSERT_NE(sun.w, nullptr) << sun.err;
  // Mu-law codes at the ends of each half: FF and 7F are the two zeros, 80 is the largest positive
  // value and 00 the largest negative one.
  EXPECT_EQ(sun.samples, (std::vector<short>{0, -32124, 32124, 0}));
  // The expected period is 1248, not the 1250 that 1e7 / 8000 would give.
  EXPECT_DOUBLE_EQ(sun.period, 1248);
  // A data offset inside the 28 header bytes: the samples follow those bytes.
  Bytes au24;
  int32_t fields24[6] = {0x2e736e64, 24, 4, 1, 8000, 1};
  for (int32_t f : fields24) PutLE(au24, static_cast<uint32_t>(f), 4);
  au24.insert(au24.end(), {0xFF, 0x00, 0x80, 0x7F});
  Result sun24 = Load(tk, au24, SUNAU8);
  ASSERT_NE(sun24.w, nullptr) << sun24.err;
  EXPECT_EQ(sun24.samples, (std::vector<short>{0, -32124, 32124, 0}));

  // SDES1 counts and rates that give no samples or no sample period fail
  // the open as such, with no message about the header size.
  for (auto [count, rate, message] : {std::tuple<int32_t, int32_t, const char*>{-2, 16000, "[+6213]"},
                                      {16, -16000, "cannot determine sample period"}}) {
    Bytes bad(1032, 0);
    // The leading value is the one from the valid file, so the refusal must come from the count or
    // the rate. No samples follow the header, yet the case that announces 16 bytes must still fail
    // over its period.
    std::memcpy(bad.data(), &h, 2);
    std::memcpy(bad.data() + 184, &count, 4);
    std::memcpy(bad.data() + 1020, &rate, 4);
    Result r = Load(tk, bad, SDES1);
    EXPECT_EQ(r.w, nullptr) << count;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Bad HeaderSize"), std::string::npos) << r.err;
  }

  Bytes aiff;
  PutText(aiff, "FORM");
  PutBE(aiff, 0, 4);
  PutText(aiff, "AIFF");
  PutText(aiff, "COMM");
  // The chunk's 18 bytes are the channels (2), the frame count (4), the bits per sample (2) and
  // the rate as an 80-bit extended number (10).
  PutBE(aiff, 18, 4);
  PutBE(aiff, 1, 2);
  PutBE(aiff, kSamples.size(), 4);
  PutBE(aiff, 16, 2);
  // The exponent 400C less the bias 3FFF is 13, and the mantissa FA00... stands for 1.953125;
  // 1.953125 * 8192 = 16000.
  aiff.insert(aiff.end(), {0x40, 0x0C, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 16000 as extended
  PutText(aiff, "SSND");
  // The size covers the two 4-byte zeros that follow as well as the 16 bytes of samples.
  PutBE(aiff, 8 + kSamples.size() * 2, 4);
  PutBE(aiff, 0, 4);
  PutBE(aiff, 0, 4);
  Bytes sb = BE16(kSamples);
  aiff.insert(aiff.end(), sb.begin(), sb.end());
  // Its big-endian chunks would need swapping on this host: refused.
  Result ai = Load(tk, aiff, AIFF);
  EXPECT_EQ(ai.w, nullptr);
  EXPECT_NE(ai.err.find("[+6201]  GetAIFFHeaderInfo: Cannot byte swap AIFF format"), std::string::npos) << ai.err;
  // The reason comes with its own code, +6201, and the failed open is reported besides it.
  EXPECT_NE(ai.err.find("[+6213]"), std::string::npos);
}

TEST(HWaveFormats, EsignalEdr1Waveform) {
  Toolkit tk;
  Bytes fields;
  PutBE(fields, 2, 4);  // two fields
  // Text is a 4-byte length and then the characters, with no terminator; empty text is just the
  // length 0.
  auto str = [&](const std::string& s) {
    PutBE(fields, s.size(), 4);
    PutText(fields, s);
  };
  // Takes the double's bits as an integer so that PutBE can write them high byte first.
  auto dbl = [&](double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    PutBE(fields, u, 8);
  };
  str("recordFreq");
  PutBE(fields, 3, 2);  // DOUBLE
  PutBE(fields, 0, 2);  // rank 0
  str("");
  dbl(1.0);
  dbl(0.0);
  PutBE(fields, 0, 4);  // axis names
  PutBE(fields, 1, 2);  // GLOBAL
  // A GLOBAL field carries its value in the header. This is the sampling rate, which gives the
  // period: 1e7 / 16000 = 625.
  dbl(16000.0);
  PutBE(fields, 0, 4);  // no subfields
  str("samples");
  PutBE(fields, 7, 2);  // SHORT
  PutBE(fields, 1, 2);
  PutBE(fields, 1, 4);  // dimension 1
  str("");
  dbl(1.0);
  dbl(0.0);
  PutBE(fields, 0, 4);
  // A REQUIRED field has no value here, so the subfield count follows at once; its values are the
  // records after the header.
  PutBE(fields, 2, 2);  // REQUIRED
  PutBE(fields, 0, 4);
  auto line = [](const std::string& v) {
    std::string l(7 - v.size(), ' ');
    return l + v + "\n";
  };
  // The preamble is six lines of 8 bytes, 48 in all. With the 109 bytes of the two fields the
  // header size is 157, where the samples start.
  size_t hdr = 48 + fields.size();
  // The last line is the record size: one SHORT, 2 bytes.
  std::string pre = line("Esignal") + line("0.0B") + line("EDR1") + line("48") + line(std::to_string(hdr)) + line("2");
  Bytes file(pre.begin(), pre.end());
  file.insert(file.end(), fields.begin(), fields.end());
  Bytes sb = BE16(kSamples);
  file.insert(file.end(), sb.begin(), sb.end());
  Result r = Load(tk, file, ESIG);
  ASSERT_NE(r.w, nullptr) << r.err;
  EXPECT_EQ(r.samples, kSamples);
  EXPECT_DOUBLE_EQ(r.period, 625);
}

TEST(HWaveFormats, AlienNeedsHeaderSize) {
  {
    // The block destroys this toolkit, which has no HEADERSIZE, before the configured one is
    // built.
    Toolkit tk;
    Result r = Load(tk, Pcm16(kSamples), ALIEN, 625);
    EXPECT_EQ(r.w, nullptr);
    EXPECT_NE(r.err.find("GetALIENHeaderInfo: HEADERSIZE not set in config"), std::string::npos);
  }
  Toolkit tk("HWAVE: HEADERSIZE = 4\n");
  // Called after the toolkit is built with its HWAVE settings and before the first open, here and
  // for piped below.
  tk.ReloadWave();
  // Four bytes to be skipped. Were they read as data, the first two would show up as a sample of
  // 2313 (0909).
  Bytes b = {9, 9, 9, 9};
  Bytes s = Pcm16(kSamples);
  b.insert(b.end(), s.begin(), s.end());
  Result r = Load(tk, b, ALIEN, 625);
  ASSERT_NE(r.w, nullptr) << r.err;
  EXPECT_EQ(r.samples, kSamples);
  // Read through a filter, the rest is as a headerless file: the count must
  // come from NSAMPLES.
  Toolkit piped("HWAVE: HEADERSIZE = 4\nHWAVEFILTER = \"cat $\"\n");
  piped.ReloadWave();
  // The filter cat passes the bytes on unchanged, so only the way they arrive differs from the
  // open that succeeded above.
  Result p = Load(piped, b, ALIEN, 625);
  EXPECT_EQ(p.w, nullptr);
  EXPECT_NE(p.err.find("MakeHeaderInfo: NSAMPLES not set in config"), std::string::npos) << p.err;
}

TEST(HWaveFormats, UnsupportedCodes) {
  Toolkit tk;
  // A period is supplied, so the refusal cannot be put down to a missing one.
  for (DataFileFormat f : {HAUDIO, ESPS, UNUSED}) {
    Result r = Load(tk, Pcm16(kSamples), f, 625);
    EXPECT_EQ(r.w, nullptr);
    EXPECT_NE(r.err.find("OpenWaveInput: Unknown format"), std::string::npos);
  }
}
