// Shell file layer: sources, strings, number arrays and byte order, filters,
// file names and name matching.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "hmm/HShell.h"
#include "test_hshell_util.h"

namespace {

// Fixture that keeps one open source at a time in src, on top of the fresh toolkit state and
// temporary folder of ToolkitTest. A test that needs a second file must release the first one
// itself, since Open initialises src again without closing it. TearDown picks up whatever is still
// open by looking at src.f, so tests that end with their own ReleaseSource rely on that call
// clearing the field.
class Source : public ToolkitTest {
 protected:
  // Opens a source over a file holding the given bytes.
  InputSource &Open(const std::string &content) {
    // The counter gives each call its own file (src1, src2 and so on), so a later Open does not
    // overwrite an earlier file.
    std::string f = dir.Write("src" + std::to_string(++files_), content);
    // The helper returns a value, which rules out ASSERT_EQ: a failed open is recorded, but the
    // test carries on.
    EXPECT_EQ(InitSource(f.c_str(), &src, HNOFILTER), SUCCESS);
    return src;
  }
  void TearDown() override {
    // The source goes before the base class resets the shell state. The folder holding its file is
    // removed later still, when the fixture is destroyed.
    if (src.f) ReleaseSource(&src);
    ToolkitTest::TearDown();
  }
  InputSource src;
  int files_ = 0;
};

}  // namespace

TEST_F(Source, ReadStringCases) {
  char buf[MAXSTRLEN];
  Open("abc def");
  ASSERT_TRUE(ReadString(&src, buf));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(src.wasQuoted);
  EXPECT_EQ(NextSourceChar(&src), ' ');  // the blank was pushed back
  ReleaseSource(&src);

  // A doubled quote is no escape: the second ' closes the string, so the token is "it" and the
  // rest stays unread.
  Open("\"a b\" 'it''s'");
  ASSERT_TRUE(ReadString(&src, buf));
  EXPECT_STREQ(buf, "a b");
  EXPECT_TRUE(src.wasQuoted);
  ASSERT_TRUE(ReadString(&src, buf));
  EXPECT_STREQ(buf, "it");
  ReleaseSource(&src);

  // Octal 101 is 65, the letter A. An escaped blank does not end the word, and two backslashes in
  // the file yield one.
  Open("\\101 x\\ y \\\\");
  ASSERT_TRUE(ReadString(&src, buf));
  EXPECT_STREQ(buf, "A");
  ASSERT_TRUE(ReadString(&src, buf));
  EXPECT_STREQ(buf, "x y");
  ASSERT_TRUE(ReadString(&src, buf));
  EXPECT_STREQ(buf, "\\");
  EXPECT_FALSE(ReadString(&src, buf));  // end of file
  ReleaseSource(&src);

  // An octal escape needs three digits: the first text breaks off at x and the last at the end of
  // file. The middle one ends right after its backslash.
  for (const char *bad : {"\\1x", "ab\\", "\\12"}) {
    SCOPED_TRACE(bad);
    Open(bad);
    Console c = Capture([&] { EXPECT_FALSE(ReadString(&src, buf)); });
    EXPECT_EQ(c.err, "");  // no message for a broken escape
    ReleaseSource(&src);
  }
}

TEST_F(Source, StringLengthLimits) {
  char buf[MAXSTRLEN];
  // 255 characters and the terminator just fill the buffer, so the word of 256 is the first that
  // is too long.
  Open(std::string(255, 'a') + " " + std::string(256, 'b') + " \"" + std::string(300, 'c') + "\"");
  ASSERT_TRUE(ReadString(&src, buf));
  EXPECT_EQ(std::strlen(buf), 255u);
  Console c = Capture([&] { EXPECT_FALSE(ReadString(&src, buf)); });
  // Shell was not called in this test, hence the placeholder for the program name.
  EXPECT_EQ(c.err, "  ERROR [+5013]  ReadString: String too long\n FATAL ERROR - Terminating program <Uninitialised>\n");
  EXPECT_EQ(toolkitErrorFlag, 1);
  ReleaseSource(&src);

  char small[8];
  Open("1234567 12345678");
  // The length counts the terminator: seven characters fit into eight bytes, eight do not.
  ASSERT_TRUE(ReadStringWithLen(&src, small, sizeof small));
  EXPECT_STREQ(small, "1234567");
  c = Capture([&] { EXPECT_FALSE(ReadStringWithLen(&src, small, sizeof small)); });
  EXPECT_NE(c.err.find("ReadStringWithLen: String too long"), std::string::npos);
}

