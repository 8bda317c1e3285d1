// HParse: the grammar compiler (see HParse.h).
#include "hmm/HParse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMem.h"
#include "hmm/HNet.h"
#include "hmm/HShell.h"

namespace {

constexpr int MAXIDENT = 80;  // characters of one name
// Nodes of a network with every variable expanded: far beyond any grammar of
// sentences, well short of what nested definitions can multiply to.
constexpr size_t kMaxNetworkNodes = 200000;

enum GrammarSymbol {
  NameSym = 0, VarSym = 1, LParSym = 3, RParSym = 4, LBraceSym = 5, RBraceSym = 6,
  LAngleSym = 7, RAngleSym = 8, LBrakSym = 9, RBrakSym = 10, LTriSym = 11, RTriSym = 12,
  EqualsSym = 13, SemiSym = 14, BarSym = 15, PercentSym = 16, EofSym = 17
};

enum NodeKind { Unclassified = 0, InternalNode = 1, WordNode = 2, WordBeginNode = 3,
                WordEndNode = 4, NullNode = 5 };

struct GNode;
struct SubNetDef;

struct LinkSet {
  int shareCount = 0;
  std::vector<GNode *> links;
  int latNode = -1;  // lattice number of a shared set's null node
  bool arcsDone = false;
};

struct GNode {
  LabId name = nullptr;
  LabId extName = nullptr;
  LinkSet *succ = nullptr;
  LinkSet *pred = nullptr;
  int kind = Unclassified;
  int latNode = -1;
  bool dead = false;
  SubNetDef *def = nullptr;  // of a reference node: the definition it stands for
};

struct SubNetDef {
  GNode *entry = nullptr;
  GNode *exit = nullptr;
  std::vector<GNode *> nodes;
  size_t expandedSize = 0;  // nodes once every reference is expanded (saturating)
};

// Every record of one run, freed together when the run ends.
struct Arena {
  std::vector<std::unique_ptr<GNode>> nodes;
  std::vector<std::unique_ptr<LinkSet>> sets;
  GNode *NewNode(LabId name, std::vector<GNode *> &list) {
    nodes.push_back(std::make_unique<GNode>());
    GNode *n = nodes.back().get();
    n->name = name;
    n->extName = name;
    list.push_back(n);
    return n;
  }
  LinkSet *NewSet() {
    sets.push_back(std::make_unique<LinkSet>());
    return sets.back().get();
  }
};

struct Reserved {
  LabId enter, exit, subNet, wdBegin, wdEnd, enterExit, tloopBegin, tloopEnd;
};

struct ParseAbort {};

class Compiler {
 public:
  Compiler(FILE *f, int trace, bool v1Compat) : f_(f), trace_(trace), v1Compat_(v1Compat) {
    res_.enter = LookupLabId("$$$HPARSE_ENTER", true);
    res_.exit = LookupLabId("$$$HPARSE_EXIT", true);
    res_.wdBegin = LookupLabId("WD_BEGIN", true);
    res_.wdEnd = LookupLabId("WD_END", true);
    res_.subNet = LookupLabId("$$$HParse_SubNet", true);
    res_.enterExit = LookupLabId("$$$HPARSE_ENTEREXITNODE", true);
    res_.tloopBegin = LookupLabId("TLOOP_BEGIN", true);
    res_.tloopEnd = LookupLabId("TLOOP_END", true);
  }
  ~Compiler() {
    for (auto &d : defs_) d.first->aux = nullptr;
  }

  // Parses the whole file into the main network; false after an error.
  bool Parse() {
    try {
      ch_ = ' ';
      GetSym();
      while (sym_ != LParSym && sym_ != EofSym) {
        if (sym_ != VarSym) ParseError(4);
        LabId var = ident_;
        GetSym();
        if (sym_ != EqualsSym) ParseError(5);
        GetSym();
        auto def = std::make_unique<SubNetDef>();
        PExpr(&def->entry, &def->exit, def->nodes);
        if (sym_ != SemiSym) ParseError(6);
        GetSym();
        RemoveGlue(def->nodes, def->entry, def->exit);
        def->expandedSize = ExpandedSize(def->nodes);
        var->aux = def.get();
        defs_.emplace_back(var, std::move(def));
      }
      if (sym_ != LParSym) ParseError(13);
      GetSym();
      entry_ = arena_.NewNode(res_.enter, nodes_);
      exit_ = arena_.NewNode(res_.exit, nodes_);
      GNode *e1, *e2;
      PExpr(&e1, &e2, nodes_);
      if (sym_ != RParSym) ParseError(7);
      GetSym();
      if (sym_ != EofSym) ParseError(2);
      Join(entry_, e1);
      Join(e2, exit_);
      if (!ExpandSubNetDefs(nodes_)) return false;
    } catch (ParseAbort &) {
      return false;
    }
    return true;
  }

  void Finish() {
    Prune();
    RemoveGlue(nodes_, entry_, exit_);
    if (trace_ & 4) {
      std::printf("Memory statistics after generating HParse network:\n");
      PrintHeapStatistics();
    }
    if (trace_ & 2) PrintNetwork();
  }

  Lattice *MakeLattice(Vocabulary *voc);

