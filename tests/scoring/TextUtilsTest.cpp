/*
 * Pins down the text helpers on edge cases: empty input, embedded zero bytes, broken UTF-8,
 * unclosed brackets. The helpers are free functions, so each test stands alone; those that expect
 * warnings or errors capture the engine's log and compare it whole, which also proves that the
 * other calls made by then logged nothing.
 */
#include <gtest/gtest.h>

#include "ScoringTestSupport.h"
#include "scoring/TextUtils.h"

using Parts = std::vector<std::string>;

TEST(TextUtils, TrimRemovesSpacesOnly) {
  EXPECT_EQ(trimmed("  a  "), "a");
  EXPECT_EQ(trimmed("\tab\t"), "\tab\t");
  EXPECT_EQ(trimmed("   "), "");
  EXPECT_EQ(trimmed(""), "");
}

TEST(TextUtils, SplittingDropsEmptyParts) {
  EXPECT_EQ(splitByChar("a,,b,", ','), (Parts{"a", "b"}));
  EXPECT_EQ(splitByChar(",", ','), Parts{});
  EXPECT_EQ(splitWhitespace(" a \t b "), (Parts{"a", "b"}));
  EXPECT_EQ(splitWhitespace("x\r\ny\vz\fw"), (Parts{"x", "y", "z", "w"}));
  // Two separators in a row enclose an empty part, which is dropped like the one at the start.
  EXPECT_EQ(splitByString("_SEP_a_SEP__SEP_b", "_SEP_"), (Parts{"a", "b"}));
  // An empty separator leaves the text in one piece.
  EXPECT_EQ(splitByString("ab", ""), Parts{"ab"});
  Parts appended{"x"};
  // This overload adds to the list it is given and keeps what was there.
  splitWhitespace("y z", appended);
  EXPECT_EQ(appended, (Parts{"x", "y", "z"}));
}

TEST(TextUtils, ReplaceAndCase) {
  std::string t = "t ua k ua";
  replaceAll(t, "ua", "uh er");
  EXPECT_EQ(t, "t uh er k uh er");
  std::string grow = "aa";
  replaceAll(grow, "a", "aa");  // the inserted text is not searched again
  EXPECT_EQ(grow, "aaaa");
  std::string unchanged = "abc";
  replaceAll(unchanged, "", "x");
  EXPECT_EQ(unchanged, "abc");
  // The explicit length keeps the zero byte and what follows it, so the test shows that
  // upper-casing does not stop there.
  std::string withZero("ab\0cd", 5);
  toUpperInPlace(withZero);
  EXPECT_EQ(withZero, std::string("AB\0cd", 5));
  EXPECT_EQ(toUpperCopy("i'm é"), "I'M é");
  EXPECT_TRUE(endsWith("test.mlf", ".mlf"));
  // The text is shorter than the suffix, so the comparison must not start before its beginning.
  EXPECT_FALSE(endsWith("mlf", ".mlf"));
}

TEST(TextUtils, StripLineEnd) {
  std::string crlf = "a\r\n", cr = "a\r", lf = "a\n";
  stripLineEnd(crlf);
  stripLineEnd(cr);
  stripLineEnd(lf);
  // Just one character goes: the "\n" of "\r\n" is removed and its "\r" stays, though a "\r" at
  // the very end is removed too.
  EXPECT_EQ(crlf, "a\r");
  EXPECT_EQ(cr, "a");
  EXPECT_EQ(lf, "a");
}

TEST(TextUtils, ParseNumbers) {
  struct Case {
    const char* text;
    double value;
  };
  // Characters that don't fit are skipped rather than ending the number: "1e-3" leaves the digits
  // 1 and 3, so 13, and the second point of "1.2.3" is dropped, giving 1.23.
  for (const Case& c : {Case{"2.5", 2.5},
                        {"-0.25", -0.25},
                        {"1e-3", 13},
                        {"abc", 0},
                        {"1.2.3", 1.23},
                        {"12300000", 12300000},
                        {"", 0}}) {
    // Single-precision sums: exact for these up to float rounding.
    EXPECT_NEAR(parseDecimal(c.text), c.value, 1e-6) << c.text;
  }
  // Parsing does stop at a zero byte, so "34" is not read. The literal is split because "\034"
  // would be a single octal escape.
  EXPECT_DOUBLE_EQ(parseDecimal(std::string("12\0"
                                            "34",
                                            5)),
                   12);
  EXPECT_EQ(parseInt("+42x"), 42);
  EXPECT_EQ(parseInt("-7"), -7);
  EXPECT_EQ(parseInt("x1"), 0);
  // Too large for an int, so the result stays at the largest one.
  EXPECT_EQ(parseInt("99999999999999999999"), 2147483647);
  EXPECT_EQ(floatToString(0.1f), "0.1");
  EXPECT_EQ(floatToString(2.0f), "2");
}

