// Tiny model sets for the adaptation and forward-backward tests: model
// definition texts with chosen means, base classes and transforms, a small
// item-list reader for the base classes, parameter files of synthetic frames,
// and a fixture that starts the adaptation module with given settings.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HAdapt.h"
#include "hmm/HFB.h"
#include "hmm/HMap.h"
#include "tests/hmm/test_hmodel_support.h"

namespace adapttest {

struct Mix {
  std::vector<float> mean;
  std::vector<float> var;
  float weight = 1.0f;
};
using State = std::vector<Mix>;
struct Model {
  std::string name;
  std::vector<State> states;  // emitting states in order
  bool tee = false;           // an entry-to-exit transition as well
};

inline void Put(std::ostringstream& o, const std::vector<float>& v) {
  for (float x : v) o << ' ' << x;
  o << '\n';
}

// A left-to-right model of its states, each staying with 0.5; a tee model
// leaves the entry for the exit with 0.5.
inline std::string ModelText(const Model& m) {
  std::ostringstream o;
  int N = static_cast<int>(m.states.size()) + 2;
  o << "~h \"" << m.name << "\"\n<BEGINHMM>\n<NUMSTATES> " << N << '\n';
  for (int j = 2; j < N; ++j) {
    const State& st = m.states[j - 2];
    o << "<STATE> " << j << '\n';
    if (st.size() > 1) o << "<NUMMIXES> " << st.size() << '\n';
    for (size_t k = 0; k < st.size(); ++k) {
      if (st.size() > 1) o << "<MIXTURE> " << k + 1 << ' ' << st[k].weight << '\n';
      o << "<MEAN> " << st[k].mean.size() << '\n';
      Put(o, st[k].mean);
      o << "<VARIANCE> " << st[k].var.size() << '\n';
      Put(o, st[k].var);
    }
  }
  o << "<TRANSP> " << N << '\n';
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      double p = 0.0;
      if (i == 1 && j == 2) p = m.tee ? 0.5 : 1.0;
      if (i == 1 && j == N && m.tee) p = 0.5;
      if (i > 1 && i < N && (j == i || j == i + 1)) p = 0.5;
      o << ' ' << p;
    }
    o << '\n';
  }
  o << "<ENDHMM>\n";
  return o.str();
}

inline std::string SetText(int dim, const std::vector<Model>& models, const std::string& options = "",
                           const std::string& tail = "") {
  std::ostringstream o;
  o << "~o\n<STREAMINFO> 1 " << dim << "\n<VECSIZE> " << dim << "<NULLD><USER><DIAGC>" << options << "\n";
  for (const auto& m : models) o << ModelText(m);
  o << tail;
  return o.str();
}

inline std::string ListText(const std::vector<Model>& models) {
  std::string s;
  for (const auto& m : models) s += m.name + "\n";
  return s;
}

// A square matrix of rows as "<XFORM> r c" text.
inline std::string XFormText(const std::vector<std::vector<float>>& rows) {
  std::ostringstream o;
  o << "<XFORM> " << rows.size() << ' ' << rows[0].size() << '\n';
  for (const auto& r : rows) Put(o, r);
  return o.str();
}

// ---------------------------------------------------------------------------
// Base-class item lists: "{ pattern.state[a-b].mix[c-d], ... }" (stream 1)
// or "{ pattern.state[a-b].stream[e-f].mix[c-d], ... }", the model pattern
// matched against physical model names.

inline bool ReadRange(InputSource* src, const char* word, int* lo, int* hi) {
  for (const char* w = word; *w; ++w)
    if (NextSourceChar(src) != *w) return false;
  std::string a, b;
  int c = NextSourceChar(src);
  while (c >= '0' && c <= '9') a += static_cast<char>(c), c = NextSourceChar(src);
  if (c == '-') {
    c = NextSourceChar(src);
    while (c >= '0' && c <= '9') b += static_cast<char>(c), c = NextSourceChar(src);
  }
  if (c != ']' || a.empty()) return false;
  *lo = std::stoi(a);
  *hi = b.empty() ? *lo : std::stoi(b);
  return true;
}