 private:
  // ----------------------------------------------------------------- scanner
  // Lines of any length: the engine writes a whole grammar as one line.
  void ReadLine() {
    line_.clear();
    pos_ = 0;
    int c;
    while ((c = std::fgetc(f_)) != EOF && c != '\n') line_ += char(c);
    if (c == EOF && line_.empty()) {
      eof_ = true;
      return;
    }
    line_ += ' ';  // a line end counts as a space
  }

  void NextCh() {
    if (eof_) {
      ch_ = '\0';
      return;
    }
    while (pos_ >= line_.size()) {
      ReadLine();
      if (eof_) {
        ch_ = '\0';
        return;
      }
    }
    ch_ = line_[pos_++];
  }

  static bool IsDelimiter(char c) { return std::strchr("%()/;<=>[]{|}", c) != nullptr; }

  void SkipSpaceAndComments() {
    for (;;) {
      while (ch_ != '\0' && std::isspace(static_cast<unsigned char>(ch_))) NextCh();
      if (ch_ == '/' && pos_ < line_.size() && line_[pos_] == '*') {
        NextCh();
        NextCh();
        char prev = '\0';
        while (!(prev == '*' && ch_ == '/')) {
          if (ch_ == '\0') ParseError(1);  // comment still open at the end of the file
          prev = ch_;
          NextCh();
        }
        NextCh();
        continue;
      }
      return;
    }
  }

  void ReadName() {
    std::string s;
    if (IsDelimiter(ch_)) {  // a lone "/" that opens no comment
      s += ch_;
      NextCh();
    }
    while (ch_ != '\0' && !std::isspace(static_cast<unsigned char>(ch_)) && !IsDelimiter(ch_)) {
      if (ch_ == '\\') {
        NextCh();
        if (ch_ == '\0') break;
      }
      if (int(s.size()) < MAXIDENT) s += ch_;
      NextCh();
    }
    ident_ = LookupLabId(s.c_str(), true);
  }

  void GetSym() {
    SkipSpaceAndComments();
    symPos_ = pos_;
    switch (ch_) {
      case '\0': sym_ = EofSym; return;
      case '(': sym_ = LParSym; break;
      case ')': sym_ = RParSym; break;
      case '{': sym_ = LBraceSym; break;
      case '}': sym_ = RBraceSym; break;
      case '[': sym_ = LBrakSym; break;
      case ']': sym_ = RBrakSym; break;
      case '|': sym_ = BarSym; break;
      case '=': sym_ = EqualsSym; break;
      case ';': sym_ = SemiSym; break;
      case '%': sym_ = PercentSym; break;
      case '<':
        NextCh();
        if (ch_ == '<') {
          sym_ = LTriSym;
          break;
        }
        sym_ = LAngleSym;
        return;
      case '>':
        NextCh();
        if (ch_ == '>') {
          sym_ = RTriSym;
          break;
        }
        sym_ = RAngleSym;
        return;
      case '$':
        NextCh();
        ReadName();
        sym_ = VarSym;
        return;
      default:
        ReadName();
        sym_ = NameSym;
        return;
    }
    NextCh();
  }

  [[noreturn]] void ParseError(int n) {
    static const char *const kMessages[] = {
        "ParseError: Unknown error number!!!", "ParseError: Unexpected EOF",
        "ParseError: Garbage at end of file", "ParseError: Factor expected",
        "ParseError: variable expected", "ParseError: = expected", "ParseError: ; expected",
        "ParseError: ) expected", "ParseError: ] expected", "ParseError: } expected",
        "ParseError: > expected", "ParseError: >> expected",
        "ParseError: External name expected", "ParseError: ( expected"};
    std::string shown = line_;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    std::printf("%s\n", shown.c_str());
    int spaces = int(pos_) - 2;
    for (int i = 0; i < spaces; ++i) std::putchar(' ');
    std::printf("^  *** Error %d\n", n);
    RaiseError(3150, "%s", kMessages[(n >= 1 && n <= 13) ? n : 0]);
    throw ParseAbort{};
  }

  // ----------------------------------------------------------------- network
  void Join(GNode *a, GNode *b) {
    if (!a->succ) {
      a->succ = arena_.NewSet();
      a->succ->shareCount = 1;
    }
    a->succ->links.push_back(b);
    if (!b->pred) {
      b->pred = arena_.NewSet();
      b->pred->shareCount = 1;
    }
    b->pred->links.push_back(a);
  }

  static bool HasLinks(const LinkSet *s) { return s && !s->links.empty(); }

  void PExpr(GNode **entry, GNode **exit, std::vector<GNode *> &list) {
    GNode *e1, *e2;
    PSequence(&e1, &e2, list);
    *entry = arena_.NewNode(nullptr, list);
    *exit = arena_.NewNode(nullptr, list);
    std::vector<GNode *> firsts{e1}, lasts{e2};
    while (sym_ == BarSym) {
      GetSym();
      PSequence(&e1, &e2, list);
      firsts.push_back(e1);
      lasts.push_back(e2);
    }
    // The alternatives share one predecessor set and one successor set.
    ShareSet(firsts, &GNode::pred, *entry, &Compiler::AddSucc);
    ShareSet(lasts, &GNode::succ, *exit, &Compiler::AddPred);
  }

