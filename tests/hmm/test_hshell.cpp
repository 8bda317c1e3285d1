// Shell: error reporting, configuration files, arguments, script files and
// extended file names.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "hmm/HShell.h"
#include "test_hshell_util.h"

using Errors = ToolkitTest;

// A code of zero or below takes the warning path: one line on stdout, nothing on stderr, and
// toolkitErrorFlag stays 0. The name prints as "<Uninitialised>" because no Shell call in this
// test has supplied a program name yet.
TEST_F(Errors, WarningsGoToStdoutAndLeaveTheFlag) {
  Console c = Capture([] { RaiseError(-1, "x"); });
  EXPECT_EQ(c.out, " WARNING [-1]  x in <Uninitialised>\n");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(toolkitErrorFlag, 0);

  // Zero is the boundary value. It still counts as a warning, and the number is printed with a
  // forced sign, hence "+0".
  c = Capture([] { RaiseError(0, "zero %d", 7); });
  EXPECT_EQ(c.out, " WARNING [+0]  zero 7 in <Uninitialised>\n");
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// A positive code goes to stderr and adds a second line with the program name, which is why Shell
// has to run first. Control then comes back to the caller, so code after RaiseError still runs and
// must cope with the failure.
TEST_F(Errors, ErrorsPrintTwoLinesSetTheFlagAndReturn) {
  ASSERT_EQ(Shell({"SIL"}), SUCCESS);
  Console c = Capture([] { RaiseError(6210, "bad %s", "wave"); });
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "  ERROR [+6210]  bad wave\n FATAL ERROR - Terminating program SIL\n");
  EXPECT_EQ(toolkitErrorFlag, 1);
  // The process is still here; a second error leaves the flag at 1.
  Capture([] { RaiseError(5105, "again"); });
  EXPECT_EQ(toolkitErrorFlag, 1);
}

