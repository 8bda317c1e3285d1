// The grammar compiler: the engine's grammar form, the language's operators
// read back through the lattice reader, syntax errors, repeated runs.
#include <gtest/gtest.h>


#include <cstdio>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "hmm/HDict.h"
#include "hmm/HMem.h"
#include "hmm/HNet.h"
#include "hmm/HParse.h"
#include "tests/hmm/test_hmodel_support.h"
#include "tests/hmm/test_hvite_util.h"


namespace {


class HParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    toolkitErrorFlag = 0;
  }
  void TearDown() override {
    if (configured_) ResetShellState();
  }
  // Settings read for the rest of the test.
  void Configure(const std::string &text) {
    std::string cfg = dir.Write("settings.cfg", text);
    configured_ = true;
    ASSERT_EQ(ReadConfigFile(cfg.c_str()), SUCCESS);
  }
  // Compiles a grammar text; returns the written network ("" when none).
  std::string Compile(const std::string &grammar, Console *out = nullptr) {
    std::string gram = dir.Write("g.gram", grammar);
    std::string net = dir.File("g.wdnet");
    std::remove(net.c_str());
    const char *argv[] = {"", gram.c_str(), net.c_str()};
    int rc = -1;
    Console c = Capture([&] { rc = HParse(3, argv); });
    EXPECT_EQ(rc, 0);
    if (out) *out = c;
    return TempDir::Read(net);
  }
  // Word sequences the written network accepts (null nodes skipped), as
  // space-joined texts, up to a length.
  std::set<std::string> Sentences(const std::string &netText, size_t maxWords) {
    std::string fn = dir.Write("read.wdnet", netText);
    FILE *f = std::fopen(fn.c_str(), "r");
    Vocabulary voc;
    SetupVocabulary(&voc);
    MemoryHeap heap;
    CreateHeap(&heap, "test lattice", MSTAK, 1, 0.0f, 10000, 100000);
    Lattice *lat = ReadLattice(f, &heap, &voc, TRUE, TRUE);
    std::fclose(f);
    std::set<std::string> out;
    if (lat) {
      int start = -1;
      for (int i = 0; i < lat->nn; ++i)
        if (!lat->lnodes[i].pred) start = i;
      struct Item {
        int node;
        std::vector<std::string> words;
      };
      std::vector<Item> todo{{start, {}}};
      while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        LatticeNode *ln = &lat->lnodes[it.node];
        if (ln->word && ln->word != voc.nullWord) it.words.push_back(ln->word->wordName->text);
        if (it.words.size() > maxWords) continue;
        if (!ln->foll) {
          std::string s;
          for (auto &w : it.words) s += (s.empty() ? "" : " ") + w;
          out.insert(s);
        }
        for (LatticeArc *a = ln->foll; a; a = a->farc) todo.push_back({int(a->end - lat->lnodes), it.words});
      }
    }
    DeleteHeap(&heap);
    ClearVocabulary(&voc);
    return out;
  }
  TempDir dir;

 private:
  bool configured_ = false;
};

TEST_F(HParseTest, EngineGrammarGivesTheSharedNullNodeNetwork) {
  std::string net = Compile("(SENT-START (A B| C D) SENT-END)\n");
  EXPECT_EQ(toolkitErrorFlag, 0);
  // Start and end are null nodes; B and D share one successor set, written
  // as the null node 5 in front of SENT-END.
  EXPECT_EQ(net,
            "VERSION=1.0\n"
            "N=9    L=9    \n"
            "I=0    W=!NULL               \n"
            "I=1    W=!NULL               \n"
            "I=2    W=SENT-START          \n"
            "I=3    W=A                   \n"
            "I=4    W=B                   \n"
            "I=5    W=!NULL               \n"
            "I=6    W=C                   \n"
            "I=7    W=D                   \n"
            "I=8    W=SENT-END            \n"
            "J=0     S=8    E=1    \n"
            "J=1     S=0    E=2    \n"
            "J=2     S=2    E=3    \n"
            "J=3     S=3    E=4    \n"
            "J=4     S=4    E=5    \n"
            "J=5     S=7    E=5    \n"
            "J=6     S=2    E=6    \n"
            "J=7     S=6    E=7    \n"
            "J=8     S=5    E=8    \n");
  EXPECT_EQ(Sentences(net, 6), (std::set<std::string>{"SENT-START A B SENT-END", "SENT-START C D SENT-END"}));
}