  // Gives every node the glue node g on the named side, through one set
  // that the nodes without links there share, and records them on g.
  void ShareSet(const std::vector<GNode *> &nodes, LinkSet *GNode::*side, GNode *g,
                void (Compiler::*back)(GNode *, GNode *)) {
    LinkSet *shared = nullptr;
    for (GNode *n : nodes) {
      if (!(n->*side) && shared) {
        n->*side = shared;
        ++shared->shareCount;
      } else if (!(n->*side)) {
        n->*side = arena_.NewSet();
        (n->*side)->shareCount = 1;
        shared = n->*side;
        shared->links.push_back(g);
      } else {
        (n->*side)->links.push_back(g);
      }
      (this->*back)(g, n);
    }
  }

  void AddSucc(GNode *a, GNode *b) {
    if (!a->succ) {
      a->succ = arena_.NewSet();
      a->succ->shareCount = 1;
    }
    a->succ->links.push_back(b);
  }
  void AddPred(GNode *b, GNode *a) {
    if (!b->pred) {
      b->pred = arena_.NewSet();
      b->pred->shareCount = 1;
    }
    b->pred->links.push_back(a);
  }

  static bool StartsFactor(int s) {
    return s == NameSym || s == VarSym || s == LParSym || s == LBrakSym || s == LBraceSym ||
           s == LAngleSym || s == LTriSym;
  }

  void PSequence(GNode **entry, GNode **exit, std::vector<GNode *> &list) {
    GNode *e1, *e2, *e3, *e4;
    PFactor(&e1, &e2, list);
    while (StartsFactor(sym_)) {
      PFactor(&e3, &e4, list);
      Join(e2, e3);
      e2 = e4;
    }
    if (HasLinks(e1->pred)) {
      GNode *g = arena_.NewNode(nullptr, list);
      Join(g, e1);
      e1 = g;
    }
    if (HasLinks(e2->succ)) {
      GNode *g = arena_.NewNode(nullptr, list);
      Join(e2, g);
      e2 = g;
    }
    *entry = e1;
    *exit = e2;
  }

  void PFactor(GNode **entry, GNode **exit, std::vector<GNode *> &list) {
    GNode *e1, *e2;
    switch (sym_) {
      case NameSym: {
        GNode *n = arena_.NewNode(ident_, list);
        GetSym();
        if (sym_ == PercentSym) {
          GetSym();
          if (sym_ == PercentSym)
            n->extName = nullptr;
          else if (sym_ == NameSym)
            n->extName = ident_;
          else
            ParseError(12);
          GetSym();
        }
        *entry = *exit = n;
        return;
      }
      case VarSym: {
        if (!ident_->aux) {
          RaiseError(3130, "PVariable: Variable %s is undefined", ident_->text);
          throw ParseAbort{};
        }
        GNode *n = arena_.NewNode(ident_, list);
        n->extName = res_.subNet;
        n->def = static_cast<SubNetDef *>(ident_->aux);
        GetSym();
        *entry = *exit = n;
        return;
      }
      case LParSym:
        GetSym();
        PExpr(entry, exit, list);
        if (sym_ != RParSym) ParseError(7);
        GetSym();
        return;
      case LBrakSym: {
        GetSym();
        PExpr(&e1, &e2, list);
        if (sym_ != RBrakSym) ParseError(8);
        GetSym();
        GNode *g = arena_.NewNode(nullptr, list);
        Join(e1, g);
        Join(e2, g);
        *entry = e1;
        *exit = g;
        return;
      }
      case LBraceSym: {
        GetSym();
        PExpr(&e1, &e2, list);
        if (sym_ != RBraceSym) ParseError(9);
        GetSym();
        GNode *g = arena_.NewNode(nullptr, list);
        Join(g, e1);
        Join(e2, g);
        *entry = *exit = g;
        return;
      }
      case LAngleSym:
        GetSym();
        PExpr(&e1, &e2, list);
        if (sym_ != RAngleSym) ParseError(10);
        GetSym();
        Join(e2, e1);
        *entry = e1;
        *exit = e2;
        return;
      case LTriSym:
        GetSym();
        MakeTriLoop(entry, exit, list);
        if (sym_ != RTriSym) ParseError(11);
        GetSym();
        return;
      case EofSym:
        ParseError(1);
      default:
        ParseError(3);
    }
  }

  // Removes g, joining its predecessors to its successors.
  void RemoveNode(GNode *g) {
    std::map<LinkSet *, LinkSet *> done;
    auto rewire = [&](LinkSet *own, LinkSet *GNode::*side, LinkSet *GNode::*other) {
      if (!own) return;
      std::vector<GNode *> neighbours = own->links;
      LinkSet *replacement = g->*other;
      for (GNode *p : neighbours) {
        if (p == g || p->dead) continue;
        LinkSet *s = p->*side;
        if (!s) continue;
        auto it = done.find(s);
        if (it != done.end()) {
          if (it->second != s) {
            if (--s->shareCount < 0) s->shareCount = 0;
            p->*side = it->second;
            ++it->second->shareCount;
          }
          continue;
        }
        std::vector<GNode *> kept;
        for (GNode *x : s->links)
          if (x != g) kept.push_back(x);
        if (kept.empty() && replacement) {
          done[s] = replacement;
          --s->shareCount;
          p->*side = replacement;
          ++replacement->shareCount;
        } else {
          // Merge: members not in the source, then all members of the source.
          std::vector<GNode *> merged;
          const std::vector<GNode *> src = replacement ? replacement->links : std::vector<GNode *>{};
          for (GNode *x : kept)
            if (std::find(src.begin(), src.end(), x) == src.end()) merged.push_back(x);
          for (GNode *x : src) merged.push_back(x);
          s->links = merged;
          done[s] = s;
        }
      }
    };
    rewire(g->pred, &GNode::succ, &GNode::succ);
    done.clear();
    rewire(g->succ, &GNode::pred, &GNode::pred);
    if (g->succ) --g->succ->shareCount;
    if (g->pred) --g->pred->shareCount;
    g->succ = g->pred = nullptr;
    g->dead = true;
  }