// The recoverable reporter prints the same first line as RaiseError but leaves out the FATAL line
// and the flag, so a caller can return FAIL and let the program go on.
TEST_F(Errors, RecoverableErrorsLeaveTheFlag) {
  ASSERT_EQ(Shell({""}), SUCCESS);
  Console c = Capture([] { ReportRecoverableError(5010, "InitSource: Cannot open source file %s", "f"); });
  EXPECT_EQ(c.err, "  ERROR [+5010]  InitSource: Cannot open source file f\n");
  EXPECT_EQ(toolkitErrorFlag, 0);
  // A negative code is a warning here too. The empty name passed to Shell above was accepted as
  // the program name, so the line ends right after "in ".
  c = Capture([] { ReportRecoverableError(-3, "w"); });
  EXPECT_EQ(c.out, " WARNING [-3]  w in \n");
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// Freeing the arguments drops "a" from the count, but the program name has to outlive them because
// late messages still print it.
TEST_F(Errors, ProgramNameSurvivesFreeShellArgs) {
  ASSERT_EQ(Shell({"SIL", "a"}), SUCCESS);
  FreeShellArgs();
  Console c = Capture([] { RaiseError(-1, "late"); });
  EXPECT_EQ(c.out, " WARNING [-1]  late in SIL\n");
  EXPECT_EQ(ArgsRemaining(), 0);
}

// ---------------------------------------------------------------------------
// Configuration files

using Config = ToolkitTest;

namespace {

// Returns the setting that belongs to exactly this user, or to no user when user is null, and
// nullptr when there is none. The strcmp is case-sensitive, so callers pass names in the upper
// case in which they are stored.
ConfigParam *Find(const char *user, const char *name) {
  ConfigParam *list[MAXGLOBS];
  int n = GetConfig(user, FALSE, list, MAXGLOBS);
  // Only whether a user is present is compared here; picking the right module is left to
  // GetConfig, which was asked to leave out globals.
  for (int i = 0; i < n; ++i)
    if (std::strcmp(list[i]->name, name) == 0 &&
        ((user == nullptr) == (list[i]->user == nullptr)))
      return list[i];
  return nullptr;
}

// Global settings plus those of module HPARM.
int CountSettings() { return GetConfig(nullptr, TRUE, nullptr, 0) + GetConfig("HPARM", FALSE, nullptr, 0); }

}  // namespace

// Each text is written as the value of V, read back from a file, and checked for the kind the
// reader chose as well as for the value.
TEST_F(Config, ValueKinds) {
  struct Case {
    const char *text;
    ConfigKind kind;
    double number;       // Int, Float and Bool values
    const char *str;     // text values
  };
  // Base prefixes count, so 0x10 gives 16 and 010 gives 8. "1e5" has no decimal point and is read
  // as the integer 1, not 100000. Quotes do not force text: "T" in quotes is still a Bool. In the
  // last row the octal escape \101 is 65, the letter A.
  const Case cases[] = {
      {"16000.0", FltCKind, 16000.0, nullptr},
      {"16000", IntCKind, 16000, nullptr},
      {"0x10", IntCKind, 16, nullptr},
      {"010", IntCKind, 8, nullptr},
      {"1e5", IntCKind, 1, nullptr},
      {"-5", IntCKind, -5, nullptr},
      {"99999999999999999999999999999999999999", FltCKind, 1e38, nullptr},  // beyond an int
      {"+2.5", FltCKind, 2.5, nullptr},
      {"-", StrCKind, 0, "-"},
      {"T", BoolCKind, 1, nullptr},
      {"TRUE", BoolCKind, 1, nullptr},
      {"F", BoolCKind, 0, nullptr},
      {"FALSE", BoolCKind, 0, nullptr},
      {"\"T\"", BoolCKind, 1, nullptr},
      {"16k", StrCKind, 0, "16k"},
      {"WAV", StrCKind, 0, "WAV"},
      {"'a b'", StrCKind, 0, "a b"},
      {"\"\"", StrCKind, 0, ""},
      {"\\101x", StrCKind, 0, "Ax"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Without the reset, V from the previous case would still be in the list, and Find could
    // return it instead of the value under test.
    ResetShellState();
    std::string f = dir.Write("c.cfg", std::string("V = ") + c.text + "\n");
    ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
    ConfigParam *p = Find(nullptr, "V");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, c.kind);
    // The kind says which member of val holds the value, so each branch must read the member that
    // matches it.
    switch (c.kind) {
      case IntCKind: EXPECT_EQ(p->val.i, int(c.number)); break;
      case FltCKind: EXPECT_DOUBLE_EQ(p->val.f, c.number); break;
      case BoolCKind: EXPECT_EQ(p->val.b, int(c.number)); break;
      case StrCKind: EXPECT_STREQ(p->val.s, c.str); break;
      default: break;
    }
  }
}

// Module and parameter names ignore case, and blanks around the colon and the equals sign are
// optional: "HParm: Trace" is found as HPARM and TRACE, and " hparm :  targetKind=" as TARGETKIND.
TEST_F(Config, ModuleQualifiedSettingBeatsGlobal) {
  std::string f = dir.Write("c.cfg",
                            "# a comment line\n"
                            "TRACE = 3   # global\n"
                            "HParm: Trace = 1\n"
                            "  hparm :  targetKind=MFCC_E_D_A\n"
                            "#\n");
  ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  ConfigParam *p = Find("HPARM", "TRACE");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, IntCKind);
  EXPECT_EQ(p->val.i, 1);

  ConfigParam *list[MAXGLOBS];
  // With TRUE the list also holds globals: the global TRACE plus TRACE and TARGETKIND of HPARM
  // make 3. Both TRACE entries are in it, so the lookup has to prefer the module's 1 over the
  // global 3.
  int n = GetConfig("HPARM", TRUE, list, MAXGLOBS);
  EXPECT_EQ(n, 3);
  int trace = 0;
  ASSERT_TRUE(LookupConfigInt(list, n, "TRACE", &trace));
  EXPECT_EQ(trace, 1);
  std::string kind;
  ASSERT_TRUE(LookupConfigString(list, n, "TARGETKIND", kind));
  EXPECT_EQ(kind, "MFCC_E_D_A");
  EXPECT_FALSE(LookupConfigInt(list, n, "NUMCEPS", &trace));

  // Another module sees only the global value.
  n = GetConfig("HWAVE", TRUE, list, MAXGLOBS);
  ASSERT_TRUE(LookupConfigInt(list, n, "TRACE", &trace));
  EXPECT_EQ(trace, 3);
  EXPECT_EQ(GetConfig("HWAVE", FALSE, list, MAXGLOBS), 0);
}