TEST(TextUtils, PathParts) {
  LogCapture log;
  EXPECT_EQ(dirName("/data/rec/test.wav"), "/data/rec/");
  EXPECT_EQ(dirName("test.wav"), "");
  EXPECT_EQ(baseNameNoExt("/data/rec/test.wav"), "test");
  EXPECT_EQ(baseNameNoExt("/data/rec/a.b.wav"), "a.b");
  // Nothing is logged so far, so the two warnings below come from the two names without an
  // extension.
  EXPECT_EQ(log.text(), "");
  // A leading dot starts no extension: the name comes back whole, with a warning.
  EXPECT_EQ(baseNameNoExt("/data/rec/.hidden"), ".hidden");
  EXPECT_EQ(baseNameNoExt("/data/rec/noext"), "noext");
  EXPECT_EQ(log.text(),
            " invalid path of file , not . found in path\n"
            " invalid path of file , not . found in path\n");
}

TEST(TextUtils, CopyFile) {
  TempDir dir;
  LogCapture log;
  const std::string bytes("RIFF\0\x01\x02\xff", 8);
  writeBytes(dir.file("a.wav"), bytes);
  EXPECT_TRUE(copyFile(dir.file("a.wav"), dir.file("b.wav")));
  EXPECT_EQ(readBytes(dir.file("b.wav")), bytes);
  writeBytes(dir.file("empty.wav"), "");
  // b.wav still holds the 8 bytes of the first copy; copying an empty file over it must leave it
  // empty.
  EXPECT_TRUE(copyFile(dir.file("empty.wav"), dir.file("b.wav")));
  EXPECT_EQ(readBytes(dir.file("b.wav")), "");
  EXPECT_FALSE(copyFile(dir.file("missing.wav"), dir.file("c.wav")));
  EXPECT_FALSE(copyFile(dir.file("a.wav"), dir.file("no/such/folder/c.wav")));
  EXPECT_EQ(log.text(), "Error 1: Fail to open the source file." + dir.file("missing.wav") +
                            "\nError 2: Fail to create the new file.\n");
}

TEST(TextUtils, CharacterGroups) {
  LogCapture log;
  // Indexes below count bytes: "a" is 0, the two characters start at 1 and 4, "b" is 7 and the
  // cut-off byte 8. The literal is split so that "b" is not read as another hex digit.
  const std::string text =
      "a\xe4\xbd\xa0\xe5\xa5\xbd"
      "b\xc3";
  EXPECT_EQ(charAtUtf8(text, 0), "a");
  EXPECT_EQ(charAtUtf8(text, 1), "\xe4\xbd\xa0\xe5\xa5\xbd");  // a run of two characters
  EXPECT_EQ(charAtUtf8(text, 8), "");                          // a lone last byte
  EXPECT_EQ(charAtUtf8(text, 9), "");
  // The first message is from index 8, where the character is incomplete, the second from index 9,
  // past the end.
  EXPECT_EQ(log.text(), "multi char index out of bounds\nstring index out of bounds\n");
  EXPECT_EQ(codePointAt(text, 1), "\xe4\xbd\xa0");
  EXPECT_EQ(codePointAt(text, 4), "\xe5\xa5\xbd");
  // Unlike charAtUtf8, this hands back the incomplete byte itself.
  EXPECT_EQ(codePointAt(text, 8), "\xc3");
  EXPECT_EQ(codePointAt(text, 9), "");
}