  static bool AllNamed(const LinkSet *s) {
    for (GNode *n : s->links)
      if (!n->name) return false;
    return true;
  }

  void RemoveGlue(std::vector<GNode *> &list, GNode *entry, GNode *exit) {
    bool tmpEntry = false, tmpExit = false;
    if (!entry->name) {
      entry->name = res_.enterExit;
      tmpEntry = true;
    }
    if (!exit->name) {
      exit->name = res_.enterExit;
      tmpExit = true;
    }
    bool removeAll = false;
    int iter = 0;
    for (;;) {
      if (trace_ & 8) std::printf("RemoveGlue Iteration: %d\n", ++iter);
      int removed = 0, left = 0;
      for (GNode *n : list) {
        if (n->dead || n->name) continue;
        bool noSucc = !HasLinks(n->succ), noPred = !HasLinks(n->pred);
        bool go = removeAll || noSucc || AllNamed(n->succ) || noPred || AllNamed(n->pred) ||
                  (n->pred->links.size() == 1 && n->succ->links.size() == 1);
        if (go) {
          RemoveNode(n);
          ++removed;
        } else {
          ++left;
        }
      }
      if (left == 0) break;
      if (removed == 0) removeAll = true;
    }
    std::vector<GNode *> live;
    for (GNode *n : list)
      if (!n->dead) live.push_back(n);
    list.swap(live);
    if (tmpEntry) entry->name = nullptr;
    if (tmpExit) exit->name = nullptr;
  }

  // Copies a definition's network, keeping shared sets shared.
  void CloneNetwork(const SubNetDef &def, GNode **entry, GNode **exit, std::vector<GNode *> &out) {
    std::map<GNode *, GNode *> nodeMap;
    std::map<LinkSet *, LinkSet *> setMap;
    for (GNode *n : def.nodes) {
      GNode *c = arena_.NewNode(n->name, out);
      c->extName = n->extName;
      c->def = n->def;
      nodeMap[n] = c;
    }
    auto copySet = [&](LinkSet *s) -> LinkSet * {
      if (!s) return nullptr;
      auto it = setMap.find(s);
      if (it != setMap.end()) {
        ++it->second->shareCount;
        return it->second;
      }
      LinkSet *c = arena_.NewSet();
      c->shareCount = 1;
      for (GNode *x : s->links) {
        auto m = nodeMap.find(x);
        if (m != nodeMap.end()) c->links.push_back(m->second);
      }
      setMap[s] = c;
      return c;
    };
    for (GNode *n : def.nodes) {
      nodeMap[n]->succ = copySet(n->succ);
      nodeMap[n]->pred = copySet(n->pred);
    }
    *entry = nodeMap[def.entry];
    *exit = nodeMap[def.exit];
  }

  // The nodes a list of live nodes expands to, a reference counting as its
  // definition's network; SIZE_MAX when past what size_t holds.
  size_t ExpandedSize(const std::vector<GNode *> &list) const {
    size_t total = 0;
    for (const GNode *n : list) {
      if (n->dead) continue;
      const size_t one = n->extName == res_.subNet && n->def ? n->def->expandedSize : 1;
      total = one > SIZE_MAX - total ? SIZE_MAX : total + one;
    }
    return total;
  }