// A setting is identified by module and name together, so A and HPARM: A are two entries. Reading
// the same three again must replace values, not append, which keeps the count at 3.
TEST_F(Config, RereadingOverwritesInPlaceAndKeepsSeenFlags) {
  std::string f = dir.Write("c.cfg", "A = 1\nHPARM: A = 2\nB = x\n");
  ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  EXPECT_EQ(CountSettings(), 3);
  ConfigParam *list[MAXGLOBS];
  int n = GetConfig(nullptr, TRUE, list, MAXGLOBS);
  int v;
  // A is looked up before the second read, so the seen flag checked at the end stems from this use
  // and has to survive the new value.
  ASSERT_TRUE(LookupConfigInt(list, n, "A", &v));

  dir.Write("c.cfg", "A = 5.5\nHPARM: A = 2\nB = y\n");
  ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  EXPECT_EQ(CountSettings(), 3);
  ConfigParam *a = Find(nullptr, "A");
  ASSERT_NE(a, nullptr);
  // The kind is replaced along with the value: A was the integer 1 and is now the float 5.5.
  EXPECT_EQ(a->kind, FltCKind);
  EXPECT_DOUBLE_EQ(a->val.f, 5.5);
  EXPECT_TRUE(a->seen);
  EXPECT_STREQ(Find(nullptr, "B")->val.s, "y");
}

// The name inner.cfg is resolved against sub, where outer.cfg lies, not against the working
// directory. LAST shows that reading resumes in the outer file after the include, and the count of
// 3 shows that the ignored text produced no setting.
TEST_F(Config, IncludesReadRelativeToTheIncludingFile) {
  std::filesystem::create_directory(dir.File("sub"));
  dir.Write("sub/inner.cfg", "INNER = 1\n");
  std::string f = dir.Write("sub/outer.cfg",
                            "FIRST = 1\n"
                            "#  include \"inner.cfg\"  rest of the line is ignored\n"
                            "LAST = 2\n");
  ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  EXPECT_NE(Find(nullptr, "INNER"), nullptr);
  EXPECT_NE(Find(nullptr, "LAST"), nullptr);
  EXPECT_EQ(CountSettings(), 3);
}

TEST_F(Config, IncludeDepthIsLimitedToSixteenFiles) {
  // A chain of files c1 -> c2 -> ... each including the next.
  auto chain = [&](int files) {
    for (int i = 1; i <= files; ++i) {
      // Each file sets its own K before the include line, so finding K16 proves that the sixteenth
      // file was opened and read.
      std::string body = "K" + std::to_string(i) + " = " + std::to_string(i) + "\n";
      if (i < files) body += "#include c" + std::to_string(i + 1) + ".cfg\n";
      dir.Write("c" + std::to_string(i) + ".cfg", body);
    }
    return dir.File("c1.cfg");
  };
  // The top file counts towards the limit, so a chain of 16 files just fits.
  std::string f = chain(16);
  EXPECT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  EXPECT_NE(Find(nullptr, "K16"), nullptr);

  ResetShellState();
  // The seventeenth file is refused, and the failure travels back up through all the including
  // files until the outermost call returns FAIL.
  f = chain(17);
  Console c = Capture([&] { EXPECT_EQ(ReadConfigFile(f.c_str()), FAIL); });
  EXPECT_NE(c.err.find("  ERROR [+5050]  ReadConfigFile: max #include depth reached ("), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 0);
  EXPECT_NE(Find(nullptr, "K16"), nullptr);  // settings read before stay

  // A file that cannot be opened fails, and the depth is back at 0 after.
  c = Capture([&] { EXPECT_EQ(ReadConfigFile(dir.File("missing.cfg").c_str()), FAIL); });
  EXPECT_EQ(c.err, "  ERROR [+5010]  InitSource: Cannot open source file " + dir.File("missing.cfg") +
                       "\n  ERROR [+5010]  ReadConfigFile: Can't open file " + dir.File("missing.cfg") + "\n");
  // Running a full chain once more, after two failed reads, passes only if every failure gave back
  // the depth it had taken. Rewriting c16.cfg without an include also cuts off the c17.cfg left on
  // disk.
  f = chain(16);
  EXPECT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
}

// A name of 256 characters is treated like the end of the file: SUCCESS and no message, with A
// kept and B, which follows the long name, not read.
TEST_F(Config, OverLongNameEndsTheFileQuietly) {
  std::string f = dir.Write("c.cfg", "A = 1\n" + std::string(256, 'N') + " = 2\nB = 3\n");
  Console c = Capture([&] { EXPECT_EQ(ReadConfigFile(f.c_str()), SUCCESS); });
  EXPECT_EQ(c.err, "");
  EXPECT_NE(Find(nullptr, "A"), nullptr);
  EXPECT_EQ(Find(nullptr, "B"), nullptr);

  ResetShellState();
  // 255 characters is the longest name that is accepted and stored whole.
  f = dir.Write("c.cfg", std::string(255, 'N') + " = 2\n");
  EXPECT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  EXPECT_NE(Find(nullptr, std::string(255, 'N').c_str()), nullptr);
}