TEST_F(HParseTest, OperatorsVariablesNamesAndComments) {
  struct Case {
    const char *grammar;
    std::set<std::string> sentences;  // all accepted sentences of up to 4 words
  };
  const Case cases[] = {
      {"( a [ b ] c )", {"a c", "a b c"}},
      {"( a { b } c )", {"a c", "a b c", "a b b c"}},
      {"( a < b > c )", {"a b c", "a b b c"}},
      {"$x = a | b ; ( $x $x )", {"a a", "a b", "b a", "b b"}},
      // A redefinition that names its variable nests the earlier definition.
      {"$x = a | b ; $x = $x c ; ( $x )", {"a c", "b c"}},
      // Loops within loops: a glue node that loops to itself, and a
      // reference that does, once glue removal has run over its definition.
      {"( a { { b } } c )", {"a c", "a b c", "a b b c"}},
      {"( a < { b } > c )", {"a c", "a b c", "a b b c"}},
      {"$z = b ; $y = a < $z > c ; ( $y )", {"a b c", "a b b c"}},
      {"( a /* a comment\n over two lines */ b )", {"a b"}},
      {"( a b\\(c\\) )", {"a b(c)"}},
      {"( one | two | three )", {"one", "two", "three"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.grammar);
    toolkitErrorFlag = 0;
    std::string net = Compile(c.grammar);
    EXPECT_EQ(toolkitErrorFlag, 0);
    EXPECT_EQ(Sentences(net, 4), c.sentences);
  }
  std::string longName(100, 'x');
  std::string net = Compile("( " + longName + " )");
  EXPECT_EQ(Sentences(net, 2), (std::set<std::string>{std::string(80, 'x')}));
}

TEST_F(HParseTest, AGrammarLineOfAnyLengthIsRead) {
  // The engine writes its whole grammar on one line without a line end.
  std::string grammar = "(SENT-START (", word(40, 'W');
  std::set<std::string> sentences;
  for (int i = 0; i < 30; ++i) {
    const std::string w = word + std::to_string(i);
    grammar += (i ? "| " : "") + w + " END ";
    sentences.insert("SENT-START " + w + " END SENT-END");
  }
  grammar += ") SENT-END)";
  ASSERT_GT(grammar.size(), 1000u);
  std::string net = Compile(grammar);
  EXPECT_EQ(toolkitErrorFlag, 0);
  EXPECT_EQ(Sentences(net, 4), sentences);
}

TEST_F(HParseTest, SyntaxErrorsReportAndReturnWithoutWriting) {
  struct Case {
    const char *grammar;
    const char *message;
  };
  const Case cases[] = {
      {"( a b", "ParseError: ) expected"},
      {"( a ) b", "ParseError: Garbage at end of file"},
      {"a b", "ParseError: variable expected"},
      {"$x a ; ( $x )", "ParseError: = expected"},
      {"$x = a ( b )", "ParseError: ; expected"},
      {"$x = a ; $x", "ParseError: = expected"},
      {"( a [ b )", "ParseError: ] expected"},
      {"( a { b )", "ParseError: } expected"},
      {"( a < b )", "ParseError: > expected"},
      {"( a % ( )", "ParseError: External name expected"},
      {"( | )", "ParseError: Factor expected"},
      {"( a /* open", "ParseError: Unexpected EOF"},
      {"( $y )", "[+3130]  PVariable: Variable y is undefined"},
      {"( $x ) $x = a ;", "[+3130]  PVariable: Variable x is undefined"},
  };
  // Self-nested definitions multiply: 4^9 words from a few lines, 4^40
  // (past what a count holds) from a few more; both are sized and refused
  // before anything is copied, under a code of their own.
  std::string nested = "$x = a | b ;\n";
  for (int i = 0; i < 9; ++i) nested += "$x = $x $x $x $x ;\n";
  std::string deeper = nested;
  for (int i = 9; i < 40; ++i) deeper += "$x = $x $x $x $x ;\n";
  nested += "( $x )";
  deeper += "( $x $x )";
  // A node's links are counted in 16 bits: 32767 alternatives fit, one more
  // is refused rather than counted over, under a code of its own (an
  // undefined variable's 3130 would send a reader after the wrong fault).
  auto alternatives = [](int n) {
    std::string g = "( w0";
    for (int i = 1; i < n; ++i) g += " | w" + std::to_string(i);
    return g + " )";
  };
  const std::string tooMany = alternatives(32768);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({nested.c_str(), "[+3133]  ExpandSubNetDefs: network of more than 200000 nodes (1223342)"});
  all.push_back({deeper.c_str(), "[+3133]  ExpandSubNetDefs: network of more than 200000 nodes (too many)"});
  all.push_back({tooMany.c_str(), "[+3132]  AddLink: link set of more than 32767 links"});
  for (const Case &c : all) {
    SCOPED_TRACE(c.grammar);
    toolkitErrorFlag = 0;
    Console out;
    std::string net = Compile(c.grammar, &out);
    EXPECT_EQ(toolkitErrorFlag, 1);
    EXPECT_NE(out.err.find(c.message), std::string::npos) << out.out << out.err;
    EXPECT_EQ(net, "");
  }
  toolkitErrorFlag = 0;
  EXPECT_NE(Compile(alternatives(32767)), "");
  EXPECT_EQ(toolkitErrorFlag, 0);
  // A syntax error shows the line and a caret.
  Console out;
  Compile("( a ] )", &out);
  EXPECT_NE(out.out.find("( a ] )\n    ^  *** Error 7"), std::string::npos) << out.out;
  // No arguments after the program slot: the usage, and the process goes on.
  const char *argv[] = {""};
  out = Capture([&] { HParse(1, argv); });
  EXPECT_EQ(out.out.rfind("\nUSAGE: HParse [options] netFile latFile\n"
                          " Option                                       Default\n"
                          " -b ",
                          0),
            0u)
      << out.out;
  // With the version listing asked for, that listing instead of the usage.
  {
    const char *argvV[] = {"", "-V"};
    struct Forget {
      ~Forget() { ResetShellState(); }
    } forget;
    out = Capture([&] { HParse(2, argvV); });
    EXPECT_NE(out.out.find("Native Version Information"), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("USAGE"), std::string::npos) << out.out;
  }
  // A grammar file that does not exist.
  toolkitErrorFlag = 0;
  std::string absent = dir.File("absent.gram"), net = dir.File("x.wdnet");
  const char *argv3[] = {"", absent.c_str(), net.c_str()};
  out = Capture([&] { HParse(3, argv3); });
  EXPECT_EQ(toolkitErrorFlag, 1);
  EXPECT_NE(out.err.find("InitScan: Cannot open Network Defn file"), std::string::npos);
}

TEST_F(HParseTest, TriLoopsFollowTheContextsOfTheirAlternatives) {
  struct Case {
    const char *grammar;
    size_t maxWords;
    std::set<std::string> sentences;  // all accepted sentences of up to maxWords
  };
  const Case cases[] = {
      // Without contexts every alternative may follow every other.
      {"( s << a | b >> e )", 4, {"s a e", "s b e", "s a a e", "s a b e", "s b a e", "s b b e"}},
      // b-c+a follows a-b+c; the loop begins before a and ends after c.
      {"( << TLOOP_BEGIN+a | x-a+b | a-b+c | b-c+a | c-TLOOP_END >> )", 4, {"x-a+b a-b+c b-c+a"}},
      {"( << TLOOP_BEGIN+a | a-a+a | a-TLOOP_END >> )", 3,
       {"a-a+a", "a-a+a a-a+a", "a-a+a a-a+a a-a+a"}},
      // A variable as a context stands for the names its network starts with.
      {"$v = a | b ; ( << TLOOP_BEGIN+$v | a-TLOOP_END | a | b | c >> )", 2, {"a", "a a", "b a"}},
      // A variable as a centre becomes a copy of its network.
      {"$v = a | b ; ( << TLOOP_BEGIN+$v | x-$v+c | c | c-TLOOP_END >> )", 3,
       {"a c", "b c", "a c c", "b c c"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.grammar);
    toolkitErrorFlag = 0;
    Console out;
    std::string net = Compile(c.grammar, &out);
    EXPECT_EQ(toolkitErrorFlag, 0) << out.err;
    EXPECT_EQ(Sentences(net, c.maxWords), c.sentences);
  }
  // The written network of a small loop: alternatives with equal successors
  // share one null node.
  // s leads into the loop; after a or b comes the null node 4, from which
  // the loop goes on with a or b or leaves to e.
  EXPECT_EQ(Compile("( s << a | b >> e )\n"),
            "VERSION=1.0\n"
            "N=7    L=9    \n"
            "I=0    W=!NULL               \n"
            "I=1    W=!NULL               \n"
            "I=2    W=s                   \n"
            "I=3    W=a                   \n"
            "I=4    W=!NULL               \n"
            "I=5    W=b                   \n"
            "I=6    W=e                   \n"
            "J=0     S=6    E=1    \n"
            "J=1     S=0    E=2    \n"
            "J=2     S=2    E=3    \n"
            "J=3     S=4    E=3    \n"
            "J=4     S=3    E=4    \n"
            "J=5     S=5    E=4    \n"
            "J=6     S=2    E=5    \n"
            "J=7     S=4    E=5    \n"
            "J=8     S=4    E=6    \n");
  // An alternative that nothing may follow the loop's begin into (x-b:
  // TLOOP_BEGIN leads to a only, and no centre is x) has no predecessors and
  // goes; the successor set it shared with a is then a's alone, and a leads
  // to itself and to the end without a null node between.
  EXPECT_EQ(Compile("( << TLOOP_BEGIN+a | a | x-b >> )\n"),
            "VERSION=1.0\n"
            "N=3    L=3    \n"
            "I=0    W=!NULL               \n"
            "I=1    W=!NULL               \n"
            "I=2    W=a                   \n"
            "J=0     S=2    E=1    \n"
            "J=1     S=0    E=2    \n"
            "J=2     S=2    E=2    \n");
  for (const char *bad : {"( << a b | c >> )", "( << [ a ] | b >> )"}) {
    toolkitErrorFlag = 0;
    Console out;
    EXPECT_EQ(Compile(bad, &out), "");
    EXPECT_EQ(toolkitErrorFlag, 1);
    EXPECT_NE(out.err.find("MakeTriLoop: Incorrectly formed tri-loop detected"), std::string::npos);
  }
  Console out;
  EXPECT_EQ(Compile("( << a | b > )", &out), "");
  EXPECT_NE(out.err.find("ParseError: >> expected"), std::string::npos);
}

TEST_F(HParseTest, TraceFollowsTheSteps) {
  ASSERT_NO_FATAL_FAILURE(Configure("HPARSE: TRACE = 13\n"));
  Console out;
  Compile("( a b )", &out);
  // Each glue-removal pass shows the network it starts from.
  const size_t creating = out.out.find("Creating HParse net from file "),
               glue = out.out.find("RemoveGlue Iteration: 1\n$$$HPARSE_ENTER\n  Pred:  ---\n  Succ: [U:1] <Blank> \n"),
               memory = out.out.find("Memory statistics after generating HParse network:\n"),
               generating = out.out.find("Generating Lattice with 4 nodes and 3 links\n"),
               writing = out.out.find("Writing Word Lattice to ");
  ASSERT_NE(writing, std::string::npos) << out.out;
  EXPECT_LT(creating, glue);
  EXPECT_LT(glue, memory);
  EXPECT_LT(memory, generating);
  EXPECT_LT(generating, writing);
}

// One line of the heap statistics: "nblk=..., siz=CUR*ELEM, used=..., alloc=... : NAME[K]".
struct HeapLine {
  size_t blockSize, elemSize, used;
  char kind;
};

// The statistics' lines in their order (newest heap first).
std::vector<std::pair<std::string, HeapLine>> HeapList(const std::string &text) {
  std::vector<std::pair<std::string, HeapLine>> heaps;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    HeapLine h;
    char name[128];
    if (std::sscanf(line.c_str(), "nblk=%*d, siz=%zu*%zu , used=%zu, alloc=%*u : %127[^[][%c]", &h.blockSize,
                    &h.elemSize, &h.used, name, &h.kind) == 5)
      heaps.emplace_back(name, h);
  }
  return heaps;
}

std::map<std::string, HeapLine> HeapLines(const std::string &text) {
  std::map<std::string, HeapLine> heaps;
  for (const auto &[name, h] : HeapList(text)) heaps[name] = h;
  return heaps;
}

Boolean IsCompilerHeap(const std::string &name) { return name.rfind("HParse ", 0) == 0; }

std::set<std::string> CompilerHeaps() {
  std::set<std::string> names;
  for (const auto &[name, h] : HeapLines(Capture([] { PrintHeapStatistics(); }).out))
    if (IsCompilerHeap(name)) names.insert(name);
  return names;
}

TEST_F(HParseTest, ARunKeepsItsRecordsOnItsOwnHeapsAndDeletesThem) {
  ASSERT_NO_FATAL_FAILURE(Configure("HPARSE: TRACE = 4\n"));
  Console out;
  Compile("$x = I | YOU ;\n(SENT-START ($x LIKE TEA| TEA $x LIKE) SENT-END)", &out);
  const size_t at = out.out.find("Memory statistics after generating HParse network:\n");
  ASSERT_NE(at, std::string::npos) << out.out;
  const std::map<std::string, HeapLine> heaps = HeapLines(out.out.substr(at));
  struct Expected {
    const char *name;
    char kind;
    size_t blockSize;
  };
  // The definitions are gone by then, their heap reset to its first block size.
  for (const Expected &e : {Expected{"HParse Node Heap", 'M', 512}, Expected{"HParse LinkSet Heap", 'M', 1024},
                            Expected{"HParse Link Chunk Heap", 'M', 1024},
                            Expected{"HParse Large Links Heap", 'C', 0}, Expected{"HParse SubNet Heap", 'M', 1000}}) {
    SCOPED_TRACE(e.name);
    auto it = heaps.find(e.name);
    ASSERT_NE(it, heaps.end()) << out.out;
    EXPECT_EQ(it->second.kind, e.kind);
    EXPECT_EQ(it->second.blockSize, e.blockSize);
  }
  EXPECT_EQ(heaps.at("HParse Link Chunk Heap").elemSize, 3 * sizeof(void *));
  EXPECT_GT(heaps.at("HParse Node Heap").used, 0u);
  // After any run, one that wrote its lattice or one a report ended at any
  // step, only the heap of large link arrays is left, and it is empty.
  for (const char *grammar : {"( a b )", "$x = a ; ( $x << a | b >> [ c ] )", "( a ( b )", "( << a b >> )",
                              "$x = << a-b | b-a >> ; ( $x $y )"}) {
    SCOPED_TRACE(grammar);
    Compile(grammar);
    EXPECT_EQ(CompilerHeaps(), std::set<std::string>{"HParse Large Links Heap"});
    const std::map<std::string, HeapLine> after = HeapLines(Capture([] { PrintHeapStatistics(); }).out);
    EXPECT_EQ(after.at("HParse Large Links Heap").used, 0u);
  }
  // A later run makes its heaps again, the one of large link arrays too, and
  // the statistics list each once, newest first.
  Compile("( a b )", &out);
  std::vector<std::string> order;
  for (const auto &[name, h] : HeapList(out.out.substr(out.out.find("Memory statistics"))))
    if (IsCompilerHeap(name)) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"HParse SubNet Heap", "HParse Large Links Heap", "HParse Link Chunk Heap",
                                             "HParse LinkSet Heap", "HParse Node Heap"}))
      << out.out;
}

