// HDict: pronunciation dictionaries (see HDict.h).
#include "hmm/HDict.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hmm/HMath.h"

namespace {

int trace = 0;
constexpr int T_TOP = 1;  // loading messages
constexpr int T_DIC = 2;  // print the dictionary after loading

// Maps a null id to an empty string so that the result can go straight to printf.
const char *NameOf(LabId id) { return id ? id->text : ""; }

// Hashes the address of the id, not its text. Equal names therefore meet in one bucket only if
// they share one LabId, and the bucket order can differ from run to run.
unsigned Bucket(LabId id) {
  return unsigned(uint32_t(reinterpret_cast<uintptr_t>(id))) % VHASHSIZE;
}

// After a token: blanks up to the next token or the line end. The end of the
// file closes the entry only where blanks lead to it; right after a token the
// skip passes nothing and the flag keeps what the last blanks left.
Boolean AtLineEnd(InputSource *src) {
  SkipSourceWhiteSpace(src);
  return src->wasNewline;
}

}  // namespace

void InitDictModule() {
  RegisterModuleVersion("HDict", "dictionary module");
  ConfigParam *cParm[MAXGLOBS];
  int n = GetConfig("HDICT", TRUE, cParm, MAXGLOBS);
  int i;
  if (n > 0 && LookupConfigInt(cParm, n, "TRACE", &i)) trace = i;
}

// Must run before any other use of the vocabulary. The phones heap holds the word table as well as
// the phone lists, so all of them go together in ClearVocabulary.
void SetupVocabulary(Vocabulary *voc) {
  CreateHeap(&voc->wordHeap, "Word Heap", MHEAP, sizeof(WordEntry), 0.4f, 200, 2000);
  CreateHeap(&voc->pronHeap, "Pron Heap", MHEAP, sizeof(PronEntry), 0.4f, 200, 2000);
  CreateHeap(&voc->phonesHeap, "Phones Heap", MSTAK, 1, 0.4f, 400, 4000);
  voc->wordTable = static_cast<Word *>(New(&voc->phonesHeap, sizeof(Word) * VHASHSIZE));
  // The chains must be empty before the two LookupWord calls below walk them.
  for (int i = 0; i < VHASHSIZE; ++i) voc->wordTable[i] = nullptr;
  voc->nullWord = LookupWord(voc, LookupLabId("!NULL", TRUE), TRUE);
  voc->subLatticeWord = LookupWord(voc, LookupLabId("!SUBLATID", TRUE), TRUE);
  // Zeroed after the two special words are created, so the counts cover only what is added later.
  voc->wordCount = 0;
  voc->pronCount = 0;
}

void ClearVocabulary(Vocabulary *voc) {
  DeleteHeap(&voc->wordHeap);
  DeleteHeap(&voc->pronHeap);
  DeleteHeap(&voc->phonesHeap);
  // With the table null, LookupWord returns null and PrintVocabulary prints nothing until the
  // vocabulary is set up again.
  voc->wordTable = nullptr;
  voc->nullWord = voc->subLatticeWord = nullptr;
  voc->wordCount = voc->pronCount = 0;
}

// Finds a word by comparing id pointers, and with create set adds a missing one at the head of its
// chain. Returns null for a null id or a vocabulary without a table.
Word LookupWord(Vocabulary *voc, LabId id, Boolean create) {
  if (!voc->wordTable || !id) return nullptr;
  unsigned h = Bucket(id);
  for (Word w = voc->wordTable[h]; w; w = w->next)
    if (w->wordName == id) return w;
  if (!create) return nullptr;
  Word w = static_cast<Word>(New(&voc->wordHeap, sizeof(WordEntry)));
  *w = WordEntry{};
  w->wordName = id;
  w->next = voc->wordTable[h];
  voc->wordTable[h] = w;
  ++voc->wordCount;
  return w;
}

// Appends a pronunciation to the word and stores its probability as a natural log: 0.5 becomes
// about -0.693, values from 0 up to 1e-6 become LZERO, and anything outside 0 to 1 is stored as 0,
// the log of 1.
void AddPronunciation(Vocabulary *voc, Word w, int nPhones, const LabId *phones, LabId outSym,
                      float prob) {
  Pron p = static_cast<Pron>(New(&voc->pronHeap, sizeof(PronEntry)));
  *p = PronEntry{};
  p->phoneCount = short(nPhones < 0 ? 0 : nPhones);
  if (nPhones > 0) {
    // The phones are copied, so the caller may reuse its array, as ReadDict does for each entry.
    p->phones = static_cast<LabId *>(New(&voc->phonesHeap, sizeof(LabId) * size_t(nPhones)));
    for (int i = 0; i < nPhones; ++i) p->phones[i] = phones[i];
  }
  p->outputSymbol = outSym;
  p->word = w;
  if (prob >= 1e-6f && prob <= 1.0f)
    p->prob = float(std::log(double(prob)));
  else if (prob >= 0.0f && prob < 1e-6f)
    p->prob = float(LZERO);
  else
    p->prob = 0.0f;
  // Numbers start at 1 and follow the order of adding, which matches the list order because new
  // entries go to the tail.
  p->pronNumber = short(w->pronCount + 1);
  Pron *tail = &w->pron;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  ++w->pronCount;
  ++voc->pronCount;
}