TEST_F(Config, SyntaxErrorsAreRecoverableAndKeepEarlierSettings) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"A = 1\nB 2\n", "  ERROR [+5050]  ReadConfigFile: = expected line 3/col 0/char 9 in "},
      {"A = 1\nHPARM: = 2\n", "  ERROR [+5050]  ReadConfigFile: param name expected line 2/col 9/char 14 in "},
      {"A = 1\nB =\n", "  ERROR [+5050]  ReadConfig: parameter value expected line 3/col 1/char 10 in "},
      {"A = 1\nB = \"open\n", "  ERROR [+5013]  ReadString: File end within quoted string\n"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.text);
    ResetShellState();
    std::string f = dir.Write("c.cfg", tc.text);
    Console c = Capture([&] { EXPECT_EQ(ReadConfigFile(f.c_str()), FAIL); });
    // rfind with position 0 matches only at the very start, which makes this a prefix test. The
    // file path after "in " differs from run to run and is left out of the comparison.
    EXPECT_EQ(c.err.rfind(tc.message, 0), 0u) << c.err;
    EXPECT_NE(Find(nullptr, "A"), nullptr);
  }
}

// Unlike an over-long name, an over-long value is an error. The string reader reports first, then
// the configuration reader adds its own message, and B is not stored.
TEST_F(Config, OverLongValueFails) {
  std::string f = dir.Write("c.cfg", "A = 1\nB = " + std::string(300, 'v') + "\n");
  Console c = Capture([&] { EXPECT_EQ(ReadConfigFile(f.c_str()), FAIL); });
  EXPECT_NE(c.err.find("ReadString: String too long"), std::string::npos);
  EXPECT_NE(c.err.find("ReadConfig: parameter value expected"), std::string::npos);
  EXPECT_EQ(Find(nullptr, "B"), nullptr);
}

TEST_F(Config, BinaryGarbageIsRejectedThroughTheReporter) {
  std::string f = dir.Write("c.cfg", Garbage(4096, 12345));
  Console c = Capture([&] { ReadConfigFile(f.c_str()); });
  SUCCEED();  // no crash, no overrun; any complaint went through the reporter
  // Silence is accepted too; the return value is not checked. When something was printed, it must
  // contain a report with a code that begins with 50.
  if (!c.err.empty()) {
    EXPECT_NE(c.err.find("  ERROR [+50"), std::string::npos);
  }
}

// Asking for the wrong kind raises an error but still returns TRUE with a converted value, since
// RaiseError does not stop the program. Only an integer read as a float passes without complaint.
TEST_F(Config, WrongKindRaisesAndStillReads) {
  std::string f = dir.Write("c.cfg", "N = 16000\nS = text\nF = 2.5\nH = 2.5e57\nL = -2.5e57\n");
  ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  ConfigParam *list[MAXGLOBS];
  int n = GetConfig(nullptr, TRUE, list, MAXGLOBS);
  double d = 0;
  ASSERT_TRUE(LookupConfigFloat(list, n, "N", &d));  // an integer passes as a float
  EXPECT_DOUBLE_EQ(d, 16000.0);
  // This check has to come before the next lookup, which sets the flag to 1.
  EXPECT_EQ(toolkitErrorFlag, 0);

  std::string s;
  Console c = Capture([&] { EXPECT_TRUE(LookupConfigString(list, n, "N", s)); });
  EXPECT_EQ(c.err.rfind("  ERROR [+5072]  FindConfParm: N is IntCKind but should be type StrCKind\n", 0), 0u);
  EXPECT_EQ(s, "16000");
  EXPECT_EQ(toolkitErrorFlag, 1);

  int i = -1;
  // Text that is not a number converts to 0, overwriting the -1 set above. Below, 2.5 loses its
  // fraction and becomes 2, and floats beyond the int range are held at INT_MAX or INT_MIN.
  Capture([&] { EXPECT_TRUE(LookupConfigInt(list, n, "S", &i)); });
  EXPECT_EQ(i, 0);
  Capture([&] { EXPECT_TRUE(LookupConfigInt(list, n, "F", &i)); });
  EXPECT_EQ(i, 2);
  Capture([&] { EXPECT_TRUE(LookupConfigInt(list, n, "H", &i)); });  // held, not undefined
  EXPECT_EQ(i, INT_MAX);
  Capture([&] { EXPECT_TRUE(LookupConfigInt(list, n, "L", &i)); });
  EXPECT_EQ(i, INT_MIN);
  // The size passed includes the terminating null, so 4 bytes hold just three letters of "text".
  char small[4];
  Capture([&] { EXPECT_TRUE(LookupConfigString(list, n, "S", small, sizeof small)); });
  EXPECT_STREQ(small, "tex");
}