TEST_F(Source, UnterminatedQuoteIsReportedOnce) {
  char buf[MAXSTRLEN];
  Open("\"never closed");
  Console c = Capture([&] { EXPECT_FALSE(ReadString(&src, buf)); });
  // The whole output is compared, so a second report of the same error would fail here.
  EXPECT_EQ(c.err, "  ERROR [+5013]  ReadString: File end within quoted string\n FATAL ERROR - Terminating program <Uninitialised>\n");
}

TEST_F(Source, PushBackReadsNewestFirst) {
  Open("xyz");
  EXPECT_EQ(NextSourceChar(&src), 'x');
  // Pushed-back characters form a stack in front of the file: b comes out before a, and only then
  // does reading go on with y.
  PushBackSourceChar('a', &src);
  PushBackSourceChar('b', &src);
  EXPECT_EQ(NextSourceChar(&src), 'b');
  EXPECT_EQ(NextSourceChar(&src), 'a');
  EXPECT_EQ(NextSourceChar(&src), 'y');
}

TEST_F(Source, PositionDescription) {
  Open("x\nyz");
  // The four reads take x, the newline, y and z. The column counts from 1 on the new line and
  // names the place after the last character read, hence 3.
  for (int i = 0; i < 4; ++i) NextSourceChar(&src);
  EXPECT_EQ(DescribeSourcePosition(&src), "line 2/col 3/char 4 in " + src.name);
  char small[12];
  DescribeSourcePosition(&src, small, sizeof small);
  // Twelve bytes hold eleven characters and the terminator; a longer description is cut, not
  // refused.
  EXPECT_STREQ(small, "line 2/col ");

  FILE *f = std::fopen(dir.Write("att", "abc").c_str(), "rb");
  InputSource att;
  // A wrapped file has no name, line or column to report. The test opened it and closes it itself,
  // without ReleaseSource.
  WrapFileAsSource(f, &att);
  NextSourceChar(&att);
  NextSourceChar(&att);
  EXPECT_EQ(DescribeSourcePosition(&att), "char 2 in attachment");
  std::fclose(f);
}

TEST_F(Source, SkippingWhiteSpaceLinesAndComments) {
  Open("  \n  a # note\n # more\n b\nc");
  SkipSourceWhiteSpace(&src);
  EXPECT_TRUE(src.wasNewline);
  EXPECT_EQ(NextSourceChar(&src), 'a');
  // One call passes the rest of the line, the comment line below it and the blank before b.
  SkipComments(&src);
  EXPECT_EQ(NextSourceChar(&src), 'b');
  SkipSourceWhiteSpace(&src);
  EXPECT_EQ(NextSourceChar(&src), 'c');
  SkipSourceWhiteSpace(&src);  // no white space: flag untouched
  EXPECT_TRUE(src.wasNewline);
  EXPECT_FALSE(SkipLine(&src));
}

TEST_F(Source, ByteOrderFollowsNaturalReadOrder) {
  ASSERT_EQ(Shell({"p"}), SUCCESS);
  // The expected values below hold only on a little-endian host, where big-endian data needs
  // swapping.
  ASSERT_TRUE(hostIsLittleEndian);
  short s = 0;
  Open(std::string("\x01\x02", 2));
  // Binary data is big-endian by default: bytes 01 02 give 1 * 256 + 2 = 258.
  ASSERT_TRUE(ReadShortArray(&src, &s, 1, TRUE));
  EXPECT_EQ(s, 258);
  ReleaseSource(&src);

  std::string cfg = dir.Write("c", "NATURALREADORDER = T\n");
  ASSERT_EQ(Shell({"p", "-C", cfg.c_str()}), SUCCESS);
  Open(std::string("\x01\x02\x00\x00\x00\x05", 6));
  // With the setting on, the same two bytes are taken in host order: 2 * 256 + 1 = 513.
  ASSERT_TRUE(ReadShortArray(&src, &s, 1, TRUE));
  EXPECT_EQ(s, 513);
  int i = 0;
  // The explicit flag wins over the configuration: 00 00 00 05 is still swapped and gives 5.
  ASSERT_TRUE(ReadIntBlock(&src, &i, 1, TRUE, TRUE));  // a swap flag of the caller's own
  EXPECT_EQ(i, 5);
  // Binary reads count towards the position too: two bytes for the short and four for the int.
  EXPECT_EQ(src.chcount, 6);
  EXPECT_FALSE(ReadShortArray(&src, &s, 1, TRUE));  // short read
}