TEST(TextUtils, BlankBracketed) {
  // Nested brackets count as one group: the seven bytes of "(b(c)d)" become seven spaces.
  EXPECT_EQ(blankBracketed("a(b(c)d)e", '(', ')'), "a       e");
  EXPECT_EQ(blankBracketed("a)b", '(', ')'), "a)b");
  // An unclosed bracket blanks everything to the end, while the unmatched closing one above stays.
  EXPECT_EQ(blankBracketed("a(b", '(', ')'), "a  ");
  EXPECT_EQ(blankBracketed("(x)y(z", '(', ')'), "   y  ");
}

TEST(TextUtils, KeepCharBetweenAndPunctuation) {
  // The comma survives only with a digit directly on both sides, so the one in "1,000" stays and
  // those beside a letter, a space or the end turn into spaces.
  EXPECT_EQ(keepCharBetween("1,000 a,b ,1 1,", ',', CharClass::Digits), "1,000 a b  1 1 ");
  EXPECT_EQ(keepCharBetween("well-known -x a-", '-', CharClass::LettersAndDigits),
            "well-known  x a ");
  EXPECT_EQ(blankPunctuation("Hi! \"so\": a/b\\c; x*y#z? it's 'em' ok"),
            "Hi   so   a b c  x y z  it's  em  ok");
}

TEST(TextUtils, CleanReferenceText) {
  struct Case {
    std::string in, out;
  };
  // Round and square brackets go with their content, but a tag loses only itself: "<tag>x</tag>"
  // keeps its x. A point stays between digits, as in 3.5, and not in a.b.
  const Case cases[] = {
      {"Hello (world), I'm 3.5 [ok]!", "Hello          I'm 3.5      "},
      {"'quoted'", " quoted "},
      {"''", "  "},
      {"'", " "},
      {"well-known 1,000 a.b <tag>x</tag>", "well-known 1,000 a b      x      "},
      {"tab\there\r\n", "tab here  "},
      // Letters outside ASCII stay in their words, whole; non-ASCII spaces
      // and punctuation part them, an apostrophe but between letters.
      {"café, naïve-ish", "café  naïve-ish"},
      {"Don’t ‘quote’ dogs’ 😀", "Don’t    quote    dogs    😀"},
      {"你好，世界。", "你好   世界   "},
      {"\xef\xbb\xbf" "a\xc2\xa0" "b—c…", "   a  b   c   "},  // a byte-order mark, a no-break space
      {"a\xc3 \xff\xfe", "a\xc3 \xff\xfe"},  // bytes of no character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanReferenceText(c.in), c.out) << c.in;
    // Each removed byte becomes one space, three for a curly quote, so positions in the cleaned
    // text are also positions in the original.
    EXPECT_EQ(cleanReferenceText(c.in).size(), c.in.size());
  }
  EXPECT_EQ(splitWhitespace(cleanReferenceText("Hello (world), I'm 3.5 [ok]!")),
            (Parts{"Hello", "I'm", "3.5"}));
}

TEST(TextUtils, AsciiSpelling) {
  // One character can become several letters, as Œ gives OE, but a single one without an ASCII
  // spelling, like the × in 5×5, leaves the whole word without a result.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"café", "cafe"},
      {"NAÏVE", "NAIVE"},
      {"Œuvre", "OEuvre"},
      {"ｍｏｒｎｉｎｇ３", "morning3"},
      {"don’t", "don't"},
      {"cafe\xcc\x81", "cafe"},  // a combining accent
      {"plain", "plain"},
      {"你好", std::nullopt},
      {"😀", std::nullopt},
      {"5×5", std::nullopt},
      {"a\xc3", std::nullopt},      // cut off
      {"\xc0\xa9", std::nullopt},  // overlong
  };
  for (const auto& [word, ascii] : cases) EXPECT_EQ(asciiSpelling(word), ascii) << word;
}

TEST(TextUtils, JoinHashGroups) {
  EXPECT_EQ(joinHashGroups("I like #ice cream# a lot"), "I like ice-cream a lot");
  // Spaces at the edges of a group are dropped and a run inside becomes one hyphen, so "  a   b "
  // gives "a-b", and "c" follows directly.
  EXPECT_EQ(joinHashGroups("#  a   b #c"), "a-bc");
  EXPECT_EQ(joinHashGroups("x ## y"), "x  y");
  // Without a closing mark only the "#" is removed; the spaces stay.
  EXPECT_EQ(joinHashGroups("open #not closed"), "open not closed");
  EXPECT_EQ(joinHashGroups("no groups"), "no groups");
}
