// The Esignal header reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hmm/ESignal.h"
#include "test_hparm_support.h"

using namespace frontend;

namespace {

// A FILE over the given bytes; the reader's allocation lines are swallowed.
struct MemFile {
  // The stream reads the member's own copy of the bytes, so it stays valid after the caller's
  // string is gone; data is destroyed only after the destructor body has closed f.
  explicit MemFile(const std::string& s) : data(s) { f = fmemopen(data.data(), data.size(), "rb"); }
  ~MemFile() { std::fclose(f); }
  std::string data;
  FILE* f;
};

// Right-aligns v in 7 columns, 8 bytes with the line end. v may have at most 7 characters: beyond
// that 7 - size wraps round as an unsigned number and the string constructor throws.
std::string Line(const std::string& v) { return std::string(7 - v.size(), ' ') + v + "\n"; }

// Six lines of 8 bytes make the 48 that the fourth line states. The 100 does not match the short
// field lists appended in these tests, and the reader is expected to accept them all the same.
std::string Preamble(const std::string& arch) {
  return Line("Esignal") + Line("0.0B") + Line(arch) + Line("48") + Line("100") + Line("2");
}

// version starts as null so that free() does nothing if the reader stops before setting it. The
// returned list outlives the stream and belongs to the caller, who releases it with FreeFieldList.
FieldList ReadHeader(const std::string& text, int* arch) {
  MemFile m(text);
  char* version = nullptr;
  int64_t pre, hdr, rec;
  testing::internal::CaptureStdout();
  FieldList l = ReadEsignalFieldHeader(&version, arch, &pre, &hdr, &rec, m.f);
  std::string out = testing::internal::GetCapturedStdout();
  std::free(version);
  return l;
}

// Built from iterators, so zero bytes are kept instead of ending the string.
std::string Edr(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(Esignal, PreambleLines) {
  int arch;
  EXPECT_EQ(ReadHeader("Esignal\n", &arch), nullptr);
  EXPECT_EQ(ReadHeader("Esignal", &arch), nullptr);            // 7 characters, no line end
  EXPECT_EQ(ReadHeader(" Esignal\n", &arch), nullptr);         // 9 characters
  // Three blanks and EDR1 give "EDR1"; a count of 0 is an empty list.
  FieldList l = ReadHeader(Preamble("EDR1") + Edr({0, 0, 0, 0}), &arch);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(arch, ESIG_EDR1);
  EXPECT_EQ(l[0], nullptr);
  FreeFieldList(l);
  EXPECT_EQ(ReadHeader(Preamble("VAX") + Edr({0, 0, 0, 0}), &arch), nullptr);
  // The architecture is set even though the call returns no list.
  EXPECT_EQ(arch, ESIG_UNKNOWN);
}

TEST(Esignal, EdrNumbers) {
  // One GLOBAL LONG field "n" with value FF FF FF FE in EDR1, and the same
  // as an 8-byte long in EDR2.
  auto field = [](bool edr2, std::vector<uint8_t> value, int type) {
    std::vector<uint8_t> b;
    // High byte first, in 4 bytes for EDR1 and 8 for EDR2; the counts and lengths widen along with
    // the LONG values.
    auto lng = [&](int64_t v) {
      for (int i = edr2 ? 7 : 3; i >= 0; i--) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    lng(1);
    lng(1);
    b.push_back('n');
    b.insert(b.end(), {0, static_cast<uint8_t>(type), 0, 0});
    lng(0);
    // 3F F0 and six zeros is the double 1.0, the scale; the other eight bytes are 0.0.
    b.insert(b.end(), {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    lng(0);
    // Occurrence 1 is GLOBAL, which is why the value follows inside the header.
    b.insert(b.end(), {0, 1});
    b.insert(b.end(), value.begin(), value.end());
    lng(0);
    return Edr(b);
  };
  int arch;
  FieldList l = ReadHeader(Preamble("EDR1") + field(false, {0xFF, 0xFF, 0xFF, 0xFE}, LONG), &arch);
  ASSERT_NE(l, nullptr);
  // The four bytes are sign-extended to 64 bits; zero-extended they would give 4294967294.
  EXPECT_EQ(*static_cast<int64_t*>(l[0]->data), -2);
  EXPECT_DOUBLE_EQ(l[0]->scale, 1.0);
  // The units' length of 0 is the empty text in EDR.
  ASSERT_NE(l[0]->units, nullptr);
  EXPECT_STREQ(l[0]->units, "");
  FreeFieldList(l);
  l = ReadHeader(Preamble("EDR2") + field(true, {0, 0, 0, 1, 0, 0, 0, 0}, LONG), &arch);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(*static_cast<int64_t*>(l[0]->data), 4294967296LL);
  FreeFieldList(l);
  l = ReadHeader(Preamble("EDR1") + field(false, {0x7F, 0x80, 0, 0}, FLOAT), &arch);
  ASSERT_NE(l, nullptr);
  // 7F 80 00 00 is infinity in IEEE single precision; the reader is expected to give the largest
  // finite float for it.
  EXPECT_EQ(*static_cast<float*>(l[0]->data), FLT_MAX);
  FreeFieldList(l);
  l = ReadHeader(Preamble("EDR1") + field(false, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, DOUBLE), &arch);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(*static_cast<double*>(l[0]->data), 1.0);
  FreeFieldList(l);
  // A truncated value fails and frees what was read.
  EXPECT_EQ(ReadHeader(Preamble("EDR1") + field(false, {0x3F, 0xF0}, DOUBLE), &arch), nullptr);
}

TEST(Esignal, AsciiFieldsAndLookups) {
  int arch;
  std::string text = Preamble("ASCII") +
                     "a: SHORT 2 {units: \"Hz\"; scale: 2} <g> 1 [two] -2\n"
                     "a.b: CHAR 5 <g> \"ab\" \"c\\1234\"\n"
                     "c: FLOAT <r>\n"
                     "\x01 data";
  FieldList l = ReadHeader(text, &arch);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(arch, ESIG_ASCII);
  ASSERT_NE(l[0], nullptr);
  ASSERT_NE(l[1], nullptr);
  // a.b hangs below a, and the byte 1 ends the fields, so the top level holds just a and c.
  EXPECT_EQ(l[2], nullptr);
  EXPECT_STREQ(l[0]->name, "a");
  EXPECT_STREQ(l[0]->units, "Hz");
  EXPECT_DOUBLE_EQ(l[0]->scale, 2.0);
  // [two] is passed over as a remark, which makes -2 the second value.
  EXPECT_EQ(static_cast<short*>(l[0]->data)[1], -2);
  FieldSpec* b = FindFieldByName("a.b", l);
  ASSERT_NE(b, nullptr);
  // Two adjacent strings make one value; \123 takes three digits and the 4 stays.
  EXPECT_EQ(std::string(static_cast<char*>(b->data), 5), "abcS4");
  EXPECT_EQ(FindFieldByName("a.z", l), nullptr);
  EXPECT_STREQ(l[1]->name, "c");
  EXPECT_EQ(l[1]->occurrence, REQUIRED);
  FreeFieldList(l);
}

TEST(Esignal, RecordFieldOrderSkipsGlobalsButNotTheirSubfields) {
  FieldSpec* x = NewFieldSpec(NO_TYPE, 0);
  FieldSpec* y = NewFieldSpec(SHORT, 0);
  testing::internal::CaptureStdout();
  x->name = strdup("x");
  x->occurrence = GLOBAL;
  y->name = strdup("y");
  AddSubfield(x, y);
  FieldList l = nullptr;
  AddField(&l, x);
  FieldList rec = RecordFieldOrder(l);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec[0], nullptr);
  EXPECT_STREQ(rec[0]->fullname, "x.y");
  EXPECT_EQ(rec[1], nullptr);
  // A typed field of rank 0 counts as one element, a NO_TYPE field as none.
  EXPECT_EQ(FieldElementCount(y), 1);
  EXPECT_EQ(FieldElementCount(x), 0);
  // rec is an array of its own, but its specs still belong to l, so a plain free() comes first and
  // FreeFieldList releases the specs once.
  std::free(rec);
  FreeFieldList(l);
}

TEST(Esignal, EveryAllocationIsTraced) {
  testing::internal::CaptureStdout();
  FieldSpec* f = NewFieldSpec(SHORT, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_EQ(out.rfind("NewFieldSpec malloc:", 0), 0u);
  FreeFieldSpec(f);
  EXPECT_EQ(NewFieldSpec(19, 0), nullptr);
  EXPECT_EQ(NewFieldSpec(SHORT, -1), nullptr);
}