TEST_F(Config, GetConfigNeverStoresPastTheArray) {
  std::string body;
  for (int i = 0; i < 5; ++i) body += "HX: K" + std::to_string(i) + " = 1\n";
  std::string f = dir.Write("c.cfg", body);
  ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  // The array has one element more than the limit of 3 passed below. The spare starts as null and
  // shows whether GetConfig wrote past its limit.
  ConfigParam *list[4] = {};
  int n = 0;
  Console c = Capture([&] { n = GetConfig("HX", TRUE, list, 3); });
  // The return value is the number stored, not the 5 that matched, so callers can use it directly
  // as a loop bound.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(list[3], nullptr);
  EXPECT_NE(c.err.find("GetConfig: more than 3 for user HXwith globals"), std::string::npos);
}

TEST_F(Config, PrintConfigListsSettings) {
  Console c = Capture([] { PrintConfig(); });
  EXPECT_EQ(c.out, "\nNo NATIVE Configuration Parameters Set\n");
  std::string f = dir.Write("c.cfg", "HPARM: N = 3\nS = abc\n");
  ASSERT_EQ(ReadConfigFile(f.c_str()), SUCCESS);
  ConfigParam *list[MAXGLOBS];
  int n = GetConfig(nullptr, TRUE, list, MAXGLOBS);
  std::string s;
  // S is looked up and N is not, and in the listing only the line for N carries the "#" mark. S
  // also comes first there, although N was read first.
  LookupConfigString(list, n, "S", s);
  c = Capture([] { PrintConfig(); });
  EXPECT_EQ(c.out,
            "\nNATIVE Configuration Parameters[2]\n"
            "  Module/Tool     Parameter                  Value\n"
            "                  S                            abc\n"
            "# HPARM           N                              3\n"
            "\n");
}

// ---------------------------------------------------------------------------
// InitShell and arguments

using Args = ToolkitTest;

// The first argument is the program name even when it looks like a switch. InitShell consumes -C
// and its file, which leaves -H, hmmdefs and hmmlist. One setting is qualified with HSHELL and the
// other is global; both take effect.
TEST_F(Args, SetUpArgumentsReadTheConfigurationAndKeepTheRest) {
  std::string cfg = dir.Write("config", "HSHELL: MAXTRYOPEN = 2\nNATURALREADORDER = T\n");
  ASSERT_EQ(Shell({"-a", "-C", cfg.c_str(), "-H", "hmmdefs", "hmmlist"}), SUCCESS);
  EXPECT_EQ(ArgsRemaining(), 3);
  EXPECT_STREQ(ProgramName(), "-a");
  EXPECT_EQ(MaxTryOpen(), 2);
  EXPECT_TRUE(NaturalReadOrder());
  // This expectation holds only on a little-endian host.
  EXPECT_TRUE(hostIsLittleEndian);
  EXPECT_EQ(PeekArgKind(), SwitchArg);
  // GetNextArg hands over a switch as it is, whereas TakeStringArg would report an error for it.
  EXPECT_STREQ(GetNextArg(TRUE), "-H");
  EXPECT_STREQ(TakeStringArg(), "hmmdefs");
  EXPECT_STREQ(TakeStringArg(), "hmmlist");
  EXPECT_EQ(ArgsRemaining(), 0);
  EXPECT_EQ(PeekArgKind(), NoArg);
  // The reset goes back to the first argument that was kept, not to the start of argv, so 3 remain
  // rather than 6.
  ResetArgIndex();
  EXPECT_EQ(ArgsRemaining(), 3);
}

TEST_F(Args, ProgramNameOnlyLeavesNothing) {
  ASSERT_EQ(Shell({"SIL"}), SUCCESS);
  EXPECT_EQ(ArgsRemaining(), 0);
  EXPECT_EQ(PeekArgKind(), NoArg);
  // A second run starts again at its first argument.
  ASSERT_EQ(Shell({"SIL", "mlf", "dict", "wav"}), SUCCESS);
  EXPECT_EQ(ArgsRemaining(), 3);
  EXPECT_STREQ(TakeStringArg(), "mlf");
}

