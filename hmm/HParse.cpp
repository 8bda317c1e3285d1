// HParse: the grammar compiler (see HParse.h).
#include "hmm/HParse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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

constexpr int MAXLINE = 254;  // characters of one grammar line
constexpr int MAXIDENT = 80;  // characters of one name

enum GrammarSymbol {
  NameSym = 0, VarSym = 1, LParSym = 3, RParSym = 4, LBraceSym = 5, RBraceSym = 6,
  LAngleSym = 7, RAngleSym = 8, LBrakSym = 9, RBrakSym = 10, LTriSym = 11, RTriSym = 12,
  EqualsSym = 13, SemiSym = 14, BarSym = 15, PercentSym = 16, EofSym = 17
};

enum NodeKind { Unclassified = 0, InternalNode = 1, WordNode = 2, WordBeginNode = 3,
                WordEndNode = 4, NullNode = 5 };

struct GNode;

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
};

struct SubNetDef {
  GNode *entry = nullptr;
  GNode *exit = nullptr;
  std::vector<GNode *> nodes;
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
  Compiler(FILE *f, int trace) : f_(f), trace_(trace) {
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
      if (!ExpandSubNetDefs()) return false;
    } catch (ParseAbort &) {
      return false;
    }
    return true;
  }

  void Finish() {
    Prune();
    RemoveGlue(nodes_, entry_, exit_);
    if (trace_ & 2) PrintNetwork();
  }

  Lattice *MakeLattice(Vocabulary *voc);

 private:
  // ----------------------------------------------------------------- scanner
  void ReadLine() {
    line_.clear();
    pos_ = 0;
    int c;
    while ((c = std::fgetc(f_)) != EOF && c != '\n')
      if (int(line_.size()) < MAXLINE) line_ += char(c);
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
        // Context loops need tri-phone model names, which no model set of this
        // system has; refuse them clearly rather than build a wrong network.
        RaiseError(3131, "MakeTriLoop: Incorrectly formed tri-loop detected");
        throw ParseAbort{};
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

  bool ExpandSubNetDefs() {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      GNode *ref = nodes_[i];
      if (ref->dead || ref->extName != res_.subNet) continue;
      auto *def = static_cast<SubNetDef *>(ref->name->aux);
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
      nodes_.insert(nodes_.begin() + long(i) + 1, copy.begin(), copy.end());
    }
    std::vector<GNode *> live;
    for (GNode *n : nodes_)
      if (!n->dead) live.push_back(n);
    nodes_.swap(live);
    return true;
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

  FILE *f_;
  int trace_;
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

Lattice *Compiler::MakeLattice(Vocabulary *voc) {
  // Classify: entry and exit are null nodes, so is every shared successor set.
  for (GNode *n : nodes_) n->kind = Unclassified;
  entry_->kind = NullNode;
  exit_->kind = NullNode;
  for (GNode *n : nodes_)
    if (n->kind == Unclassified) n->kind = WordNode;
  auto shared = [](const LinkSet *s) { return s && s->shareCount > 1; };
  int nn = 0, na = 0;
  for (GNode *n : nodes_) {
    n->latNode = nn++;
    if (shared(n->succ)) {
      if (n->succ->latNode < 0) {
        n->succ->latNode = nn++;
        na += int(n->succ->links.size());
      }
      na += 1;
    } else if (n->succ) {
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
    LatticeNode *ln = &lat->lnodes[n->latNode];
    ln->n = n->latNode;
    ln->v = -1;
    ln->word = n->kind == NullNode ? voc->nullWord : LookupWord(voc, n->name, TRUE);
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
    if (!n->succ || n->succ->links.empty()) continue;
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
  if (ArgsRemaining() == 0) {
    // Only the usage: the process goes on.
    std::printf("\nUSAGE: HParse [options] netFile latFile\n\n");
    std::printf(" Option                                       Default\n\n");
    std::printf(" -b      output lattice in binary               off\n");
    std::printf(" -c      set V1 compatibility mode              off\n");
    std::printf(" -d s    define s as the lattice's word list      \n");
    std::printf(" -l      output lattice in NATIVE V2 format     off\n");
    PrintStandardOptions("ADTV");
    std::printf("\n");
    FreeShellArgs();
    return 0;
  }
  int trace = 0;
  ConfigParam *cParm[MAXGLOBS];
  int nParm = GetConfig("HPARSE", TRUE, cParm, MAXGLOBS);
  if (nParm > 0) {
    int i;
    Boolean b;
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
    (void)LookupConfigBool(cParm, nParm, "V1COMPAT", &b);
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
  FILE *gf = std::fopen(gramFn.c_str(), "r");
  if (!gf) {
    RaiseError(3110, "InitScan: Cannot open Network Defn file %s", gramFn.c_str());
    return 0;
  }
  Compiler compiler(gf, trace);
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
  if (trace > 0) std::printf("Writing Word Lattice to %s\n", latFn.c_str());
  Boolean isPipe = FALSE;
  FILE *out = latFn.empty() ? nullptr : FOpen(latFn.c_str(), HNETOFILTER, &isPipe);
  if (!out) {
    RaiseError(3111, "SaveLattice : Cannot create new lattice file  %s", latFn.c_str());
  } else {
    if (WriteLattice(lat, out, 0) < 0) RaiseError(3111, "SaveLattice : WriteLattice failed");
    FClose(out, isPipe);
  }
  if (trace & 4) {
    std::printf("Memory statistics after generating HParse network:\n");
    PrintHeapStatistics();
  }
  Dispose(&globalStack, stackMark);
  ClearVocabulary(&voc);
  return 0;
}