TEST_F(HParseTest, CompatibilityModeMakesOneWordOfEachWordBracket) {
  const std::string grammar = "( WD_BEGIN hh ax WD_END%WORD | OTHER )";
  // Off: the brackets are words like any other.
  EXPECT_EQ(Sentences(Compile(grammar), 4),
            (std::set<std::string>{"WD_BEGIN hh ax WD_END", "OTHER"}));
  ASSERT_NO_FATAL_FAILURE(Configure("HPARSE: V1COMPAT = T\n"));
  toolkitErrorFlag = 0;
  std::string net = Compile(grammar);
  EXPECT_EQ(toolkitErrorFlag, 0);
  // The bracket is one word node, named by its word end; the models inside
  // it vanish.
  EXPECT_EQ(net,
            "VERSION=1.0\n"
            "N=5    L=5    \n"
            "I=0    W=!NULL               \n"
            "I=1    W=!NULL               \n"
            "I=2    W=WORD                \n"
            "I=3    W=!NULL               \n"
            "I=4    W=OTHER               \n"
            "J=0     S=3    E=1    \n"
            "J=1     S=0    E=2    \n"
            "J=2     S=2    E=3    \n"
            "J=3     S=4    E=3    \n"
            "J=4     S=0    E=4    \n");
  EXPECT_EQ(Sentences(net, 4), (std::set<std::string>{"WORD", "OTHER"}));
  struct Case {
    const char *grammar;
    const char *message;
  };
  const Case cases[] = {
      {"( WD_BEGIN a )", "FindNodeTypes: Different num WD_BEGIN (1) & WD_END nodes (0)"},
      {"( WD_BEGIN WD_END%w )", "FindNodeTypes: incorrect WD_BEGIN node connection"},
      {"( WD_BEGIN a b WD_END%w WD_END%v WD_BEGIN )",
       "LabelInternal: incorrect WD_BEGIN/WD_END node connection"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.grammar);
    toolkitErrorFlag = 0;
    Console out;
    EXPECT_EQ(Compile(c.grammar, &out), "");
    EXPECT_EQ(toolkitErrorFlag, 1);
    EXPECT_NE(out.err.find(c.message), std::string::npos) << out.err;
  }
}

TEST_F(HParseTest, TwoHundredCompilationsKeepMemoryFlat) {
  const std::string grammar = "(SENT-START (I LIKE TEA| I LIKE TOO| YOU LIKE TEA) SENT-END)\n";
  for (int i = 0; i < 20; ++i) Compile(grammar);
  size_t before = AllocatedBytes();
  size_t stackBlocks = HeapBlockCount(&globalStack);
  for (int i = 0; i < 200; ++i) Compile(grammar);
  EXPECT_LT(AllocatedBytes(), before + 16 * 1024);
  EXPECT_EQ(HeapBlockCount(&globalStack), stackBlocks);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

}  // namespace