TEST_F(Args, MissingOrFailingOptionFilesFailRecoverably) {
  struct Case {
    std::vector<const char *> argv;
    std::string err;
  };
  // The cases hold only the pointer from missing.c_str(), so this string must outlive them and
  // stay unchanged.
  std::string missing = dir.File("missing");
  // Messages come innermost first: the function that failed to open the file reports, then each
  // caller adds its own line. None has a FATAL line, and the flag stays 0.
  const Case cases[] = {
      {{"p", "-C"}, "  ERROR [+5020]  InitShell: Config file name expected\n"},
      {{"p", "-S"}, "  ERROR [+5020]  InitShell: Script file name expected\n"},
      {{"p", "-C", missing.c_str()},
       "  ERROR [+5010]  InitSource: Cannot open source file " + missing +
           "\n  ERROR [+5010]  ReadConfigFile: Can't open file " + missing +
           "\n  ERROR [+5020]  InitShell: ReadConfigFile failed on file " + missing + "\n"},
      {{"p", "-S", missing.c_str()},
       "  ERROR [+5010]  SetScriptFile: Cannot open script file " + missing +
           "\n  ERROR [+5020]  InitShell: SetScriptFile failed on file " + missing + "\n"},
  };
  for (const Case &tc : cases) {
    ReturnStatus r = SUCCESS;
    Console c = Capture([&] { r = InitShell(int(tc.argv.size()), tc.argv.data()); });
    EXPECT_EQ(r, FAIL);
    EXPECT_EQ(c.err, tc.err);
    EXPECT_EQ(toolkitErrorFlag, 0);
  }
}

// A bad MAXTRYOPEN does not make InitShell fail. The value 5 is reported and replaced by 1, and
// start-up goes on.
TEST_F(Args, MaxTryOpenOutOfRangeBecomesOne) {
  std::string cfg = dir.Write("c", "MAXTRYOPEN = 5\n");
  Console c = Capture([&] { EXPECT_EQ(Shell({"p", "-C", cfg.c_str()}), SUCCESS); });
  EXPECT_EQ(c.err, "  ERROR [+5073]  InitShell: MAXTRYOPEN out of range (5)\n");
  EXPECT_EQ(MaxTryOpen(), 1);
}

// Later reads overwrite earlier ones, so the -C file wins where both set a name: B goes from 1 to
// 2, while A is only in the HCONFIG file and stays 1.
TEST_F(Args, HconfigIsReadBeforeOptionFiles) {
  std::string env = dir.Write("env.cfg", "A = 1\nB = 1\n");
  std::string opt = dir.Write("opt.cfg", "B = 2\n");
  setenv("HCONFIG", env.c_str(), 1);
  ASSERT_EQ(Shell({"p", "-C", opt.c_str()}), SUCCESS);
  ConfigParam *list[MAXGLOBS];
  int n = GetConfig(nullptr, TRUE, list, MAXGLOBS);
  int a = 0, b = 0;
  EXPECT_TRUE(LookupConfigInt(list, n, "A", &a));
  EXPECT_TRUE(LookupConfigInt(list, n, "B", &b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);

  // Once HCONFIG is set, its file must be readable: start-up fails even though no -C option was
  // given.
  setenv("HCONFIG", dir.File("none").c_str(), 1);
  Console c = Capture([&] { EXPECT_EQ(Shell({"p"}), FAIL); });
  EXPECT_NE(c.err.find("InitShell: ReadConfigFile failed on file"), std::string::npos);
}

TEST_F(Args, ListingOptionsArePrintedNotSaved) {
  Console c = Capture([&] { ASSERT_EQ(Shell({"tool", "-A", "-D", "-V", "x"}), SUCCESS); });
  EXPECT_EQ(c.out, "tool -A -D -V x \n\nNo NATIVE Configuration Parameters Set\n");
  EXPECT_EQ(ArgsRemaining(), 1);
  c = Capture([] { EXPECT_TRUE(PrVInfo()); });
  EXPECT_EQ(c.out, "\nNative Version Information\nModule     Version    Who    Date      : CVS Info\n\n");
}

TEST_F(Args, PeekArgKinds) {
  struct Case {
    const char *arg;
    ArgKind kind;
  };
  // A minus sign begins a number only if digits follow, so "-5" is an integer but "-" and "-x" are
  // switches. A trailing letter makes "16k" text. An empty argument is a StringArg, distinct from
  // NoArg, which means that nothing is left.
  const Case cases[] = {{"-5", IntArg},     {"12", IntArg},    {"1.5", FloatArg},
                        {"-0.5", FloatArg}, {"-x", SwitchArg}, {"-", SwitchArg},
                        {"abc", StringArg}, {"", StringArg},   {"16k", StringArg}};
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.arg);
    ASSERT_EQ(Shell({"p", tc.arg}), SUCCESS);
    EXPECT_EQ(PeekArgKind(), tc.kind);
  }
}