// Reads one entry into slots: the word, its output symbol or null, the phones, then a closing
// null. The line "w [o] 0.5 a b" gives slots w, o, a, b, null with prob 0.5 and num 2. The end of
// input returns 0 with num at -1, so callers must test num as well; a format error returns -1 and
// leaves num and prob unset.
int ReadDictEntry(InputSource *src, LabId slots[DICTSLOTS], float *prob, int *num) {
  std::string tok;
  SkipSourceWhiteSpace(src);
  if (!ReadString(src, tok)) {
    *num = -1;
    return 0;
  }
  float p = 1.0f;
  slots[0] = LookupLabId(tok.c_str(), TRUE);
  slots[1] = nullptr;
  // The token buffer is overwritten by each read, so the word is kept apart for the error
  // messages.
  const std::string word = tok;
  int n = 0;
  Boolean outSymRead = FALSE, probRead = FALSE;
  if (!AtLineEnd(src)) {
    for (;;) {
      if (!ReadString(src, tok)) {
        ReportRecoverableError(8050, "ReadDict: Phone or outsym expected in word %s",
                               word.c_str());
        return -1;
      }
      // The output symbol may stand before or after the probability, but must precede the first
      // phone and appear once.
      if (tok.size() >= 2 && tok.front() == '[' && tok.back() == ']') {
        if (outSymRead || n > 0) {
          ReportRecoverableError(8050, "ReadDict: Only single outsym allowed for word %s",
                                 word.c_str());
          return -1;
        }
        outSymRead = TRUE;
        slots[1] = LookupLabId(tok.substr(1, tok.size() - 2).c_str(), TRUE);
      } else if (n == 0 && !probRead &&
                 (std::isdigit(static_cast<unsigned char>(tok[0])) ||
                  ((tok[0] == '.' || tok[0] == '-' || tok[0] == '+') && tok.size() > 1 &&
                   std::isdigit(static_cast<unsigned char>(tok[1]))))) {
        // A number is taken as a probability only before the first phone, and only once; later
        // ones are read as phones. Signed tokens such as -0.5 come here too, so they are rejected
        // by the range check and do not pass as phone names.
        char *end = nullptr;
        double v = std::strtod(tok.c_str(), &end);
        if (*end != '\0' || !(v > 0.0 && v <= 1.0)) {
          ReportRecoverableError(8050, "ReadDict: Probability malformed %s", tok.c_str());
          return -1;
        }
        p = float(v);
        probRead = TRUE;
      } else {
        // Checked before storing, so n stops at MAXPHONES; slots also needs room for the word, the
        // output symbol and the closing null.
        if (n >= MAXPHONES) {
          ReportRecoverableError(8050, "ReadDict: Too many phones in word %s", word.c_str());
          return -1;
        }
        slots[2 + n++] = LookupLabId(tok.c_str(), TRUE);
      }
      if (AtLineEnd(src)) break;
    }
  }
  slots[2 + n] = nullptr;
  if (prob) *prob = p;
  // A bracket-only entry must still name the word as its output symbol.
  if (!outSymRead) slots[1] = nullptr;
  *num = n;
  // Remember whether a symbol was given: an empty "[]" means none at all.
  if (outSymRead && !slots[1]) slots[1] = LookupLabId("", TRUE);
  return 0;
}

// Adds each entry of a file to a vocabulary that is already set up. On a format error the entries
// read before it stay in the vocabulary.
ReturnStatus ReadDict(const char *dictFn, Vocabulary *voc) {
  InputSource src;
  if (InitSource(dictFn, &src, HDICTFILTER) < SUCCESS) {
    ReportRecoverableError(8010, "ReadDict: Can't open file %s", dictFn);
    return FAIL;
  }
  if (trace & T_TOP) std::printf("\nLoading Dictionary from %s\n", dictFn);
  LabId slots[DICTSLOTS];
  float prob = 1.0f;
  int n = 0;
  // The first entry is read ahead of the loop, which then ends on num -1; an empty file thus
  // succeeds without adding anything.
  if (ReadDictEntry(&src, slots, &prob, &n) < 0) {
    ReleaseSource(&src);
    ReportRecoverableError(8013, "ReadDict: Dict format error in first entry");
    return FAIL;
  }
  while (n >= 0) {
    Word w = LookupWord(voc, slots[0], TRUE);
    // Without a bracketed symbol the word itself is the output. An empty symbol is stored as null,
    // which PrintVocabulary shows as [].
    LabId outSym = slots[1] ? slots[1] : slots[0];
    if (outSym && outSym->text[0] == '\0') outSym = nullptr;
    if (w == voc->nullWord)
      ReportRecoverableError(-8013, "ReadDict: !NULL entry contains pronunciation");
    // Repeated lines for one word reach the same Word and add further pronunciations to it. A
    // !NULL entry is reported but still added.
    AddPronunciation(voc, w, n, slots + 2, outSym, prob);
    if (ReadDictEntry(&src, slots, &prob, &n) < 0) {
      ReportRecoverableError(8013, "ReadDict: Dict format error");
      ReleaseSource(&src);
      return FAIL;
    }
  }
  ReleaseSource(&src);
  if (trace & T_DIC) PrintVocabulary(voc);
  if (trace & T_TOP)
    std::printf("Dictionary loaded from %s with %d words and %d prons\n\n", dictFn,
                voc->wordCount, voc->pronCount);
  return SUCCESS;
}

// Prints one line per pronunciation, led by the bucket number; words without pronunciations do not
// appear.
void PrintVocabulary(Vocabulary *voc) {
  if (!voc->wordTable) return;
  for (int h = 0; h < VHASHSIZE; ++h)
    for (Word w = voc->wordTable[h]; w; w = w->next)
      for (Pron p = w->pron; p; p = p->next) {
        std::printf("%4d: %-20s", h, NameOf(w->wordName));
        if (p->outputSymbol)
          std::printf(" [%s]", NameOf(p->outputSymbol));
        else
          std::printf(" []");
        for (int i = 0; i < p->phoneCount; ++i) std::printf(" %s", NameOf(p->phones[i]));
        std::printf("\n");
      }
}
