/*
 * Reads a whole speech recording into memory as 16-bit samples in host byte order and hands it out
 * as overlapping frames of floats. InitWaveModule loads the settings that the later lookups depend
 * on; without it they find nothing and defaults apply. OpenWaveInput picks a header reader by
 * format, which fills a HeaderInfo and returns the number of data bytes, or a negative number on
 * failure. It then narrows to a requested segment, settles the sample period, loads the bytes,
 * decodes them if the header asked for it and swaps bytes last. GetWave and NumWaveFrames share
 * the read position frIdx kept in the wave, so the frames left depend on those already taken.
 */
#include "hmm/HWave.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "hmm/ESignal.h"
#include "hmm/HParm.h"

namespace {

// Indexed by DataFileFormat in both Str2Format and Format2Str, so the order must match that
// enumeration exactly.
const char* const kFormatNames[] = {"NOHEAD", "HAUDIO", "NATIVE", "TIMIT", "NIST", "SCRIBE",
                                    "AIFF",   "SDES1",  "SUNAU8", "OGI",   "ESPS", "ESIG",
                                    "WAV",    "UNUSED", "ALIEN",  "UNDEFF"};

// Settings of the HWAVE section, filled by InitWaveModule. While nParm is 0 the lookup helpers
// report each setting as absent without touching the array.
ConfigParam* cParm[MAXGLOBS];
int nParm = 0;
// A bit mask: the bit of value 2 makes OpenWaveInput print the details of each wave it opens.
int trace = 0;
// When set, ReadNativeHeader stops assuming big-endian data on a little-endian host and asks
// WaveByteSwapNeeded instead.
Boolean natReadOrder = FALSE;
Boolean natWriteOrder = FALSE;

constexpr int64_t kInfiniteBytes = 2147483647;  // what a pipe measures as

// Chosen by the header reader and acted on by OpenWaveInput after loading. kNoConv means the
// loaded bytes are already 16-bit samples that need at most a byte swap.
enum Conversion { kNoConv, kWavConv, kSunConv, kNistConv };
enum NistCoding { kNistPcm, kShortPack, kShorten, kMuLawInterleaved };

// What a header reader found.
struct HeaderInfo {
  // For stereo WAV this counts the samples of both channels together until ConvertWAVData halves
  // it.
  int64_t nSamples = 0;
  // In units of 100 ns, so 16000 samples a second is 625. A value of 0 means the header gives no
  // period and the caller must supply one.
  double sampPeriod = 0;
  int hdrSize = 0;
  // Whether the loaded samples still need swapping. A converter that leaves host-order values must
  // clear it, or the final loop in OpenWaveInput would scramble them.
  Boolean swap = FALSE;
  Conversion conv = kNoConv;
  // WAV
  bool to16 = false;    // 8-bit PCM
  bool alaw = false;
  bool mulaw = false;
  bool stereo = false;
  int bits = 0;
  // NIST
  NistCoding nist = kNistPcm;
};

// The sample period a header's rate in samples a second gives. A rate of 0
// gives no period, as a format without one: the caller's period is taken,
// and without one the open fails, where 1e7 / 0 would make the frames
// 0 samples apart.
double HeaderPeriod(int64_t rate) { return rate == 0 ? 0.0 : 1.0E7 / static_cast<float>(rate); }

// Leaves out untouched when the setting is missing, so a caller may preset a default.
bool LookupStr(const char* name, std::string& out) {
  char buf[MAXSTRLEN];
  if (nParm > 0 && LookupConfigString(cParm, nParm, name, buf)) {
    out = buf;
    return true;
  }
  return false;
}

bool LookupInt(const char* name, int* out) { return nParm > 0 && LookupConfigInt(cParm, nParm, name, out); }

void SwapS(short* p) { Swap16(p); }
void SwapI(int32_t* p) { Swap32(p); }

bool ReadBytes(FILE* f, void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

// Measures the data as file length less hdrSize, wherever the file is positioned, and restores
// that position so header reading can go on. A header size larger than the file gives a negative
// result, which callers treat as failure. A pipe cannot be measured and yields kInfiniteBytes.
int64_t FileBytes(FILE* f, Boolean isPipe, int hdrSize) {
  if (isPipe) return kInfiniteBytes;
  long cur = std::ftell(f);
  if (cur < 0) {
    RaiseError(6220, "FileBytes: Cannot read data file current position");
    return -1;
  }
  if (std::fseek(f, 0, SEEK_END) != 0) {
    RaiseError(6220, "FileBytes: Cannot seek to end of data file");
    return -1;
  }
  long end = std::ftell(f);
  if (end < 0) {
    RaiseError(6220, "FileBytes: Cannot read data file end position");
    return -1;
  }
  if (std::fseek(f, cur, SEEK_SET) != 0) {
    RaiseError(6220, "FileBytes: Cannot return to current position");
    return -1;
  }
  return end - hdrSize;
}

// Bytes from the current position to the end of a plain file.
int64_t RemainingBytes(FILE* f) {
  // Unlike FileBytes this raises no error: -1 just means unknown, and OpenWaveInput then skips its
  // size check and relies on the read itself.
  long cur = std::ftell(f);
  if (cur < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(f);
  std::fseek(f, cur, SEEK_SET);
  return end < 0 ? -1 : end - cur;
}

// Skips by reading instead of seeking so that it also works on a pipe. The argument from is how
// many header bytes were already consumed; if it is not below size, nothing is read and the call
// succeeds.
bool ConsumeHeader(FILE* f, int from, int size) {
  for (int i = from; i < size; i++) {
    if (std::getc(f) == EOF) {
      RaiseError(6250, "ConsumeHeader: reading %d of header size %d", i, size);
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------ headers

int64_t GetNOHEADHeaderInfo(FILE* f, Boolean isPipe, HeaderInfo& h, const char* who) {
  h.hdrSize = 0;
  h.sampPeriod = 0;
  // The length of a pipe cannot be found by seeking, so the sample count has to come from the
  // configuration.
  if (isPipe) {
    int ns;
    if (!LookupInt("NSAMPLES", &ns)) {
      ReportRecoverableError(6230, "%s: NSAMPLES not set in config", who);
      return -1;
    }
    h.nSamples = ns;
  } else {
    int64_t b = FileBytes(f, isPipe, 0);
    if (b < 0) return -1;
    // An odd trailing byte is dropped: 2001 bytes give 1000 samples, and 2000 is returned as the
    // size to load.
    h.nSamples = b / 2;
  }
  // With no header to tell the byte order, samples are taken as host order unless BYTEORDER is
  // configured.
  h.swap = WaveByteSwapNeeded(2);
  return h.nSamples * 2;
}

int64_t GetNATIVEHeaderInfo(FILE* f, HeaderInfo& h) {
  long nSamp, sampP;
  short sampS, kind;
  // The swap flag worked out for the header is kept in h.swap and applied to the samples too, as
  // both share one byte order.
  if (!ReadNativeHeader(f, &nSamp, &sampP, &sampS, &kind, &h.swap)) {
    ReportRecoverableError(6250, "GetNativeHeaderInfo: cannot read NATIVE Header");
    return -1;
  }
  if (kind != WAVEFORM) {
    ReportRecoverableError(6251, "GetNativeHeaderInfo: sample kind is not WAVEFORM");
    return -1;
  }
  if (sampS != 2) {
    ReportRecoverableError(6251, "GetNativeHeaderInfo: samples are not shorts");
    return -1;
  }
  h.nSamples = nSamp;
  h.sampPeriod = static_cast<double>(sampP);
  // The four fields read by ReadNativeHeader: 4 + 4 + 2 + 2 bytes.
  h.hdrSize = 12;
  return h.nSamples * 2;
}

// TIMIT (little-endian, 12 bytes) and OGI (big-endian, 16 bytes).
int64_t GetTIMITorOGIHeaderInfo(FILE* f, HeaderInfo& h, bool ogi) {
  const char* readMsg = ogi ? "GetOGIHeaderInfo: Cannot read OGI format header"
                            : "GetTIMITHeaderInfo: Cannot read TIMIT format header";
  const char* badMsg = ogi ? "GetOGIHeaderInfo: Bad Numbers in OGI format header"
                           : "GetTIMITHeaderInfo: Bad Numbers in TIMIT format header";
  short hdrSize, version, numChannels, sampRate;
  int32_t nSamples;
  if (!ReadBytes(f, &hdrSize, 2) || !ReadBytes(f, &version, 2) || !ReadBytes(f, &numChannels, 2) ||
      !ReadBytes(f, &sampRate, 2) || !ReadBytes(f, &nSamples, 4)) {
    ReportRecoverableError(6250, "%s", readMsg);
    return -1;
  }
  // OGI has four more bytes than TIMIT. They carry nothing used here but must be read, or the
  // samples would start two shorts early.
  if (ogi) {
    int32_t extra;
    if (!ReadBytes(f, &extra, 4)) {
      ReportRecoverableError(6250, "%s", readMsg);
      return -1;
    }
  }
  h.swap = WaveByteSwapNeeded(ogi ? 1 : 0);
  if (h.swap) {
    SwapS(&hdrSize);
    SwapS(&version);
    SwapS(&numChannels);
    SwapS(&sampRate);
    SwapI(&nSamples);
  }
  // Besides damaged headers, this catches many files read in the wrong byte order, where a small
  // positive field turns negative or huge. One channel, for example, reads as 256.
  if (numChannels > 8 || sampRate < 0 || nSamples < 0) {
    ReportRecoverableError(6251, "%s", badMsg);
    return -1;
  }
  h.sampPeriod = sampRate * 2.5;
  h.nSamples = nSamples;
  h.hdrSize = ogi ? 16 : 12;
  return h.nSamples * 2;
}

// ------------------------------------------------------------ NIST

struct NistReader {
  FILE* f;
  // Must stay exact, because GetNISTHeaderInfo passes it to ConsumeHeader to skip the padding up
  // to the declared header size. An error of one would shift all the samples by a byte.
  int count = 0;        // characters consumed
  // Set once the end of file has been reported, so that later calls on the same header do not
  // raise the error again.
  bool eofRaised = false;

  int Get() {
    int c = std::getc(f);
    if (c != EOF) count++;
    return c;
  }
  // Skips leading white space, newlines included, and collects characters up to the next white
  // space. Text beyond 99 characters is read but dropped. A token cut short by the end of file is
  // still returned as found, though the error is raised.
  bool Token(std::string& tok) {
    tok.clear();
    int c;
    do c = Get();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      if (tok.size() < 99) tok.push_back(static_cast<char>(c));
      c = Get();
    }
    if (c == EOF) {
      if (!eofRaised) RaiseError(6250, "GetNISTToken: Unexpected end of file");
      eofRaised = true;
      return !tok.empty();
    }
    // The newline is put back so that a following SkipLine ends on this line. If it were consumed,
    // SkipLine would swallow the whole next header field. The count is taken back with it, as the
    // character will be read again.
    if (c == '\n') std::ungetc(c, f), count--;
    return true;
  }
  void SkipLine() {
    int c;
    while ((c = Get()) != EOF && c != '\n') {
    }
    if (c == EOF && !eofRaised) {
      RaiseError(6250, "NISTSkipLine: Unexpected end of file");
      eofRaised = true;
    }
  }
};

int64_t GetNISTHeaderInfo(FILE* f, Boolean isPipe, HeaderInfo& h) {
  NistReader r{f};
  std::string tok;
  // Only the first four characters are compared, so a label with a suffix after NIST is accepted.
  if (!r.Token(tok) || tok.compare(0, 4, "NIST") != 0) {
    ReportRecoverableError(6251, "GetNISTHeaderInfo: NIST header label missing");
    return -1;
  }
  r.SkipLine();
  if (!r.Token(tok)) return -1;
  int hdrSize = std::atoi(tok.c_str());
  r.SkipLine();
  long sampCount = -1, sampRate = 0, sampSize = 0;
  bool haveRate = false;
  std::string byteFormat, coding;
  bool interleaved = false;
  bool anyField = false;
  // Each field is a line of name, type and value, such as "sample_count -i 16000". Fields not
  // listed below are skipped whole, and running out of file ends the loop and leaves the checks
  // after it to decide.
  while (r.Token(tok) && tok != "end_head") {
    anyField = true;
    const bool intField = tok == "sample_count" || tok == "sample_rate" || tok == "sample_n_bytes" ||
                          tok == "channel_count";
    const bool strField = tok == "sample_byte_format" || tok == "sample_coding" || tok == "channels_interleaved";
    if (!intField && !strField) {
      r.SkipLine();
      continue;
    }
    std::string type, value;
    if (!r.Token(type)) break;
    if (intField) {
      if (type != "-i") {
        ReportRecoverableError(6251, "GetNISTIVal: NIST type indicator -i expected");
        return -1;
      }
      if (!r.Token(value)) break;
      long v = std::atol(value.c_str());
      if (tok == "sample_count") sampCount = v;
      else if (tok == "sample_rate") sampRate = v, haveRate = true;
      else if (tok == "sample_n_bytes") sampSize = v;
      else if (v == 2) interleaved = true;
      else if (v != 1) {
        ReportRecoverableError(6251, "GetNISTHeaderInfo: channel count = %ld in NIST header", v);
        return -1;
      }
    } else {
      if (type.compare(0, 2, "-s") != 0) {
        ReportRecoverableError(6251, "GetNISTSVal: NIST type indicator -s expected");
        return -1;
      }
      if (!r.Token(value)) break;
      // The type carries the length of the value, so "-s2 01" is accepted. A value containing a
      // space is cut at the space by Token and fails here: "-s5 ab cd" yields "ab", of length 2
      // and not 5.
      long len = std::atol(type.c_str() + 2);
      if (len != static_cast<long>(value.size())) {
        ReportRecoverableError(6251, "GetNISTSVal: bad string length");
        return -1;
      }
      if (tok == "sample_byte_format") byteFormat = value;
      else if (tok == "sample_coding") coding = value;
      else interleaved = interleaved || value == "TRUE";
    }
    r.SkipLine();
  }
  if (!anyField || (sampSize != 1 && sampSize != 2)) {
    ReportRecoverableError(6251, "GetNISTHeaderInfo: Sample size = %ld in NIST header", anyField ? sampSize : -1L);
    return -1;
  }
  if (sampCount < 0) {
    ReportRecoverableError(6252, "GetNISTHeaderInfo: Num samples undefined in NIST header");
    return -1;
  }
  if (!haveRate) {
    ReportRecoverableError(6252, "GetNISTHeaderInfo: Sample Rate undefined in NIST header");
    return -1;
  }
  // A missing byte format does not stop the open: uncompressed samples are then taken as host
  // order unless BYTEORDER says otherwise.
  if (byteFormat.empty()) ReportRecoverableError(-6252, "GetNISTHeaderInfo: Byte Format undefined in NIST header");
  // The two names are made one and the channel layout is appended, so a single string decides the
  // decoder: "ulaw" with two channels becomes "mu-law-interleaved". Single-channel "mu-law" and
  // "pcm-interleaved" match none of the patterns below and are refused.
  if (coding == "ulaw") coding = "mu-law";
  if (interleaved) coding += "-interleaved";
  h.sampPeriod = HeaderPeriod(sampRate);
  h.nSamples = sampCount;
  h.hdrSize = hdrSize;
  if (byteFormat == "shortpack-v0") {
    coding = "shortpack-v0";
    byteFormat = "10";
  }
  int64_t bytes;
  if (!coding.empty() && coding != "pcm") {
    if (WildcardMatch(coding.c_str(), "*shortpack*")) h.nist = kShortPack;
    else if (WildcardMatch(coding.c_str(), "*embedded-shorten*")) h.nist = kShorten;
    else if (WildcardMatch(coding.c_str(), "*mu-law-interleaved*")) h.nist = kMuLawInterleaved;
    else {
      ReportRecoverableError(6251, "GetNISTHeaderInfo: unknown byte format in NIST header");
      return -1;
    }
    h.conv = kNistConv;
    // Compressed data has no fixed size per sample, so everything after the header is loaded. On a
    // pipe this gives kInfiniteBytes, which OpenWaveInput later rejects.
    bytes = FileBytes(f, isPipe, hdrSize);
  } else {
    bytes = h.nSamples * 2;
    // The format string lists byte significance in file order: "01" is low byte first, "10" is
    // high byte first, and anything else falls back to host order.
    h.swap = WaveByteSwapNeeded(byteFormat == "01" ? 0 : byteFormat == "10" ? 1 : 2);
  }
  // Runs after FileBytes, which restores the position it found, so r.count still matches where the
  // file stands.
  if (!ConsumeHeader(f, r.count, hdrSize)) return -1;
  return bytes;
}

// ------------------------------------------------------------ others

int64_t GetAIFFHeaderInfo(FILE* f, Boolean isPipe, HeaderInfo& h) {
  if (isPipe) {
    ReportRecoverableError(6201, "GetAIFFHeaderInfo: cannot pipe an AIFF file");
    return -1;
  }
  // The chunk sizes and samples are big-endian: read only where they need
  // no swapping.
  if (WaveByteSwapNeeded(1)) {
    ReportRecoverableError(6201, "GetAIFFHeaderInfo: Cannot byte swap AIFF format");
    return -1;
  }
  std::rewind(f);
  char form[12];
  if (!ReadBytes(f, form, 12)) {
    ReportRecoverableError(6250, "GetAIFFHeaderInfo: Cannot read AIFF form chunk");
    return -1;
  }
  if (std::memcmp(form, "FORM", 4) != 0) {
    ReportRecoverableError(6251, "GetAIFFHeaderInfo: Not an AIFF file!");
    return -1;
  }
  long pos = 12;
  bool haveComm = false, haveSsnd = false;
  int32_t frames = 0, ssndOffset = 0;
  // COMM and SSND may come in either order with other chunks between them, so the walk continues
  // until both are seen. A file lacking one of them ends in the read error when the chunks run
  // out.
  while (!(haveComm && haveSsnd)) {
    if (std::fseek(f, pos, SEEK_SET) != 0) {
      ReportRecoverableError(6220, "GetAIFFHeaderInfo: Seek error searching for AIFF chunks");
      return -1;
    }
    char id[4];
    int32_t size;
    unsigned char data[8];
    // Eight bytes of chunk data are read along with the id and size, enough to reach the frame
    // count of COMM. The seek at the top of the loop makes it harmless to have read past a shorter
    // chunk.
    if (!ReadBytes(f, id, 4) || !ReadBytes(f, &size, 4) || !ReadBytes(f, data, 8)) {
      ReportRecoverableError(6251, "GetAIFFHeaderInfo: Cannot read AIFF common chunk");
      return -1;
    }
    if (size < 0) {
      ReportRecoverableError(6251, "GetAIFFHeaderInfo: Cannot read AIFF common chunk");
      return -1;
    }
    if (std::memcmp(id, "COMM", 4) == 0) {
      // The frame count follows a two-byte channel count and is big-endian: the bytes 00 00 3E 80
      // give 16000. The first byte is widened to unsigned so that shifting it by 24 cannot
      // overflow a signed int.
      frames = static_cast<int32_t>((static_cast<uint32_t>(data[2]) << 24) | (data[3] << 16) | (data[4] << 8) | data[5]);
      haveComm = true;
    } else if (std::memcmp(id, "SSND", 4) == 0) {
      ssndOffset = static_cast<int32_t>(pos);
      haveSsnd = true;
    }
    // The size field leaves out the 8 bytes of id and size, hence the addition.
    pos += static_cast<long>(size) + 8;
  }
  if (frames < 0) {
    ReportRecoverableError(6251, "GetAIFFHeaderInfo: Cannot read AIFF common chunk");
    return -1;
  }
  h.nSamples = frames;
  h.sampPeriod = 625;
  // Sixteen bytes precede the samples in the SSND chunk: id, size, offset and block size, four
  // bytes each.
  h.hdrSize = ssndOffset + 16;
  h.swap = FALSE;
  if (std::fseek(f, h.hdrSize, SEEK_SET) != 0) {
    ReportRecoverableError(6220, "GetAIFFHeaderInfo: Seek error searching for AIFF chunks");
    return -1;
  }
  return h.nSamples * 2;
}

int64_t GetSDES1HeaderInfo(FILE* f, HeaderInfo& h) {
  unsigned char buf[1032];
  if (!ReadBytes(f, buf, sizeof buf)) {
    ReportRecoverableError(6250, "GetSDES1HeaderInfo: Cannot read SDES1 format header");
    return -1;
  }
  short hdrSize;
  int32_t sampBytes, rate;
  // The fields are copied out of the byte buffer because it has no alignment guarantee for wider
  // types.
  std::memcpy(&hdrSize, buf, 2);
  std::memcpy(&sampBytes, buf + 184, 4);
  std::memcpy(&rate, buf + 1020, 4);
  h.swap = WaveByteSwapNeeded(2);
  if (h.swap) {
    SwapS(&hdrSize);
    SwapI(&sampBytes);
    SwapI(&rate);
  }
  // This also detects the wrong byte order: 1336 is hex 0538, which reversed reads as 14341. Such
  // a file is refused unless BYTEORDER makes the swap above happen.
  if (hdrSize != 1336) {
    ReportRecoverableError(6251, "GetSDES1HeaderInfo: Bad HeaderSize in SDES1 format header");
    return -1;
  }
  h.nSamples = sampBytes / 2;
  h.sampPeriod = HeaderPeriod(rate);
  h.hdrSize = 1336;
  return h.nSamples * 2;
}

int64_t GetSUNAU8HeaderInfo(FILE* f, HeaderInfo& h) {
  int32_t v[6];
  if (!ReadBytes(f, v, sizeof v)) {
    ReportRecoverableError(6250, "GetSunAU8HeaderInfo: Cannot read SunAU8 format header");
    return -1;
  }
  h.swap = WaveByteSwapNeeded(2);
  if (h.swap)
    for (auto& x : v) SwapI(&x);
  // The first word is the ".snd" magic number, and it matches only if the header words are in host
  // order by now. A big-endian header on a little-endian host therefore needs BYTEORDER set so
  // that the loop above swaps it.
  if (v[0] != 0x2e736e64 || v[3] != 1 || v[5] != 1) {
    ReportRecoverableError(6251, "GetSUNAU8HeaderInfo: Bad Numbers in SUNAU8 format header");
    return -1;
  }
  h.hdrSize = v[1];
  h.nSamples = v[2];
  h.sampPeriod = 1248;
  if (!ConsumeHeader(f, 28, h.hdrSize)) return -1;
  h.conv = kSunConv;
  // One byte per sample, unlike the 16-bit formats. OpenWaveInput allocates two bytes per sample
  // so that the data can be widened in place.
  return h.nSamples;
}

int64_t GetESIGHeaderInfo(FILE* f, Boolean isPipe, HeaderInfo& h) {
  long nSamp, sampP, hdrS;
  short sampS, kind;
  if (!ReadEsignalHeader(f, &nSamp, &sampP, &sampS, &kind, &h.swap, &hdrS, isPipe)) {
    RaiseError(6250, "GetESIGHeaderInfo: cannot read Esignal Header");
    return -1;
  }
  if (kind != WAVEFORM) RaiseError(6251, "GetESIGHeaderInfo: sample kind is not WAVEFORM");
  if (sampS != 2) RaiseError(6251, "GetESIGHeaderInfo: samples are not shorts");
  h.sampPeriod = static_cast<double>(sampP);
  h.hdrSize = static_cast<int>(hdrS);
  // ReadEsignalHeader cannot count samples on a pipe and returns a placeholder, so the configured
  // count replaces it.
  if (isPipe) {
    int ns;
    if (!LookupInt("NSAMPLES", &ns)) {
      ReportRecoverableError(6230, "GetESIGHeaderInfo: NSAMPLES not set in config");
      return -1;
    }
    nSamp = ns;
  }
  h.nSamples = nSamp;
  return h.nSamples * 2;
}

int64_t GetWAVHeaderInfo(FILE* f, HeaderInfo& h) {
  char id[4];
  int32_t size;
  if (!ReadBytes(f, id, 4) || std::memcmp(id, "RIFF", 4) != 0) {
    ReportRecoverableError(6251, "Input file is not in RIFF format");
    return -1;
  }
  if (!ReadBytes(f, &size, 4) || !ReadBytes(f, id, 4) || std::memcmp(id, "WAVE", 4) != 0) {
    ReportRecoverableError(6251, "Input file is not in WAVE format");
    return -1;
  }
  // RIFF data is little-endian, so only a big-endian host swaps, unless BYTEORDER overrides that.
  h.swap = WaveByteSwapNeeded(0);
  int64_t hdr = 12;
  bool haveFmt = false;
  // Walks the chunks until "data" is found, leaving the file at its first byte. hdr follows the
  // position: a 16-byte format chunk directly before the data gives 12 + 8 + 16 + 8 = 44.
  for (;;) {
    if (!ReadBytes(f, id, 4) || !ReadBytes(f, &size, 4)) {
      ReportRecoverableError(6251, "No data portion in WAVE file");
      return -1;
    }
    if (h.swap) SwapI(&size);
    hdr += 8;
    // Chunk sizes are unsigned in RIFF. Treated as signed, a size above 2 GB would go negative.
    uint32_t usize = static_cast<uint32_t>(size);
    if (std::memcmp(id, "data", 4) == 0) {
      // A data chunk before any format chunk has no sample size to go by.
      if (!haveFmt) {
        ReportRecoverableError(6251, "Only 8/16 bit audio supported");
        return -1;
      }
      // Counts the samples of both channels: 3200 bytes of 16-bit stereo give 1600 here and 800
      // after mixing. bits is 8 or 16 whenever haveFmt is set, so the divisor is never 0.
      h.nSamples = usize / (h.bits / 8);
      h.hdrSize = static_cast<int>(hdr);
      return usize;
    }
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (usize < 16) {
        ReportRecoverableError(6251, "Input file is not in WAVE format");
        return -1;
      }
      short type, chans, align, bits;
      int32_t rate, bytesPerSec;
      if (!ReadBytes(f, &type, 2) || !ReadBytes(f, &chans, 2) || !ReadBytes(f, &rate, 4) ||
          !ReadBytes(f, &bytesPerSec, 4) || !ReadBytes(f, &align, 2) || !ReadBytes(f, &bits, 2)) {
        ReportRecoverableError(6251, "No data portion in WAVE file");
        return -1;
      }
      if (h.swap) {
        SwapS(&type);
        printf("SwapShort(&type);\n");
        SwapS(&chans);
        printf("SwapShort(&chans);\n");
        SwapI(&rate);
        printf("SwapInt\n");
        SwapS(&bits);
        printf("SwapShort(&sampSize);\n");
      }
      if (type == 6) {
        h.alaw = true;
        printf("WAVE_FORMAT_ALAW\n");
      } else if (type == 7) {
        h.mulaw = true;
        printf("WAVE_FORMAT_MULAW\n");
      } else if (type != 1) {
        ReportRecoverableError(6251, "Only standard PCM, mu-law & a-law supported");
        return -1;
      }
      if (chans == 2) {
        h.stereo = true;
        printf("chans==2\n");
      } else if (chans != 1) {
        ReportRecoverableError(6251, "Neither mono nor stereo!");
        return -1;
      }
      h.sampPeriod = HeaderPeriod(rate);
      if (bits != 8 && bits != 16) {
        ReportRecoverableError(6251, "Only 8/16 bit audio supported");
        return -1;
      }
      if ((h.alaw || h.mulaw) && bits != 8) {
        ReportRecoverableError(6251, "Only 8-bit mu-law/a-law supported");
        return -1;
      }
      // 8-bit A-law and mu-law have decoders of their own. Only linear 8-bit data is marked for
      // Pcm8Decode, which would turn companded bytes into noise.
      if (bits == 8 && !h.alaw && !h.mulaw) {
        h.to16 = true;
        printf("(InputAction) (*ia | (Do8_16|DoCVT));\n");
      }
      h.bits = bits;
      h.conv = kWavConv;
      haveFmt = true;
      // Sixteen bytes have been read, and what is left of the format chunk is skipped below. An
      // 18-byte chunk leaves 2, putting the data at 46 instead of 44.
      usize -= 16;
      hdr += 16;
    }
    // Skip the rest of the chunk and, as RIFF requires, the pad byte after
    // an odd-sized chunk.
    uint64_t skip = static_cast<uint64_t>(usize) + (usize & 1u);
    // Nothing is sought when nothing is left, which lets a piped WAV through if its format chunk
    // is 16 bytes long and the data follows directly. A pipe with other chunks to skip fails here.
    if (skip > 0 && std::fseek(f, static_cast<long>(skip), SEEK_CUR) != 0) {
      ReportRecoverableError(6251, "No data portion in WAVE file");
      return -1;
    }
    hdr += static_cast<int64_t>(skip);
  }
}

// ------------------------------------------------------------ conversions

void ExpandBytes(short* data, int64_t n, short (*decode)(unsigned char)) {
  // Widens bytes to shorts within one buffer, which must have room for 2n bytes. It has to run
  // from the end: data[i] covers bytes 2i and 2i+1, so going upwards would overwrite bytes not yet
  // decoded.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  for (int64_t i = n - 1; i >= 0; i--) data[i] = decode(bytes[i]);
}

// Moves unsigned 8-bit samples, whose silence is 128, to signed 16-bit by wrapping modulo 65536:
// 128 becomes 65536 and so 0, 0 becomes -32768 and 255 becomes 32512.
short Pcm8Decode(unsigned char b) { return static_cast<short>(static_cast<uint16_t>(b * 256 + 32768)); }

std::string StereoMode() {
  std::string mode;
  LookupStr("STEREOMODE", mode);
  return mode;
}

// Any setting other than LEFT or RIGHT, or none, averages the channels. The sum is formed as int
// and cannot overflow, and the division rounds towards zero: -3 and 0 give -1.
short Mix(short l, short r, const std::string& mode) {
  if (mode == "LEFT") return l;
  if (mode == "RIGHT") return r;
  return static_cast<short>((l + r) / 2);
}

void ConvertWAVData(Wave w, HeaderInfo& h) {
  // The byte decoders produce host-order shorts, so h.swap is cleared with each of them.
  if (h.alaw) {
    ExpandBytes(w->data, w->nSamples, ALawDecode);
    h.swap = FALSE;
  } else if (h.mulaw) {
    ExpandBytes(w->data, w->nSamples, MuLawDecode);
    h.swap = FALSE;
  } else if (h.to16) {
    ExpandBytes(w->data, w->nSamples, Pcm8Decode);
    h.swap = FALSE;
  }
  if (h.stereo) {
    // Averaging needs real values, so 16-bit stereo is swapped before mixing and not in the final
    // loop of OpenWaveInput.
    if (h.swap) {
      for (int64_t i = 0; i < w->nSamples; i++) SwapS(&w->data[i]);
      h.swap = FALSE;
    }
    std::string mode = StereoMode();
    w->nSamples /= 2;
    // Mixing in place is possible because index i never passes 2i: the samples 10, 20, 30, 50
    // become 15, 40.
    for (int64_t i = 0; i < w->nSamples; i++) w->data[i] = Mix(w->data[2 * i], w->data[2 * i + 1], mode);
  }
}

bool DecompressShortPack(Wave w, int64_t bytes) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(w->data);
  // A second buffer is needed because packed samples can take less room than decoded ones, so
  // output written in place could overtake the input.
  short* out = static_cast<short*>(New(w->mem, static_cast<size_t>(w->nSamples > 0 ? w->nSamples : 1) * 2));
  int64_t got = 0, pos = 0;
  bool overflow = false;
  // Each block is a count byte, a width byte and then that many samples packed as one sign bit and
  // width magnitude bits, most significant bit first.
  while (pos + 2 <= bytes) {
    int n = in[pos], width = in[pos + 1];
    pos += 2;
    // A width of 15 already gives magnitudes up to 32767, the most a short can hold.
    if (width >= 16) {
      RaiseError(6254, "GetShortPackBlock: Incorrect number of bits/sample");
      return false;
    }
    int64_t start = pos;
    int64_t bit = 0;  // bit offset from start
    for (int i = 0; i < n; i++) {
      int sign = 0, mag = 0;
      for (int b = 0; b <= width; b++) {
        int64_t byte = start + bit / 8;
        // Bits beyond the loaded data read as 0, so a truncated block never reads outside the
        // buffer.
        int v = byte < bytes ? (in[byte] >> (7 - bit % 8)) & 1 : 0;
        bit++;
        if (b == 0) sign = v;
        else mag = (mag << 1) | v;
      }
      // Sign and magnitude would have two zeros, so a set sign with magnitude 0 stands for -32768.
      // With width 4, the bits 1 0101 decode to -5.
      short s = sign ? (mag == 0 ? static_cast<short>(-32768) : static_cast<short>(-mag)) : static_cast<short>(mag);
      // got goes on counting past the end without storing, so the mismatch with the header count
      // shows up below.
      if (got < w->nSamples) out[got] = s;
      else overflow = true;
      got++;
    }
    // Rounds the block up to whole bytes and then to an even number: 4 samples of width 4 take 20
    // bits, so 3 bytes, stored as 4. The next block header is looked for there.
    int64_t used = (bit + 7) / 8;
    if (used & 1) used++;
    pos = start + used;
  }
  // A wrong count raises the error but still returns true. Missing samples are set to 0, so the
  // buffer is filled to nSamples either way.
  if (got != w->nSamples || overflow) RaiseError(6254, "DecompressShortPack: Incorrect number of decompressed samples");
  for (int64_t i = got; i < w->nSamples; i++) out[i] = 0;
  w->data = out;
  w->nAvail = w->nSamples;
  return true;
}

bool ConvertNISTData(Wave w, HeaderInfo& h, int64_t bytes) {
  switch (h.nist) {
    case kShortPack:
      h.swap = FALSE;
      return DecompressShortPack(w, bytes);
    case kShorten:
      ReportRecoverableError(6201, "ConvertNISTData: NIST Shorten Compression not implemented");
      return false;
    case kMuLawInterleaved: {
      const unsigned char* in = reinterpret_cast<const unsigned char*>(w->data);
      std::string mode = StereoMode();
      // Each left and right pair of bytes yields one sample, and the header's count caps the
      // result.
      int64_t pairs = bytes / 2;
      if (pairs > w->nSamples) pairs = w->nSamples;
      for (int64_t i = 0; i < pairs; i++) {
        // Both bytes must be taken before data[i] is stored, as that short occupies the very bytes
        // 2i and 2i+1.
        unsigned char l = in[2 * i], r = in[2 * i + 1];
        w->data[i] = Mix(MuLawDecode(l), MuLawDecode(r), mode);
      }
      w->nSamples = pairs;
      h.swap = FALSE;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Decodes one mu-law byte. The bits are stored inverted; after inversion they are a sign, a 3-bit
// exponent that picks a segment start from bias, and a 4-bit mantissa scaled by the segment's
// step. 0xFF gives 0, and 0x80 gives 16764 + (15 << 10) = 32124.
short MuLawDecode(unsigned char b) {
  static const int bias[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
  unsigned char t = static_cast<unsigned char>(~b);
  int e = (t >> 4) & 7, m = t & 0x0F;
  int v = bias[e] + (m << (e + 3));
  return static_cast<short>((t & 0x80) ? -v : v);
}

// Decodes one A-law byte. Alternate bits are stored inverted, which the XOR with 0x55 undoes, and
// a set sign bit means positive, the reverse of mu-law. The 8 puts the value in the middle of its
// step, so there is no exact zero: 0xD5 gives 8 and 0x55 gives -8, while 0xAA gives 504 << 6 =
// 32256.
short ALawDecode(unsigned char b) {
  unsigned char a = static_cast<unsigned char>(b ^ 0x55);
  int e = (a >> 4) & 7, m = a & 0x0F;
  int v = (m << 4) + 8;
  if (e != 0) v = (v + 0x100) << (e - 1);
  return static_cast<short>((a & 0x80) ? v : -v);
}

// Resets the module to its defaults before reading the configuration, so calling it again leaves
// no setting from an earlier run. The settings are consulted later at each open, not copied into
// waves.
void InitWaveModule() {
  trace = 0;
  natReadOrder = natWriteOrder = FALSE;
  nParm = GetConfig("HWAVE", TRUE, cParm, MAXGLOBS);
  if (nParm > 0) {
    int i;
    Boolean b;
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
    if (LookupConfigBool(cParm, nParm, "NATURALREADORDER", &b)) natReadOrder = b;
    if (LookupConfigBool(cParm, nParm, "NATURALWRITEORDER", &b)) natWriteOrder = b;
  }
  (void)natWriteOrder;
}

DataFileFormat Str2Format(const char* fmt) {
  // ESIGNAL and WAVE are accepted as longer spellings of the table names. A name that is not
  // recognised becomes ALIEN, which then needs HEADERSIZE in the configuration to open.
  if (std::strcmp(fmt, "ESIGNAL") == 0) return ESIG;
  if (std::strcmp(fmt, "WAVE") == 0) return WAV;
  for (int i = 0; i < ALIEN; i++)
    if (std::strcmp(fmt, kFormatNames[i]) == 0) return static_cast<DataFileFormat>(i);
  return ALIEN;
}

const char* Format2Str(DataFileFormat format) {
  if (format < 0 || format > UNDEFF) {
    RaiseError(6270, "Format2Str: bad format [%d]", static_cast<int>(format));
    return "";
  }
  return kFormatNames[format];
}

// Takes 0 for little-endian data, 1 for big-endian and any other value for host order or unknown.
// A configured BYTEORDER overrides the argument: VAX means little-endian and any other setting
// big-endian.
Boolean WaveByteSwapNeeded(int dataOrder) {
  std::string order;
  if (LookupStr("BYTEORDER", order)) {
    if (order == "VAX") return hostIsLittleEndian ? FALSE : TRUE;
    return hostIsLittleEndian ? TRUE : FALSE;
  }
  if (dataOrder == 1) return hostIsLittleEndian ? TRUE : FALSE;
  if (dataOrder == 0) return hostIsLittleEndian ? FALSE : TRUE;
  return FALSE;
}

Boolean ReadNativeHeader(FILE* f, long* nSamp, long* sampP, short* sampS, short* kind, Boolean* bSwap) {
  int32_t ns, sp;
  short ss, k;
  if (!ReadBytes(f, &ns, 4) || !ReadBytes(f, &sp, 4) || !ReadBytes(f, &ss, 2) || !ReadBytes(f, &k, 2))
    return FALSE;
  // Big-endian unless the natural order is asked for (or the host is big-endian).
  if (natReadOrder || !hostIsLittleEndian)
    *bSwap = WaveByteSwapNeeded(2);
  else
    *bSwap = TRUE;
  if (*bSwap) {
    SwapI(&ns);
    SwapI(&sp);
    SwapS(&ss);
    SwapS(&k);
  }
  // The limits also reject a header read in the wrong byte order: a period of 625 would appear as
  // 1895956480. The caller's other outputs are set only after this check, while bSwap has been
  // written already.
  if (ss < 1 || ss > 5000 || ns < 1 || sp < 1 || sp > 1000000) return FALSE;
  *nSamp = ns;
  *sampP = sp;
  *sampS = ss;
  *kind = k;
  return TRUE;
}

Boolean ReadEsignalHeader(FILE* f, long* nSamp, long* sampP, short* sampS, short* kind,
                          Boolean* bSwap, long* hdrS, Boolean isPipe) {
  char* version = nullptr;
  int arch;
  int64_t preSize, hdrSize, recSize;
  FieldList list = ReadEsignalFieldHeader(&version, &arch, &preSize, &hdrSize, &recSize, f);
  // Freed before the list is tested, since the version string is not used on either path.
  std::free(version);
  if (list == nullptr) {
    RaiseError(6250, "ReadEsignalHeader: cannot read Esignal Header");
    return FALSE;
  }
  Boolean ok = FALSE;
  FieldSpec* pk = FindFieldByName("parmKind", list);
  FieldSpec* rf = FindFieldByName("recordFreq", list);
  // The loop runs once. It lets a failing check break out to the single release of the field list,
  // with ok set only when every step has passed.
  do {
    if (pk != nullptr && pk->type == CHAR && pk->data != nullptr) {
      // The field's data need not end in a null character, so its element count bounds the scan.
      std::string text(static_cast<const char*>(pk->data),
                       strnlen(static_cast<const char*>(pk->data), static_cast<size_t>(FieldElementCount(pk))));
      *kind = static_cast<short>(Str2ParmKind(text.c_str()));
    } else {
      // Without a parmKind item the file is accepted only if its records hold exactly one required
      // field of a single element, which is the shape of a plain sampled signal.
      FieldList rec = RecordFieldOrder(list);
      int n = 0;
      while (rec != nullptr && rec[n] != nullptr) n++;
      bool good = false;
      if (n == 0) {
        RaiseError(6252, "ReadEsignalHeader: no record fields defined in Esignal file");
      } else if (n > 1) {
        RaiseError(6252, "ReadEsignalHeader: extraneous field or missing item parmKind in Esignal file");
      } else if (rec[0]->occurrence == OPTIONAL) {
        RaiseError(6251, "ReadEsignalHeader: field %s in Esignal file is OPTIONAL; should be REQUIRED",
                   rec[0]->fullname);
      } else if (FieldElementCount(rec[0]) != 1) {
        RaiseError(6251, "ReadEsignalHeader: field %s in Esignal file has length %ld; 1 expected",
                   rec[0]->fullname, FieldElementCount(rec[0]));
      } else {
        good = true;
      }
      std::free(rec);
      if (!good) break;
      *kind = 0;
    }
    if (rf == nullptr || rf->type != DOUBLE || rf->data == nullptr) {
      RaiseError(6252, "ReadEsignalHeader: item recordFreq missing from Esignal file");
      break;
    }
    // A frequency of 16000 gives a period of 625. Zero or less gives 0, which leaves the period to
    // the caller of OpenWaveInput.
    double freq = *static_cast<double*>(rf->data);
    *sampP = freq > 0 ? static_cast<long>(1.0E7 / freq) : 0;
    *sampS = static_cast<short>(recSize);
    *hdrS = static_cast<long>(hdrSize);
    if (isPipe) {
      *nSamp = kInfiniteBytes;
    } else {
      long cur = std::ftell(f);
      if (cur < 0) { RaiseError(6320, "NumberBytes: Cannot read data file current position"); break; }
      if (std::fseek(f, 0, SEEK_END) != 0) { RaiseError(6320, "NumberBytes: Cannot seek to end of data file"); break; }
      long end = std::ftell(f);
      if (end < 0) { RaiseError(6320, "NumberBytes: Cannot read data file end position"); break; }
      if (std::fseek(f, cur, SEEK_SET) != 0) { RaiseError(6320, "NumberBytes: Cannot return to current position"); break; }
      *nSamp = recSize > 0 ? static_cast<long>((end - hdrSize) / recSize) : 0;
      // the data start at the header size
      if (std::fseek(f, static_cast<long>(hdrSize), SEEK_SET) != 0) { RaiseError(6320, "NumberBytes: Cannot return to current position"); break; }
    }
    // The architecture in the header alone decides the swap here, and BYTEORDER is not consulted.
    // EDR data is big-endian.
    if (arch == ESIG_NATIVE) {
      *bSwap = FALSE;
    } else if (arch == ESIG_EDR1 || arch == ESIG_EDR2) {
      *bSwap = hostIsLittleEndian ? TRUE : FALSE;
    } else if (arch == ESIG_ASCII) {
      RaiseError(6251, "ReadEsignalHeader: Esignal ASCII format not supported");
      break;
    } else {
      RaiseError(6251, "ReadEsignalHeader: unrecognized architecture type in Esignal file");
      break;
    }
    ok = TRUE;
  } while (false);
  FreeFieldList(list);
  return ok;
}

Wave CreateWave(MemoryHeap* x, DataFileFormat fmt) {
  if (x->kind != MSTAK) RaiseError(6216, "CreateWave: memory must be an MSTAK");
  Wave w = static_cast<Wave>(New(x, sizeof(WaveRec)));
  // New returns raw storage, so the record is constructed in place to run its member initialisers.
  new (w) WaveRec();
  w->mem = x;
  // UNDEFF leaves the choice to the SOURCEFORMAT setting, and NATIVE is used when that is absent.
  if (fmt == UNDEFF) {
    std::string src;
    fmt = LookupStr("SOURCEFORMAT", src) ? Str2Format(src.c_str()) : NATIVE;
  }
  w->fmt = fmt;
  return w;
}

// Keeps the later casts of frame size and rate to int within range. The period is tested first so
// that the divisions never see 0, and a NaN in any argument fails the comparisons. For a period of
// 625 and a window of 250000 the frame is 400 samples.
Boolean FramingInRange(double winDur, double frPeriod, double sampPeriod) {
  constexpr double kMaxFrameSamples = 1e7;
  auto fits = [&](double d) { return d >= 0.0 && d / sampPeriod <= kMaxFrameSamples; };
  return sampPeriod > 0.0 && fits(winDur) && fits(frPeriod) ? TRUE : FALSE;
}

Wave OpenWaveInput(MemoryHeap* x, const char* fname, DataFileFormat fmt, double winDur,
                   double frPeriod, double* sampPeriod) {
  Wave w = CreateWave(x, fmt);
  char buf[MAXFNAMELEN];
  long st = -1, en = -1;
  const char* fn = fname;
  // The name may carry a sample range and an alias for the real file. st stays -1 when no range
  // was given, and later code tests that.
  if (GetFileNameExt(fname, buf, &st, &en)) fn = buf;
  FILE* f = FOpen(fn, WaveFilter, &w->isPipe);
  if (f == nullptr) {
    RaiseError(6210, "OpenWaveInput: Cannot open waveform file %s", fn);
    Dispose(x, w);
    return nullptr;
  }
  // Reaching the start of a segment needs a seek, which a pipe does not allow.
  if (st >= 0 && w->isPipe) {
    RaiseError(6210, "OpenWaveInput: cannot segment piped input");
    FClose(f, w->isPipe);
    Dispose(x, w);
    return nullptr;
  }
  // The file is closed before w is disposed of, because isPipe is read from w. A code of 0 means
  // that the error has already been raised.
  auto fail = [&](int code, const char* msg) -> Wave {
    FClose(f, w->isPipe);
    if (code != 0) ReportRecoverableError(code, msg, Format2Str(w->fmt));
    Dispose(x, w);
    return nullptr;
  };
  HeaderInfo h;
  int64_t bytes = -1;
  switch (w->fmt) {
    case NOHEAD: bytes = GetNOHEADHeaderInfo(f, w->isPipe, h, "MakeHeaderInfo"); break;
    case NATIVE: bytes = GetNATIVEHeaderInfo(f, h); break;
    case TIMIT: bytes = GetTIMITorOGIHeaderInfo(f, h, false); break;
    case OGI: bytes = GetTIMITorOGIHeaderInfo(f, h, true); break;
    case NIST: bytes = GetNISTHeaderInfo(f, w->isPipe, h); break;
    case SCRIBE: bytes = GetNOHEADHeaderInfo(f, w->isPipe, h, "GetSCRIBEHeaderInfo"); break;
    case AIFF: bytes = GetAIFFHeaderInfo(f, w->isPipe, h); break;
    case SDES1: bytes = GetSDES1HeaderInfo(f, h); break;
    case SUNAU8: bytes = GetSUNAU8HeaderInfo(f, h); break;
    case ESIG: bytes = GetESIGHeaderInfo(f, w->isPipe, h); break;
    case WAV: bytes = GetWAVHeaderInfo(f, h); break;
    case ALIEN: {
      int hs;
      // The header's content is unknown, so its length must be configured. Those bytes are then
      // read past without being interpreted.
      if (!LookupInt("HEADERSIZE", &hs)) {
        ReportRecoverableError(6230, "GetALIENHeaderInfo: HEADERSIZE not set in config");
        bytes = -1;
        break;
      }
      if (w->isPipe) {
        bytes = GetNOHEADHeaderInfo(f, w->isPipe, h, "MakeHeaderInfo");
      } else {
        int64_t fb = FileBytes(f, w->isPipe, hs);
        h.nSamples = fb < 0 ? 0 : fb / 2;
        h.swap = WaveByteSwapNeeded(2);
        bytes = fb < 0 ? -1 : h.nSamples * 2;
      }
      h.hdrSize = hs;
      if (bytes >= 0 && !ConsumeHeader(f, 0, hs)) bytes = -1;
      break;
    }
    // Reached by formats that have a name but no reader, such as HAUDIO and ESPS.
    default:
      return fail(6270, "OpenWaveInput: Unknown format %s");
  }
  w->nSamples = h.nSamples;
  w->hdrSize = h.hdrSize;
  w->sampPeriod = h.sampPeriod;
  int bytesPerSample = w->fmt == SUNAU8 ? 1 : 2;
  // The range is zero-based and includes both ends, and a negative end means the last sample. For
  // 16-bit data, 100 to 299 is 200 samples: 200 bytes are skipped and 400 loaded. An end more than
  // one before the start makes bytes negative and fails at the next check.
  if (bytes >= 0 && st >= 0) {
    if (en < 0) en = static_cast<long>(w->nSamples - 1);
    if (en >= w->nSamples) {
      RaiseError(6210, "OpenWaveInput: EXF segment bigger than file");
      return fail(0, "");
    }
    w->nSamples = en - st + 1;
    if (std::fseek(f, static_cast<long>(st) * bytesPerSample, SEEK_CUR) != 0) {
      RaiseError(6210, "OpenWaveInput: EXF segment bigger than file");
      return fail(0, "");
    }
    bytes = w->nSamples * bytesPerSample;
  }
  if (bytes < 0) {
    FClose(f, w->isPipe);
    ReportRecoverableError(6213, "OpenWaveInput: Get[format]HeaderInfo failed");
    Dispose(x, w);
    return nullptr;
  }
  // A positive period from the caller wins over the header's. The one finally used is passed back
  // through the same pointer, so the caller's variable changes when it came in as 0.
  if (*sampPeriod > 0.0) w->sampPeriod = *sampPeriod;
  *sampPeriod = w->sampPeriod;
  if (w->sampPeriod <= 0.0) {
    FClose(f, w->isPipe);
    ReportRecoverableError(6230, "OpenWaveInput: cannot determine sample period for %s", fn);
    Dispose(x, w);
    return nullptr;
  }
  if (!FramingInRange(winDur, frPeriod, w->sampPeriod)) {
    FClose(f, w->isPipe);
    ReportRecoverableError(6230, "OpenWaveInput: window %g or frame period %g out of range for %s", winDur, frPeriod,
                           fn);
    Dispose(x, w);
    return nullptr;
  }
  w->frSize = static_cast<int>(winDur / w->sampPeriod);
  w->frRate = static_cast<int>(frPeriod / w->sampPeriod);
  // Load
  if (bytes == kInfiniteBytes) {
    // Reached when a pipe's data size could not be determined, as with compressed NIST data, and
    // also when a header itself states this size.
    FClose(f, w->isPipe);
    ReportRecoverableError(6221, "LoadData: File size appears to be infinite");
    ReportRecoverableError(6213, "OpenWaveInput: LoadData failed");
    Dispose(x, w);
    return nullptr;
  }
  if (!w->isPipe) {
    // A header that claims more data than the file holds fails as a short
    // read before anything is allocated for it.
    int64_t rem = RemainingBytes(f);
    if (rem >= 0 && bytes > rem) {
      FClose(f, w->isPipe);
      ReportRecoverableError(6253, "LoadData: Cannot read data into memory");
      ReportRecoverableError(6213, "OpenWaveInput: LoadData failed");
      Dispose(x, w);
      return nullptr;
    }
  }
  // The larger of the two sizes is needed: 1000 one-byte samples load as 1000 bytes but widen in
  // place to 2000, while compressed data may need more room than its sample count suggests.
  int64_t alloc = 2 * w->nSamples > bytes ? 2 * w->nSamples : bytes;
  w->data = static_cast<short*>(New(x, static_cast<size_t>(alloc)));
  w->nAvail = alloc / 2;
  size_t got = bytes > 0 ? std::fread(w->data, 1, static_cast<size_t>(bytes), f) : 0;
  if (static_cast<int64_t>(got) != bytes) {
    // A short read is an error for a file. On a pipe it simply ends the recording at the bytes
    // that arrived.
    if (!w->isPipe) {
      FClose(f, w->isPipe);
      ReportRecoverableError(6253, "LoadData: Cannot read data into memory");
      ReportRecoverableError(6213, "OpenWaveInput: LoadData failed");
      Dispose(x, w);
      return nullptr;
    }
    w->nSamples = static_cast<int64_t>(got) / 2;
    bytes = static_cast<int64_t>(got);
  }
  if (h.conv != kNoConv) {
    bool ok = true;
    switch (h.conv) {
      case kWavConv: ConvertWAVData(w, h); break;
      case kSunConv:
        ExpandBytes(w->data, w->nSamples, MuLawDecode);
        h.swap = FALSE;
        break;
      case kNistConv: ok = ConvertNISTData(w, h, bytes); break;
      default: ok = false;
    }
    if (!ok) return fail(6270, "OpenWaveInput: No Convertor for format %s");
  }
  // Runs after the conversions, which clear the flag when they leave host-order values. Swapping
  // those again would corrupt them.
  if (h.swap)
    for (int64_t i = 0; i < w->nSamples; i++) SwapS(&w->data[i]);
  FClose(f, w->isPipe);
  if (trace & 2) {
    printf("HWave: Input Wave Opened from %s\n", fn);
    PrintWaveInfo(w);
  }
  return w;
}

// The file was already closed when OpenWaveInput returned, so only memory is released. The samples
// come from the same MSTAK heap and were allocated after the record, so they are not disposed of
// separately.
void CloseWaveInput(Wave w) { Dispose(w->mem, w); }

// Fills buf with nFrames frames laid end to end, so it must hold nFrames * frSize floats. The
// position advances by frRate per frame, so consecutive frames overlap when frRate is less than
// frSize.
void GetWave(Wave w, int nFrames, float* buf) {
  for (int k = 0; k < nFrames; k++) {
    const int64_t start = w->frIdx;
    // Raising the error does not stop the copy: the frame is still delivered, padded with zeros.
    // Asking NumWaveFrames first avoids this.
    if (start + w->frSize > w->nSamples) RaiseError(6271, "GetWave: attempt to read past end of buffer");
    // Copy what lies inside the samples and pad the rest of the frame with 0.
    for (int i = 0; i < w->frSize; i++) {
      int64_t j = start + i;
      buf[i] = (j >= 0 && j < w->nSamples) ? static_cast<float>(w->data[j]) : 0.0f;
    }
    buf += w->frSize;
    w->frIdx += w->frRate;
  }
}

// Counts the complete frames left from the current position. 16000 samples with a frame of 400 and
// a step of 160 give 15600 / 160 = 97, plus 1, so 98. A step of 0 would divide by zero and returns
// 0 frames instead.
int NumWaveFrames(Wave w) {
  if (w->frIdx + w->frSize > w->nSamples || w->frRate <= 0) return 0;
  return static_cast<int>((w->nSamples - w->frSize - w->frIdx) / w->frRate + 1);
}

int WaveFrameSize(Wave w) { return w->frSize; }

// Returns the wave's own buffer, not a copy, so the pointer must not be used after CloseWaveInput.
// It gives all the samples, whatever GetWave has already taken.
short* GetWaveData(Wave w, int64_t* nSamples) {
  *nSamples = w->nSamples;
  return w->data;
}

void PrintWaveInfo(Wave w) {
  printf(" src format: %s\n", Format2Str(w->fmt));
  printf(" sampPeriod: %f\n", w->sampPeriod);
  printf(" hdrSize   : %d\n", w->hdrSize);
  printf(" nSamples  : %ld\n", static_cast<long>(w->nSamples));
  printf(" nAvail    : %ld\n", static_cast<long>(w->nAvail));
  printf(" frSize    : %d\n", w->frSize);
  printf(" frRate    : %d\n", w->frRate);
  printf(" frIdx     : %d\n", w->frIdx);
}