TEST_F(Args, ArgErrorsNameTheKindAndTheNextArgument) {
  ASSERT_EQ(Shell({"p", "-x"}), SUCCESS);
  const char *s = nullptr;
  Console c = Capture([&] { s = TakeStringArg(); });
  EXPECT_EQ(c.err, "  ERROR [+5021]  ArgError: String arg requested but next is -x\n FATAL ERROR - Terminating program p\n");
  EXPECT_STREQ(s, "-x");  // goes on with the argument that is there
  // The call above consumed "-x" despite the error, so nothing is left now. The result is then an
  // empty string rather than null, which callers can still read.
  c = Capture([&] { s = TakeStringArg(); });
  EXPECT_EQ(c.err.rfind("  ERROR [+5020]  ArgError: String arg requested but no args left\n", 0), 0u);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
}

TEST_F(Args, ScriptFileWordsFollowTheArguments) {
  std::string script = dir.Write("s.scp", "one  'two words'\n\"-x\" three\n");
  ASSERT_EQ(Shell({"p", "-S", script.c_str(), "first"}), SUCCESS);
  // The count is "first" plus the four script words; -S and its file name are not counted. A line
  // break separates words just as blanks do, and either kind of quote works.
  EXPECT_EQ(ArgsRemaining(), 5);
  EXPECT_STREQ(TakeStringArg(), "first");
  EXPECT_STREQ(TakeStringArg(), "one");
  EXPECT_EQ(PeekArgKind(), StringArg);
  EXPECT_STREQ(TakeStringArg(), "two words");
  EXPECT_EQ(PeekArgKind(), StringArg);  // quoted, so not a switch
  EXPECT_STREQ(GetNextArg(TRUE), "-x");
  EXPECT_STREQ(GetNextArg(TRUE), "three");
  EXPECT_EQ(ArgsRemaining(), 0);
  EXPECT_EQ(PeekArgKind(), NoArg);
}

// A word of 400 letters is cut to 255 and the rest is dropped instead of becoming another word, so
// the count is 2. The missing quote is already reported during start-up, before any word is taken,
// and "open" is still delivered.
TEST_F(Args, ScriptWordsAreBounded) {
  std::string script = dir.Write("s.scp", std::string(400, 'w') + " 'open");
  Console c = Capture([&] { ASSERT_EQ(Shell({"p", "-S", script.c_str()}), SUCCESS); });
  EXPECT_NE(c.err.find("ScriptWord: Closing quote missing in script file"), std::string::npos);
  EXPECT_EQ(ArgsRemaining(), 2);
  EXPECT_EQ(std::string(GetNextArg(TRUE)), std::string(255, 'w'));
  const char *last = nullptr;
  Capture([&] { last = GetNextArg(TRUE); });
  EXPECT_STREQ(last, "open");
}

// ---------------------------------------------------------------------------
// Extended file names

using ExtNames = ToolkitTest;

TEST_F(ExtNames, SegmentsAreRegisteredAndFound) {
  // The form is logical=physical[start,end]. The returned pointer is the key with which
  // GetFileNameExt later finds the physical name and the range.
  const char *logical = RegisterExtFileName("a=b[10,20]");
  EXPECT_STREQ(logical, "a");
  std::string phys;
  long st = 0, en = 0;
  ASSERT_TRUE(GetFileNameExt(logical, phys, &st, &en));
  EXPECT_EQ(phys, "b");
  EXPECT_EQ(st, 10);
  EXPECT_EQ(en, 20);

  const char *plain = "plain.wav";
  // This compares addresses: a name without an extension comes back as the caller's own pointer,
  // and nothing is registered for it.
  EXPECT_EQ(RegisterExtFileName(plain), plain);
  EXPECT_FALSE(GetFileNameExt(plain, phys, &st, &en));

  logical = RegisterExtFileName("x.wav[5,9]");
  EXPECT_STREQ(logical, "x.wav");
  ASSERT_TRUE(GetFileNameExt(logical, phys, &st, &en));
  EXPECT_EQ(phys, "x.wav");
  EXPECT_EQ(st, 5);

  // Without an index part the name is still registered, and -1 for both ends tells that no range
  // was given.
  logical = RegisterExtFileName("l=p");
  ASSERT_TRUE(GetFileNameExt(logical, phys, &st, &en));
  EXPECT_EQ(phys, "p");
  EXPECT_EQ(st, -1);
  EXPECT_EQ(en, -1);
}