  // Replaces every reference node by a copy of its definition, copies
  // within copies too, keeping the nodes in reading order. A reference means
  // the definition of its variable when it was read, so "$x = $x $x;" nests
  // the earlier $x rather than itself; nesting still multiplies, so the
  // network is refused past kMaxNetworkNodes.
  bool ExpandSubNetDefs(std::vector<GNode *> &nodes) {
    // Sized first: nesting multiplies ("$x = $y $y $y $y" four times a
    // level), and copying up to the cap would cost seconds and hundreds of
    // megabytes before the refusal.
    if (const size_t size = ExpandedSize(nodes); size > kMaxNetworkNodes) {
      const std::string count = size == SIZE_MAX ? std::string("too many") : std::to_string(size);
      RaiseError(3130, "ExpandSubNetDefs: network of more than %zu nodes (%s)", kMaxNetworkNodes, count.c_str());
      return false;
    }
    std::vector<GNode *> out;
    std::vector<std::pair<std::vector<GNode *>, size_t>> pending;
    pending.emplace_back(std::move(nodes), 0);
    while (!pending.empty()) {
      auto &[list, next] = pending.back();
      if (next == list.size()) {
        pending.pop_back();
        continue;
      }
      GNode *ref = list[next++];
      if (ref->dead) continue;
      if (ref->extName != res_.subNet) {
        if (out.size() >= kMaxNetworkNodes) {
          RaiseError(3130, "ExpandSubNetDefs: network of more than %zu nodes", kMaxNetworkNodes);
          return false;
        }
        out.push_back(ref);
        continue;
      }
      SubNetDef *def = ref->def;
      if (!def) {
        RaiseError(3130, "ExpandSubNetDefs: Variable %s is undefined", ref->name->text);
        return false;
      }
      GNode *ce, *cx;
      std::vector<GNode *> copy;
      CloneNetwork(*def, &ce, &cx, copy);
      // The copy's entry takes the reference's predecessors, its exit the
      // reference's successors.
      if (ref->pred)
        for (GNode *p : ref->pred->links)
          if (p->succ)
            for (GNode *&x : p->succ->links)
              if (x == ref) x = ce;
      if (ref->succ)
        for (GNode *s : ref->succ->links)
          if (s->pred)
            for (GNode *&x : s->pred->links)
              if (x == ref) x = cx;
      if (ce == cx) {
        // A one-node definition: the node keeps both of the reference's sets.
        ce->pred = ref->pred;
        ce->succ = ref->succ;
      } else {
        ce->pred = ref->pred;
        cx->succ = ref->succ;
      }
      ref->dead = true;
      ref->pred = ref->succ = nullptr;
      pending.emplace_back(std::move(copy), 0);  // may move the vector `list` lives in
    }
    nodes.swap(out);
    return true;
  }

  static void DropDead(std::vector<GNode *> &nodes) {
    std::vector<GNode *> live;
    for (GNode *n : nodes)
      if (!n->dead) live.push_back(n);
    nodes.swap(live);
  }

  // ----------------------------------------------------------- tri-loops
  // One alternative of a loop, its name split as left-centre+right.
  struct LoopAlt {
    explicit LoopAlt(GNode *n) : node(n), in(n), out(n) {}
    GNode *node;          // the alternative (dropped when a copy replaces it)
    GNode *in, *out;      // where links enter and leave it
    std::string left, centre, right;
    bool hasLeft = false, hasRight = false;
  };

  [[noreturn]] void BadTriLoop() {
    RaiseError(3131, "MakeTriLoop: Incorrectly formed tri-loop detected");
    throw ParseAbort{};
  }

  static bool SplitLoopName(const char *text, LoopAlt *a) {
    std::string t = text;
    if (t.size() > 63) return false;
    size_t plus = t.rfind('+');
    if (plus != std::string::npos) {
      a->right = t.substr(plus + 1);
      a->hasRight = true;
      t.resize(plus);
    }
    size_t minus = t.find('-');
    if (minus != std::string::npos) {
      a->left = t.substr(0, minus);
      a->hasLeft = true;
      t.erase(0, minus + 1);
    }
    a->centre = t;
    return true;
  }

  // The definition a "$name" text refers to, or none.
  static SubNetDef *LoopVariable(const std::string &text) {
    if (text.size() < 2 || text[0] != '$') return nullptr;
    LabId id = LookupLabId(text.c_str() + 1, false);
    return id ? static_cast<SubNetDef *>(id->aux) : nullptr;
  }

  // A missing context matches anything, a name itself, a variable every name
  // that follows its definition's entry.
  static bool ContextMatches(bool has, const std::string &context, const std::string &name) {
    if (!has || context == name) return true;
    if (SubNetDef *def = LoopVariable(context)) {
      if (def->entry->succ)
        for (GNode *n : def->entry->succ->links)
          if (n->name && name == n->name->text) return true;
      return false;
    }
    return context == name;
  }