TEST_F(Source, BinaryWritesKeepTheCallersBuffer) {
  ASSERT_EQ(Shell({"p"}), SUCCESS);
  std::string f = dir.File("out");
  FILE *fp = std::fopen(f.c_str(), "wb");
  int vals[2] = {1, 0x01020304};
  float fl = 1.0f;
  short sh = 258;
  // The bytes go out swapped, but the caller's array must hold its old values afterwards: a 1 left
  // swapped would read as 16777216.
  WriteInt(fp, vals, 2, TRUE);
  WriteFloat(fp, &fl, 1, TRUE);
  WriteShort(fp, &sh, 1, TRUE);
  std::fclose(fp);
  EXPECT_EQ(vals[0], 1);
  EXPECT_EQ(vals[1], 0x01020304);
  // The length 14 (4 + 4 + 4 + 2) is given because the expected bytes contain zeros, which would
  // otherwise end the string.
  EXPECT_EQ(TempDir::Read(f), std::string("\0\0\0\1\1\2\3\4\x3f\x80\0\0\1\2", 14));

  Open(TempDir::Read(f));
  int back[2];
  float fb;
  short sb;
  ASSERT_TRUE(ReadIntArray(&src, back, 2, TRUE));
  ASSERT_TRUE(ReadFloatArray(&src, &fb, 1, TRUE));
  ASSERT_TRUE(ReadShortArray(&src, &sb, 1, TRUE));
  EXPECT_EQ(back[1], 0x01020304);
  EXPECT_EQ(fb, 1.0f);
  EXPECT_EQ(sb, 258);
}

TEST_F(Source, TextNumbers) {
  std::string f = dir.File("t");
  FILE *fp = std::fopen(f.c_str(), "w");
  int iv[3] = {1, -2, 30};
  float fv[2] = {0.5f, -1.25e-3f};
  WriteInt(fp, iv, 3, FALSE);
  WriteFloat(fp, fv, 2, FALSE);
  std::fclose(fp);
  // Each number is written with a blank in front, so consecutive arrays can follow each other
  // without a separator.
  EXPECT_EQ(TempDir::Read(f), " 1 -2 30 5.000000e-01 -1.250000e-03");

  Open(" 1 -2 30 5.000000e-01 -1.250000e-03<END>");
  int ib[3];
  float fb[2];
  ASSERT_TRUE(ReadIntArray(&src, ib, 3, FALSE));
  ASSERT_TRUE(ReadFloatArray(&src, fb, 2, FALSE));
  EXPECT_EQ(ib[2], 30);
  EXPECT_FLOAT_EQ(fb[1], -1.25e-3f);
  EXPECT_EQ(NextSourceChar(&src), '<');  // the reader stops at the next token
  ReleaseSource(&src);

  // The cases are a word that is no number, a file ending too early with and without a trailing
  // blank, and a fraction, which is not accepted as an integer.
  for (const char *bad : {"1 2 x", "1 2", "1 2 3.5", "1 2 " /* end */}) {
    SCOPED_TRACE(bad);
    Open(bad);
    EXPECT_FALSE(ReadIntArray(&src, ib, 3, FALSE));
    ReleaseSource(&src);
  }
  // A number is read whatever its length: padding digits change nothing.
  Open(std::string(600, '0') + "42 1." + std::string(600, '0') + " 2.5");
  // These numbers are longer than the 255 characters ReadString accepts, so a reader that put them
  // through the same buffer would fail here.
  ASSERT_TRUE(ReadIntArray(&src, ib, 1, FALSE));
  EXPECT_EQ(ib[0], 42);
  ASSERT_TRUE(ReadFloatArray(&src, fb, 2, FALSE));
  EXPECT_EQ(fb[0], 1.0f);
  EXPECT_EQ(fb[1], 2.5f);
}

TEST_F(Source, BinaryGarbageNeverOverruns) {
  Open(Garbage(8192, 99));
  char buf[MAXSTRLEN];
  int reads = 0;
  Console c = Capture([&] {
    while (reads < 10000) {
      // ReadString may fail in the middle of the data, on a broken escape for example, so a
      // failure alone does not end the loop. NextSourceChar then takes one character, which keeps
      // the loop moving towards the end of file.
      if (!ReadString(&src, buf) && NextSourceChar(&src) == EOF) break;
      ++reads;
    }
  });
  // Staying under the limit shows that the loop ended at the end of file.
  EXPECT_LT(reads, 10000);
  EXPECT_LE(std::strlen(buf), 255u);
}