TEST_F(ExtNames, RingOfFiveAndAmbiguousNames) {
  // The returned pointer refers to a slot in the ring. This name and the four below fill all five
  // slots, so the sixth registration reuses the first one, and the old pointer then reads the new
  // entry. A caller must not hold it longer than that.
  const char *first = RegisterExtFileName("n=old[1,2]");
  for (int i = 0; i < 4; ++i) RegisterExtFileName(("o" + std::to_string(i) + "=x").c_str());
  const char *second = RegisterExtFileName("n=new[3,4]");  // overwrites the oldest slot
  EXPECT_EQ(first, second);

  // This replaces o0 in the second slot, so two entries are now called n. The literal "n" below is
  // not the address of any slot and can only match by text; the newest entry wins, with a warning.
  RegisterExtFileName("n=newer[5,6]");
  std::string phys;
  long st, en;
  Console c = Capture([&] { ASSERT_TRUE(GetFileNameExt("n", phys, &st, &en)); });
  EXPECT_EQ(phys, "newer");
  EXPECT_EQ(c.out, " WARNING [-1]  GetFileNameExt: ambiguous extended file name n=newer[5,6] in <Uninitialised>\n");
  EXPECT_EQ(toolkitErrorFlag, 0);

  c = Capture([&] { ASSERT_TRUE(GetFileNameExt(second, phys, &st, &en)); });
  EXPECT_EQ(phys, "new");  // its own slot, no warning
  EXPECT_EQ(c.out, "");
}

// A broken index part is reported, but the name is registered anyway with what could be parsed:
// the logical name is returned, and without the closing bracket the start is still 1.
TEST_F(ExtNames, BrokenIndexPartsAreReported) {
  const char *l = nullptr;
  Console c = Capture([&] { l = RegisterExtFileName("a=b[10]"); });
  EXPECT_NE(c.err.find("RegisterExtFileName: comma missing in index spec"), std::string::npos);
  EXPECT_STREQ(l, "a");
  c = Capture([&] { l = RegisterExtFileName("c=d[1,2"); });
  EXPECT_NE(c.err.find("RegisterExtFileName: ] missing in index spec"), std::string::npos);
  std::string phys;
  long st, en;
  ASSERT_TRUE(GetFileNameExt(l, phys, &st, &en));
  EXPECT_EQ(phys, "d");
  EXPECT_EQ(st, 1);
}

// Extended names are on unless the configuration turns them off. While on, taking the argument
// registers it and returns only the logical part; when off, the text comes through untouched.
TEST_F(ExtNames, ArgumentsAreRegisteredWhileExtendFileNamesIsOn) {
  ASSERT_EQ(Shell({"p", "w=f.wav[0,99]"}), SUCCESS);
  const char *l = TakeStringArg();
  EXPECT_STREQ(l, "w");
  std::string cfg = dir.Write("c", "EXTENDFILENAMES = F\n");
  ASSERT_EQ(Shell({"p", "-C", cfg.c_str(), "w=f.wav[0,99]"}), SUCCESS);
  EXPECT_STREQ(TakeStringArg(), "w=f.wav[0,99]");
}

TEST_F(Args, ExitProgramReturnsAndStandardOptionsPrint) {
  ASSERT_EQ(Shell({"p"}), SUCCESS);
  ExitProgram(1);  // the toolkit never ends the process
  // The letters choose which optional lines are printed, so -H and -Q appear and -B does not. The
  // -A line comes first although it was not asked for.
  Console c = Capture([] { PrintStandardOptions("HQ"); });
  EXPECT_NE(c.out.find(" -H mmf  Load HMM macro file mmf\n"), std::string::npos);
  EXPECT_NE(c.out.find(" -Q      Print command summary\n"), std::string::npos);
  EXPECT_EQ(c.out.find(" -B "), std::string::npos);
  EXPECT_EQ(c.out.rfind(" -A      Print command line arguments         off\n", 0), 0u);
}