  // << e >>: the alternatives of e, each followed by those whose contexts
  // agree with it, between a loop begin and a loop end.
  void MakeTriLoop(GNode **entry, GNode **exit, std::vector<GNode *> &list) {
    std::vector<GNode *> own;
    GNode *en, *ex;
    PExpr(&en, &ex, own);
    if (!ExpandSubNetDefs(own)) throw ParseAbort{};
    while (!en->name && en->succ && en->succ->links.size() == 1 && !en->succ->links[0]->name)
      en = en->succ->links[0];
    while (!ex->name && ex->pred && ex->pred->links.size() == 1 && !ex->pred->links[0]->name)
      ex = ex->pred->links[0];
    if (en->name || ex->name || !HasLinks(en->succ) || !HasLinks(ex->pred)) BadTriLoop();
    std::vector<GNode *> firsts = en->succ->links, lasts = ex->pred->links;
    // Every alternative is one named node, entered from the loop's entry and
    // left to its exit.
    if (firsts.size() != lasts.size() ||
        std::set<GNode *>(firsts.begin(), firsts.end()) != std::set<GNode *>(lasts.begin(), lasts.end()))
      BadTriLoop();
    std::vector<LoopAlt> alts;
    int begin = -1, end = -1;
    for (GNode *n : firsts) {
      LoopAlt a(n);
      if (!n->name || !SplitLoopName(n->name->text, &a)) BadTriLoop();
      if (a.centre == res_.tloopBegin->text) begin = int(alts.size());
      if (a.centre == res_.tloopEnd->text) end = int(alts.size());
      alts.push_back(a);
    }
    std::vector<GNode *> loop;
    for (GNode *n : own)
      if (std::find(firsts.begin(), firsts.end(), n) != firsts.end()) loop.push_back(n);
    auto limit = [&](int idx, LabId name) {
      if (idx < 0) {
        LoopAlt a(arena_.NewNode(name, loop));
        a.centre = name->text;
        alts.push_back(a);
        idx = int(alts.size()) - 1;
      }
      return alts[size_t(idx)];
    };
    LoopAlt b = limit(begin, res_.tloopBegin);
    if (begin >= 0) alts.erase(alts.begin() + begin);
    else alts.pop_back();
    end = -1;
    for (size_t i = 0; i < alts.size(); ++i)
      if (alts[i].centre == res_.tloopEnd->text) end = int(i);
    LoopAlt e = limit(end, res_.tloopEnd);
    if (end >= 0) alts.erase(alts.begin() + end);
    else alts.pop_back();
    b.left.clear();
    b.hasLeft = true;
    e.right.clear();
    e.hasRight = true;
    alts.push_back(b);
    alts.push_back(e);
    size_t n = alts.size(), nb = n - 2, ne = n - 1;
    // An alternative whose centre is a variable becomes a copy of its network.
    for (size_t i = 0; i < nb; ++i) {
      LoopAlt &a = alts[i];
      if (a.centre[0] != '$') continue;
      SubNetDef *def = LoopVariable(a.centre);
      if (!def) {
        RaiseError(3130, "PVariable: Variable %s is undefined", a.centre.c_str() + 1);
        throw ParseAbort{};
      }
      a.node->dead = true;
      CloneNetwork(*def, &a.in, &a.out, loop);
    }
    // Which alternative may follow which.
    std::vector<std::vector<char>> follows(n, std::vector<char>(n, 0));
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) {
        const LoopAlt &x = alts[i], &y = alts[j];
        bool ok = false;
        if (j == nb || i == ne) ok = false;
        else if (i == nb && j == ne) ok = false;
        else if (i == nb) ok = ContextMatches(x.hasRight, x.right, y.centre);
        else if (j == ne) ok = ContextMatches(y.hasLeft, y.left, x.centre);
        else ok = ContextMatches(x.hasRight, x.right, y.centre) &&
                  ContextMatches(y.hasLeft, y.left, x.centre);
        follows[i][j] = ok;
      }
    // Successor sets by rows, predecessor sets by columns; equal ones shared.
    auto build = [&](bool succ) {
      std::map<std::vector<char>, LinkSet *> made;
      for (size_t i = 0; i < n; ++i) {
        std::vector<char> row(n);
        for (size_t j = 0; j < n; ++j) row[j] = succ ? follows[i][j] : follows[j][i];
        LinkSet *&side = succ ? alts[i].out->succ : alts[i].in->pred;
        side = nullptr;
        if (std::find(row.begin(), row.end(), 1) == row.end()) continue;
        LinkSet *&set = made[row];
        if (!set) {
          set = arena_.NewSet();
          for (size_t j = 0; j < n; ++j)
            if (row[j]) set->links.push_back(succ ? alts[j].in : alts[j].out);
        }
        ++set->shareCount;
        side = set;
      }
    };
    build(true);
    build(false);
    for (GNode *g : own)
      if (std::find(loop.begin(), loop.end(), g) == loop.end()) g->dead = true;
    DropDead(loop);
    GNode *tb = alts[nb].node, *te = alts[ne].node;
    tb->name = tb->extName = nullptr;
    te->name = te->extName = nullptr;
    list.insert(list.end(), loop.begin(), loop.end());
    *entry = tb;
    *exit = te;
  }

  void Prune() {
    for (bool again = true; again;) {
      again = false;
      for (GNode *n : nodes_) {
        if (n->dead || n == entry_ || n == exit_) continue;
        if (HasLinks(n->succ) && HasLinks(n->pred)) continue;
        for (GNode *p : n->pred ? n->pred->links : std::vector<GNode *>{})
          if (p->succ) std::erase(p->succ->links, n);
        for (GNode *s : n->succ ? n->succ->links : std::vector<GNode *>{})
          if (s->pred) std::erase(s->pred->links, n);
        n->dead = true;
        n->succ = n->pred = nullptr;
        again = true;
      }
    }
    std::vector<GNode *> live;
    for (GNode *n : nodes_)
      if (!n->dead) live.push_back(n);
    nodes_.swap(live);
  }

  static const char *Label(const GNode *n) { return n->name ? n->name->text : "<Blank>"; }

  void PrintSet(const char *what, const LinkSet *s) {
    std::printf("%s", what);
    if (!s) {
      std::printf(" ---\n");
      return;
    }
    std::printf("[U:%d] ", s->shareCount);
    int k = 0;
    for (GNode *n : s->links) {
      if (++k > 20) break;
      std::printf("%s ", Label(n));
    }
    std::printf("\n");
  }

  void PrintNetwork() {
    for (GNode *n : nodes_) {
      std::printf("%s\n", Label(n));
      PrintSet("  Pred: ", n->pred);
      PrintSet("  Succ: ", n->succ);
    }
  }