TEST_F(Source, MissingFileIsReportedRecoverably) {
  InputSource s;
  Console c = Capture([&] { EXPECT_EQ(InitSource(dir.File("none").c_str(), &s, HLABELFILTER), FAIL); });
  // Unlike the string errors above, this one has no fatal line and leaves the error flag clear, so
  // the caller can go on.
  EXPECT_EQ(c.err, "  ERROR [+5010]  InitSource: Cannot open source file " + dir.File("none") + "\n");
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(Source, ParseQuotedTokens) {
  std::string out;
  const char *text = "  abc def";
  const char *p = ParseQuotedToken(text, out);
  EXPECT_EQ(out, "abc");
  // The result points just past the token, here two blanks and three letters on. For a quoted
  // token it lies behind the closing quote, even if text follows directly.
  EXPECT_EQ(p, text + 5);
  text = "'a b'x";
  p = ParseQuotedToken(text, out);
  EXPECT_EQ(out, "a b");
  EXPECT_EQ(p, text + 5);
  EXPECT_EQ(ParseQuotedToken("   ", out), nullptr);
  EXPECT_EQ(ParseQuotedToken("\"open", out), nullptr);
  // An escape that yields a zero character is refused, as it would end the token early in a C
  // string.
  EXPECT_EQ(ParseQuotedToken("a\\000b", out), nullptr);
  char small[4];
  EXPECT_EQ(ParseQuotedToken("toolong", small, sizeof small), nullptr);
  // The size limit applies to the decoded token: five characters of text become two.
  EXPECT_NE(ParseQuotedToken("\\101b", small, sizeof small), nullptr);
  EXPECT_STREQ(small, "Ab");
}

TEST_F(Source, QuotingRules) {
  // q is the quoting asked for. With 0, a leading quote is wrapped in the other kind and a plain
  // word stays bare; a quote character wraps the text and escapes that character inside; a
  // backslash escapes the leading quote without wrapping.
  struct Case {
    const char *in;
    int q;
    const char *out;
  };
  const Case cases[] = {
      {"'a", 0, "\"'a\""},
      {"\"a", 0, "'\"a'"},
      {"plain", 0, "plain"},
      {"a\tb", 0, "a\\011b"},
      {"a\\b", 0, "a\\\\b"},
      {"say \"x\"", '"', "\"say \\\"x\\\"\""},
      {"'x", '\\', "\\'x"},
      {"a'b", '\'', "'a\\'b'"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.in);
    EXPECT_STREQ(QuoteString(tc.in, nullptr, tc.q), tc.out);
  }
  char small[5];
  EXPECT_STREQ(QuoteString("abcdefgh", small, 0, sizeof small), "abcd");

  std::string f = dir.File("q");
  FILE *fp = std::fopen(f.c_str(), "w");
  WriteQuotedString(fp, "'a", 0);
  std::fclose(fp);
  EXPECT_EQ(TempDir::Read(f), "\"'a\"");

  std::string cfg = dir.Write("c", "NONUMESCAPES = T\n");
  ASSERT_EQ(Shell({"p", "-C", cfg.c_str()}), SUCCESS);
  // The setting turns off numeric escapes, so the tab is kept as it is instead of becoming \011.
  EXPECT_STREQ(QuoteString("a\tb", nullptr, 0), "a\tb");
}

TEST_F(Source, QuotedStringsReadBack) {
  const char *words[] = {"plain", "'a", "\"b", "tab\there", "back\\slash", "\x01\x7f"};
  std::string text;
  // The blank separates the words, so each ReadString below must undo exactly one QuotedText.
  for (const char *w : words) text += QuotedText(w, 0) + " ";
  Open(text);
  std::string s;
  for (const char *w : words) {
    ASSERT_TRUE(ReadString(&src, s));
    EXPECT_EQ(s, w);
  }
}

// ---------------------------------------------------------------------------
// Filters

using Filters = ToolkitTest;

TEST_F(Filters, InputFilterRunsWithoutAShell) {
  // A file name with shell syntax stays one argument of the command.
  std::string name = dir.Write("a b;touch hacked", "from the filter\n");
  // The file name takes the place of $ in the command. Spliced in as shell text, it would run
  // touch, which the two checks at the end look for.
  setenv("HLABELFILTER", "cat $", 1);
  InputSource src;
  ASSERT_EQ(InitSource(name.c_str(), &src, HLABELFILTER), SUCCESS);
  EXPECT_TRUE(src.isPipe);
  std::string s;
  ASSERT_TRUE(ReadString(&src, s));
  EXPECT_EQ(s, "from");
  // The count includes the blank that ended the word, and a pipe is described without line and
  // column.
  EXPECT_EQ(DescribeSourcePosition(&src), "char 5 in " + name);
  ReleaseSource(&src);
  unsetenv("HLABELFILTER");
  EXPECT_FALSE(std::filesystem::exists("hacked"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("hacked")));
}

TEST_F(Filters, OutputFilterFromConfiguration) {
  // $ is replaced inside a word too. status=none keeps dd from printing its transfer statistics.
  std::string cfg = dir.Write("c", "HSHELL: HLABELOFILTER = 'dd status=none of=$'\n");
  ASSERT_EQ(Shell({"p", "-C", cfg.c_str()}), SUCCESS);
  std::string out = dir.File("out.lab");
  Boolean isPipe = FALSE;
  FILE *f = FOpen(out.c_str(), HLABELOFILTER, &isPipe);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(isPipe);
  fputs("0 100 sil\n", f);
  // Closing has to wait for dd to finish, because the next line reads the file it writes.
  FClose(f, isPipe);
  EXPECT_EQ(TempDir::Read(out), "0 100 sil\n");

  // Other kinds open plainly.
  f = FOpen(out.c_str(), HLABELFILTER, &isPipe);
  ASSERT_NE(f, nullptr);
  // isPipe was still TRUE from the first open, so this shows that FOpen sets it for plain files as
  // well.
  EXPECT_FALSE(isPipe);
  FClose(f, isPipe);
}

TEST_F(Filters, MissingFilterProgramFailsTheOpen) {
  setenv("HWAVEFILTER", "/nonexistent/filter $", 1);
  InputSource src;
  // A filter that cannot be started has to show up at the open, not as an empty source.
  Console c = Capture([&] { EXPECT_EQ(InitSource(dir.File("x").c_str(), &src, HWAVEFILTER), FAIL); });
  unsetenv("HWAVEFILTER");
  EXPECT_NE(c.err.find("InitSource: Cannot open source file"), std::string::npos);
}

// ---------------------------------------------------------------------------
// File names and matching

TEST(FileNames, PartsAndComposition) {
  EXPECT_EQ(PathBaseName("/d/test.wav"), "test.wav");
  EXPECT_EQ(PathBaseName("test.wav"), "test.wav");
  EXPECT_EQ(PathStem(".x"), "");
  EXPECT_EQ(PathStem("a.b.c"), "a.b");
  // Only dots after the last slash count, so the one in d.e starts no extension.
  EXPECT_EQ(PathStem("/d.e/f"), "f");
  EXPECT_EQ(PathDirName("/d/test.wav"), "/d/");
  EXPECT_EQ(PathDirName("test.wav"), "");
  EXPECT_EQ(PathExtension("/d.e/f"), "");
  EXPECT_EQ(PathExtension("x.tar.gz"), "gz");
  // A null folder or extension keeps that part of the name; an empty one removes it.
  EXPECT_EQ(ComposeFileName("/d/test.wav", nullptr, "rec"), "/d/test.rec");
  EXPECT_EQ(ComposeFileName("test.wav", "out", nullptr), "out/test.wav");
  EXPECT_EQ(ComposeFileName("test.wav", "", ""), "test");
  char buf[8];
  // The buffer takes seven characters and the terminator, so the extension is cut off.
  EXPECT_STREQ(ComposeFileName("/d/test.wav", nullptr, "rec", buf, sizeof buf), "/d/test");
}

// A path through a held folder names the descriptor and the name in it;
// anything else, however near, is a plain path: a descriptor not held
// here, or no longer, too.
TEST(FileNames, PathsThroughAHeldFolder) {
  EXPECT_EQ(HoldFolder(7), "/proc/self/fd/7");
  HoldFolder(12);
  HoldFolder(0);
  // Extra slashes after the number are dropped, and a path to the folder itself gives ".". A
  // leading zero, a sign, trailing letters or a number too large for an int make it a plain path.
  // Descriptor 1 must not match merely because 12 is held.
  const struct {
    const char *path;
    int dir;           // AT_FDCWD: a plain path
    const char *name;  // in dir
  } cases[] = {
      {"/proc/self/fd/7/test.rec", 7, "test.rec"}, {"/proc/self/fd/12//a/b", 12, "a/b"},
      {"/proc/self/fd/7", 7, "."},                 {"/proc/self/fd/0/", 0, "."},
      {"/proc/self/fd/07/x", AT_FDCWD, nullptr},   {"/proc/self/fd/7x/y", AT_FDCWD, nullptr},
      {"/proc/self/fd/", AT_FDCWD, nullptr},       {"/proc/self/fd/-1/x", AT_FDCWD, nullptr},
      {"/proc/self/fd/99999999999/x", AT_FDCWD, nullptr}, {"/proc/1/fd/7/x", AT_FDCWD, nullptr},
      {"proc/self/fd/7/x", AT_FDCWD, nullptr},     {"test.rec", AT_FDCWD, nullptr},
      {"/proc/self/fd/8/x", AT_FDCWD, nullptr},    {"/proc/self/fd/1", AT_FDCWD, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const char *name = nullptr;
    EXPECT_EQ(PathBase(c.path, &name), c.dir);
    EXPECT_STREQ(name, c.name ? c.name : c.path);
  }
  // The held folders outlive a single call and this test has no fixture to reset them, so it
  // releases them itself.
  for (int dir : {7, 12, 0}) ReleaseHeldFolder(dir);
  for (const char *path : {"/proc/self/fd/7/test.rec", "/proc/self/fd/0"}) {
    SCOPED_TRACE(path);
    const char *name = nullptr;
    EXPECT_EQ(PathBase(path, &name), AT_FDCWD);
    EXPECT_STREQ(name, path);
  }
}

TEST(Matching, Wildcards) {
  struct Case {
    const char *text, *pattern;
    bool match;
  };
  // ? stands for exactly one character, while * may match nothing and runs across slashes. The
  // last case has many stars and no match, which would take a matcher that retries every split
  // very long.
  const Case cases[] = {
      {"", "*", true},        {"ab", "a?b", false}, {"axb", "a?b", true},
      {"abc", "*c", true},    {"abc", "a*", true},  {"abc", "*b*", true},
      {"abc", "*d*", false},  {"abc", "abc", true}, {"abc", "ab", false},
      {"a/b/c.lab", "*/c.lab", true}, {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(std::string(tc.text) + " ~ " + tc.pattern);
    EXPECT_EQ(bool(WildcardMatch(tc.text, tc.pattern)), tc.match);
  }
}

TEST(Matching, MasksCaptureGreedily) {
  std::string out;
  // Both abc and def stand before an underscore; the star takes as much as it can ("abc_"), which
  // leaves def for the three % signs.
  EXPECT_TRUE(MaskMatch("*%%%_*", out, "abc_def_1"));
  EXPECT_EQ(out, "def");
  EXPECT_TRUE(MaskMatch("%%%*", out, "spk001.wav"));
  EXPECT_EQ(out, "spk");
  EXPECT_FALSE(MaskMatch("*%%%_x", out, "abc_def_1"));
  // A failed match clears the result, which still held spk from the call before.
  EXPECT_EQ(out, "");
  EXPECT_FALSE(MaskMatch(nullptr, out, "a"));

  std::string mask(256, '%');
  char buf[MAXSTRLEN];
  Console c = Capture([&] { EXPECT_FALSE(MaskMatch(mask.c_str(), buf, std::string(256, 'a').c_str())); });
  EXPECT_NE(c.err.find("  ERROR [+3390]  MaskMatch: Speaker name too long 256 vs 256"), std::string::npos);
  EXPECT_STREQ(buf, "");
  // There is no fixture here to clear the flag for the tests that follow.
  toolkitErrorFlag = 0;
}

TEST_F(Filters, OutputFilterThatStopsReadingIsAReportedFailure) {
  setenv("HWAVEOFILTER", "true $", 1);
  Boolean isPipe = FALSE;
  FILE *f = FOpen(dir.File("w").c_str(), HWAVEOFILTER, &isPipe);
  unsetenv("HWAVEOFILTER");
  ASSERT_NE(f, nullptr);
  // The filter exits without reading. The 64 blocks of 128 KiB are more than a pipe buffers, so
  // writing must fail at some point; the test also depends on SIGPIPE not ending the process.
  std::vector<short> block(1 << 16, 7);
  Console c = Capture([&] {
    for (int i = 0; i < 64; ++i) {
      WriteShort(f, block.data(), int(block.size()), TRUE);
      std::fflush(f);
    }
  });
  FClose(f, isPipe);
  EXPECT_NE(c.err.find("  ERROR [+5014]  WriteShort: cant write to file"), std::string::npos);
}