inline ReturnStatus TestItemListParser(ItemLink** list, char type, HMMSet* hset, InputSource* src, bool) {
  if (type != 'm') return FAIL;
  SkipSourceWhiteSpace(src);
  if (NextSourceChar(src) != '{') return FAIL;
  for (;;) {
    SkipSourceWhiteSpace(src);
    std::string pat;
    int c = NextSourceChar(src);
    while (c != '.' && c != EOF) pat += static_cast<char>(c), c = NextSourceChar(src);
    int s0, s1, m0, m1, t0 = 1, t1 = 1;
    if (c != '.' || !ReadRange(src, "state[", &s0, &s1) || NextSourceChar(src) != '.') return FAIL;
    c = NextSourceChar(src);
    if (c == 's' && (!ReadRange(src, "tream[", &t0, &t1) || NextSourceChar(src) != '.' ||
                     (c = NextSourceChar(src)) != 'm'))
      return FAIL;
    if (c != 'm' || !ReadRange(src, "ix[", &m0, &m1)) return FAIL;
    for (unsigned b = 0; b < hset->macroBuckets; ++b)
      for (Macro* m = hset->macroTable[b]; m != nullptr; m = m->next) {
        if (m->type != 'h' || !WildcardMatch(m->id->text, pat.c_str())) continue;
        auto* hmm = static_cast<HMMDef*>(m->structure);
        for (int j = s0; j <= s1 && j < hmm->numStates; ++j)
          for (int st = t0; st <= t1 && st <= hset->swidth[0]; ++st) {
            StreamEntry* se = &hmm->states[j]->streams[st];
            for (int k = m0; k <= m1 && k <= se->nMix; ++k) {
              auto* l = static_cast<ItemLink*>(New(&gcheap, sizeof(ItemLink)));
              *l = ItemLink{hmm, &se->cpdf[k], *list};
              *list = l;
            }
          }
      }
    SkipSourceWhiteSpace(src);
    c = NextSourceChar(src);
    if (c == '}') return SUCCESS;
    if (c != ',') return FAIL;
  }
}

// ---------------------------------------------------------------------------
// Parameter files of USER vectors

inline void PutBE(std::string& b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline void WriteParmFile(const std::string& path, const std::vector<std::vector<float>>& rows) {
  std::string b;
  int w = static_cast<int>(rows[0].size());
  PutBE(b, static_cast<uint32_t>(rows.size()), 4);
  PutBE(b, 100000, 4);
  PutBE(b, static_cast<uint32_t>(4 * w), 2);
  PutBE(b, USER, 2);
  for (const auto& r : rows)
    for (float v : r) {
      uint32_t u;
      std::memcpy(&u, &v, 4);
      PutBE(b, u, 4);
    }
  std::ofstream(path, std::ios::binary) << b;
}

// ---------------------------------------------------------------------------
// A started toolkit with the adaptation module set up from `config`.

class AdaptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    SetItemListParser(TestItemListParser);
    toolkitErrorFlag = 0;
  }
  void TearDown() override {
    ResetAdaptHeaps();
    InitModelToolkit();
    ResetForwardBackwardSettings();
    SetItemListParser(nullptr);
  }
  // Reads `config` (may be empty) and starts the module with it.
  void StartAdapt(const std::string& config) {
    ResetShellState();
    std::string cfg = WriteBelow(dir, "adapt.cfg", config + "\n");
    const char* argv[] = {"test", "-C", cfg.c_str()};
    InitShell(3, argv);
    InitAdaptModule(&control);
    InitMAP();
  }
  HMMSet* LoadSet(const std::string& mmf, const std::string& list) {
    std::string m = WriteBelow(dir, "hmmdefs", mmf);
    std::string l = WriteBelow(dir, "hmmlist", list);
    ReturnStatus r;
    HMMSet* hset = sets.Load(m, l, &r);
    EXPECT_EQ(r, SUCCESS);
    return r == SUCCESS ? hset : nullptr;
  }
  // Transform macros from a file of their own, read after the set is loaded
  // (its components are numbered by then, which base classes need).
  AdaptXForm* LoadXForm(HMMSet* hset, const char* name, const std::string& text) {
    std::string f = WriteBelow(dir, std::string(name) + ".xf", text);
    return LoadAdaptXFormMacro(hset, name, f.c_str());
  }
  MixPDF* Comp(HMMSet* hset, const char* model, int state, int mix) {
    Macro* m = LookupMacro(hset, 'h', LookupLabId(model, false));
    if (m == nullptr) return nullptr;
    return static_cast<HMMDef*>(m->structure)->states[state]->streams[1].cpdf[mix].pdf;
  }

  TempDir dir;
  ModelSets sets;
  XFormControl control;
};

}  // namespace adapttest