  bool FindNodeTypes();
  bool LabelInternal(GNode *n);
  int WordEndNumber(GNode *begin);

  FILE *f_;
  int trace_;
  bool v1Compat_;
  Reserved res_{};
  Arena arena_;
  std::vector<GNode *> nodes_;
  std::vector<std::pair<LabId, std::unique_ptr<SubNetDef>>> defs_;
  GNode *entry_ = nullptr, *exit_ = nullptr;
  std::string line_;
  size_t pos_ = 0, symPos_ = 0;
  bool eof_ = false;
  char ch_ = ' ';
  int sym_ = EofSym;
  LabId ident_ = nullptr;
};

// Marks the models of a word, from a word begin up to its word ends.
bool Compiler::LabelInternal(GNode *from) {
  std::vector<GNode *> todo{from};
  while (!todo.empty()) {
    GNode *n = todo.back();
    todo.pop_back();
    if (n->kind == WordEndNode || n->kind == InternalNode) continue;
    if (n->kind != Unclassified) {
      int index = int(std::find(nodes_.begin(), nodes_.end(), n) - nodes_.begin());
      RaiseError(3131, "LabelInternal: incorrect WD_BEGIN/WD_END node connection, node %d is %d",
                 index, n->kind);
      return false;
    }
    n->kind = InternalNode;
    if (n->succ)
      for (GNode *s : n->succ->links) todo.push_back(s);
  }
  return true;
}

bool Compiler::FindNodeTypes() {
  for (GNode *n : nodes_) n->kind = Unclassified;
  int begins = 0, ends = 0;
  if (v1Compat_)
    for (GNode *n : nodes_) {
      if (n->name == res_.wdBegin) {
        n->kind = WordBeginNode;
        ++begins;
      } else if (n->name == res_.wdEnd) {
        n->kind = WordEndNode;
        ++ends;
      }
    }
  entry_->kind = NullNode;
  exit_->kind = NullNode;
  if (v1Compat_) {
    if (begins != ends) {
      RaiseError(3131, "FindNodeTypes: Different num WD_BEGIN (%d) & WD_END nodes (%d)", begins,
                 ends);
      return false;
    }
    if (trace_ > 0) std::printf("%d WD_BEGIN/WD_END pairs\n", begins);
    for (GNode *n : nodes_) {
      if (n->kind != WordBeginNode || !n->succ) continue;
      for (GNode *s : n->succ->links)
        if (!LabelInternal(s)) return false;
    }
    for (GNode *n : nodes_) {
      if (n->kind != WordBeginNode) continue;
      bool ok = HasLinks(n->succ);
      if (ok)
        for (GNode *s : n->succ->links) ok = ok && s->kind == InternalNode;
      if (!ok) {
        RaiseError(3131, "FindNodeTypes: incorrect WD_BEGIN node connection");
        return false;
      }
    }
  }
  for (GNode *n : nodes_)
    if (n->kind == Unclassified) n->kind = WordNode;
  return true;
}

// The word end a word begin leads to through its models, first successors
// first; -1 when there is none.
int Compiler::WordEndNumber(GNode *begin) {
  std::vector<GNode *> todo{begin};
  std::set<GNode *> seen;
  while (!todo.empty()) {
    GNode *n = todo.back();
    todo.pop_back();
    if (n->kind == WordEndNode) return n->latNode;
    if (!seen.insert(n).second || !n->succ) continue;
    for (auto it = n->succ->links.rbegin(); it != n->succ->links.rend(); ++it)
      if ((*it)->kind == InternalNode || (*it)->kind == WordEndNode) todo.push_back(*it);
  }
  return -1;
}

Lattice *Compiler::MakeLattice(Vocabulary *voc) {
  if (!FindNodeTypes()) return nullptr;
  auto shared = [](const LinkSet *s) { return s && s->shareCount > 1; };
  // Word, word-end and null nodes are lattice nodes; a word begin stands for
  // its word end, the models inside a word vanish.
  auto numbered = [](const GNode *n) {
    return n->kind == WordNode || n->kind == WordEndNode || n->kind == NullNode;
  };
  int nn = 0;
  for (GNode *n : nodes_) {
    if (!numbered(n)) continue;
    n->latNode = nn++;
    if (shared(n->succ) && n->succ->latNode < 0) n->succ->latNode = nn++;
  }
  for (GNode *n : nodes_)
    if (n->kind == WordBeginNode && (n->latNode = WordEndNumber(n)) < 0) {
      RaiseError(3131, "FindNodeTypes: incorrect WD_BEGIN node connection");
      return nullptr;
    }
  int na = 0;
  std::set<LinkSet *> counted;
  for (GNode *n : nodes_) {
    if (!numbered(n) || !n->succ) continue;
    for (GNode *m : n->succ->links)
      if (m->latNode < 0) {
        RaiseError(3131, "FindNodeTypes: incorrect WD_BEGIN node connection");
        return nullptr;
      }
    if (shared(n->succ)) {
      if (counted.insert(n->succ).second) na += int(n->succ->links.size());
      na += 1;
    } else {
      na += int(n->succ->links.size());
    }
  }
  Lattice *lat = AllocLattice(&globalStack, nn, na);
  lat->voc = voc;
  lat->lmscale = 1.0f;
  lat->wdpenalty = 0.0f;
  lat->prscale = 1.0f;
  if (trace_ > 0) std::printf("Generating Lattice with %d nodes and %d links\n", nn, na);
  for (GNode *n : nodes_) {
    if (!numbered(n)) continue;
    LatticeNode *ln = &lat->lnodes[n->latNode];
    ln->n = n->latNode;
    ln->v = -1;
    if (n->kind == NullNode)
      ln->word = voc->nullWord;
    else if (n->kind == WordEndNode)
      ln->word = n->extName ? LookupWord(voc, n->extName, TRUE) : voc->nullWord;
    else
      ln->word = LookupWord(voc, n->name, TRUE);
    if (shared(n->succ)) {
      LatticeNode *sn = &lat->lnodes[n->succ->latNode];
      sn->n = n->succ->latNode;
      sn->v = -1;
      sn->word = voc->nullWord;
    }
  }
  int k = 0;
  auto arc = [&](int s, int e, float like) {
    LatticeArc *la = &lat->larcs[k++];
    la->start = &lat->lnodes[s];
    la->end = &lat->lnodes[e];
    la->lmlike = like;
    la->farc = la->start->foll;
    la->start->foll = la;
    la->parc = la->end->pred;
    la->end->pred = la;
  };
  for (GNode *n : nodes_) {
    if (!numbered(n) || !n->succ || n->succ->links.empty()) continue;
    float like = -float(std::log(double(n->succ->links.size())));
    if (shared(n->succ)) {
      arc(n->latNode, n->succ->latNode, 0.0f);
      if (!n->succ->arcsDone) {
        n->succ->arcsDone = true;
        for (GNode *m : n->succ->links) arc(n->succ->latNode, m->latNode, like);
      }
    } else {
      for (GNode *m : n->succ->links) arc(n->latNode, m->latNode, like);
    }
  }
  return lat;
}

}  // namespace

int HParse(int argc, const char *const argv[]) {
  ResetArgIndex();
  if (InitShell(argc, argv) < SUCCESS) RaiseError(3100, "HParse: InitShell failed");
  if (!PrVInfo() && ArgsRemaining() == 0) {
    std::printf("\nUSAGE: HParse [options] netFile latFile\n");
    std::printf(" Option                                       Default\n");
    std::printf(" -b      output lattice in binary               off\n");
    std::printf(" -c      set V1 compatibility mode              off\n");
    std::printf(" -d s    define s as the lattice's word list      \n");
    std::printf(" -l      output lattice in NATIVE V2 format     off\n");
    PrintStandardOptions("ADTV");
    std::printf("\n");
  }
  if (ArgsRemaining() == 0) {
    // The end of the run: in a library the process goes on.
    ExitProgram(0);
    FreeShellArgs();
    return 0;
  }
  int trace = 0;
  Boolean v1Compat = FALSE;
  ConfigParam *cParm[MAXGLOBS];
  int nParm = GetConfig("HPARSE", TRUE, cParm, MAXGLOBS);
  if (nParm > 0) {
    int i;
    Boolean b;
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
    if (LookupConfigBool(cParm, nParm, "V1COMPAT", &b)) v1Compat = b;
  }
  if (PeekArgKind() != StringArg) {
    RaiseError(3119, "HParse: network file name expected");
    FreeShellArgs();
    return 0;
  }
  std::string gramFn = TakeStringArg();
  std::string latFn = ArgsRemaining() > 0 ? TakeStringArg() : "";
  FreeShellArgs();
  if (trace > 0) std::printf("Creating HParse net from file %s\n", gramFn.c_str());
  FILE *gf = FOpenRegular(gramFn.c_str());
  if (!gf) {
    RaiseError(3110, "InitScan: Cannot open Network Defn file %s", gramFn.c_str());
    return 0;
  }
  Compiler compiler(gf, trace, v1Compat);
  bool ok = compiler.Parse();
  std::fclose(gf);
  if (!ok) return 0;  // nothing is written for a grammar that did not parse
  compiler.Finish();
  Vocabulary voc;
  SetupVocabulary(&voc);
  // The lattice is built on the global stack and given back at the end of
  // the run, so compilations between utterances do not pile up there.
  void *stackMark = New(&globalStack, 1);
  Lattice *lat = compiler.MakeLattice(&voc);
  if (!lat) {  // a word grouping that does not close: nothing is written
    Dispose(&globalStack, stackMark);
    ClearVocabulary(&voc);
    return 0;
  }
  if (trace > 0) std::printf("Writing Word Lattice to %s\n", latFn.c_str());
  Boolean isPipe = FALSE;
  FILE *out = latFn.empty() ? nullptr : FOpen(latFn.c_str(), HNETOFILTER, &isPipe);
  if (!out) {
    RaiseError(3111, "SaveLattice : Cannot create new lattice file  %s", latFn.c_str());
  } else {
    if (WriteLattice(lat, out, 0) < 0) RaiseError(3111, "SaveLattice : WriteLattice failed");
    FClose(out, isPipe);
  }
  Dispose(&globalStack, stackMark);
  ClearVocabulary(&voc);
  return 0;
}
