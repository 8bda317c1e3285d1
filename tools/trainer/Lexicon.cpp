/*
 * Turns dictionary text into engine phones and keeps, for a word, its distinct pronunciations in
 * the order they came. That order matters, because TranscriptLabels takes the first one. Load
 * passes lines through ParseLexiconLine and MapPhone, while LoadBeep takes phones that are already
 * mapped. AddContractions and AddWeakForms build mostly on entries found in the same map, so a
 * dictionary has to be loaded before them. Write merges that map with the letter names Load keeps
 * apart.
 */
#include "tools/trainer/Lexicon.h"

#include "tools/trainer/TextLines.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <fstream>
#include <set>
#include <utility>
#include <sstream>

namespace trainer {

// The table is built on the first call and lives until the program ends, so the reference may be
// kept. One source phone can become two engine phones, as "el" does with "ax l".
const std::vector<PhoneMapping>& PhoneTable() {
  // The dictionary is General American: no centring diphthongs and no
  // rounded short o, so "ea", "ia" and "oh" never come from it. "ah" in an
  // unstressed syllable is the reduced vowel.
  static const std::vector<PhoneMapping> table = {
      {"aa", "aa", nullptr}, {"ae", "ae", nullptr}, {"ah", "ah", "ax"},  {"ao", "ao", nullptr},
      {"aw", "aw", nullptr}, {"ax", "ax", nullptr}, {"axr", "er", nullptr}, {"ay", "ay", nullptr},
      {"b", "b", nullptr},   {"ch", "ch", nullptr}, {"d", "d", nullptr},   {"dh", "dh", nullptr},
      {"dx", "t", nullptr},  {"eh", "eh", nullptr}, {"el", "ax l", nullptr}, {"em", "ax m", nullptr},
      {"en", "ax n", nullptr}, {"er", "er", nullptr}, {"ey", "ey", nullptr}, {"f", "f", nullptr},
      {"g", "g", nullptr},   {"hh", "hh", nullptr}, {"hv", "hh", nullptr}, {"ih", "ih", nullptr},
      {"ix", "ih", nullptr}, {"iy", "iy", nullptr}, {"jh", "jh", nullptr}, {"k", "k", nullptr},
      {"l", "l", nullptr},   {"m", "m", nullptr},   {"n", "n", nullptr},   {"ng", "ng", nullptr},
      {"nx", "n", nullptr},  {"ow", "ow", nullptr}, {"oy", "oy", nullptr}, {"p", "p", nullptr},
      {"r", "r", nullptr},   {"s", "s", nullptr},   {"sh", "sh", nullptr}, {"t", "t", nullptr},
      {"th", "th", nullptr}, {"uh", "uh", nullptr}, {"uw", "uw", nullptr}, {"ux", "uw", nullptr},
      {"v", "v", nullptr},   {"w", "w", nullptr},   {"y", "y", nullptr},   {"z", "z", nullptr},
      {"zh", "zh", nullptr}};
  return table;
}

// The match is exact, so the phone must come in lower case without its stress digit. Only a stress
// of exactly 0 picks the reduced form: "ah" gives "ax" with 0, but "ah" with 1 or with the unknown
// -1. The parsers take the empty answer as a reason to reject the whole line.
std::string MapPhone(const std::string& phone, int stress) {
  for (const PhoneMapping& m : PhoneTable())
    if (phone == m.source) return stress == 0 && m.unstressedPhones != nullptr ? m.unstressedPhones : m.phones;
  return "";
}

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Append(std::string* out, const std::string& phones) {
  if (!out->empty()) out->push_back(' ');
  *out += phones;
}

// ("word" pos (((p h) 1) ((o n) 0)))
bool ParseFestival(const std::string& line, LexiconEntry* entry) {
  size_t q1 = line.find('"');
  // A missing first quote carries npos over into q2, so the one test below covers both quotes.
  size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
  if (q2 == std::string::npos) return false;
  entry->word = Upper(line.substr(q1 + 1, q2 - q1 - 1));
  std::istringstream rest(line.substr(q2 + 1));
  rest >> entry->pos;
  size_t body = line.find('(', q2);
  if (body == std::string::npos || entry->word.empty()) return false;
  // Syllables are the innermost lists, each followed by its stress.
  std::string phones;
  size_t at = body;
  bool any = false;
  // In (((p h) 1) ((o n) 0)) the search stops at the outermost list, and the inner loop moves on
  // until "((" stands right before "p". The text up to the next ")" is "p h" and the number after
  // it, 1, is its stress. The search then resumes behind that ")" and finds "((o n".
  while ((at = line.find("((", at)) != std::string::npos) {
    while (at + 2 < line.size() && line[at + 2] == '(') ++at;
    size_t close = line.find(')', at);
    if (close == std::string::npos) return false;
    std::istringstream syl(line.substr(at + 2, close - at - 2));
    std::istringstream after(line.substr(close + 1));
    int stress = -1;
    after >> stress;
    std::string p;
    while (syl >> p) {
      std::string mapped = MapPhone(p, stress);
      if (mapped.empty()) return false;
      Append(&phones, mapped);
      any = true;
    }
    at = close + 1;
  }
  // The phones are stored only once the whole line has parsed, but word and pos were written
  // earlier. After a false return the entry is a mixture and must not be used.
  entry->phones = phones;
  return any;
}

// WORD(2)  P H O1 N
bool ParsePlain(const std::string& line, LexiconEntry* entry) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word)) return false;
  size_t paren = word.find('(');
  // "WORD(2)" is cut to "WORD", so a variant shares the key of the main entry and Add puts it
  // behind as a further pronunciation. A parenthesis in first place is left, since cutting there
  // would empty the word.
  if (paren != std::string::npos && paren > 0) word.erase(paren);
  entry->word = Upper(word);
  // This format has no part of speech; with "nil" its single letters are not taken for letter
  // names in Load.
  entry->pos = "nil";
  std::string p, phones;
  while (in >> p) {
    int stress = -1;
    // The digit belongs to the phone itself here: "AH0" becomes "ah" with stress 0 and maps to
    // "ax". A phone without a digit keeps -1 and so its full form.
    if (!p.empty() && std::isdigit(static_cast<unsigned char>(p.back()))) {
      stress = p.back() - '0';
      p.pop_back();
    }
    std::string mapped = MapPhone(Lower(p), stress);
    if (mapped.empty()) return false;
    Append(&phones, mapped);
  }
  entry->phones = phones;
  return !phones.empty();
}

// False, with `why` in *error when asked.
bool failed(const std::string& why, std::string* error) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool ParseLexiconLine(const std::string& line, LexiconEntry* entry) {
  if (line.empty() || line[0] == ';' || line[0] == '#') return false;
  if (line[0] == '(') return ParseFestival(line, entry);
  return ParsePlain(line, entry);
}

void Lexicon::Add(const std::string& word, const std::string& phones) {
  // Looking the word up creates its list, and the push below fills a new one at once, so no stored
  // list is empty. Duplicates are compared as text, so a difference in blanks counts as another
  // pronunciation.
  auto& list = prons_[word];
  if (std::find(list.begin(), list.end(), phones) == list.end()) list.push_back(phones);
}

bool Lexicon::Load(const std::string& path, bool onlyNew, std::string* error) {
  std::vector<std::string> lines;
  if (const auto fault = readTextLines(path, &lines, "the dictionary")) return failed(*fault, error);
  LexiconEntry e;
  // The known words are noted before the first line is added. Testing the growing map instead
  // would let a new word keep just its first pronunciation from this file and lose its variants.
  std::set<std::string> known;
  if (onlyNew)
    for (const auto& [word, list] : prons_) known.insert(word);
  for (const std::string& line : lines) {
    if (!ParseLexiconLine(line, &e) || known.count(e.word)) continue;
    // The letter's name goes under a key with a dot, "A." beside the word "A", and a later noun
    // line for the same letter replaces it.
    Add(e.word, e.phones);
    // A single letter read as a noun is the letter's name.
    if (e.word.size() == 1 && std::isalpha(static_cast<unsigned char>(e.word[0])) && (e.pos == "n" || e.pos == "nn"))
      letters_[e.word + "."] = e.phones;
  }
  return true;
}

bool Lexicon::LoadBeep(const std::string& path, std::string* error) {
  std::vector<std::string> lines;
  if (const auto fault = readTextLines(path, &lines, "the dictionary")) return failed(*fault, error);
  for (const std::string& line : lines) {
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    // Word and phones are taken as they stand, with neither upper-casing nor phone mapping, so the
    // file must already hold engine phones.
    Add(line.substr(0, tab), line.substr(tab + 1));
  }
  return true;
}

bool Lexicon::Write(const std::string& path, const std::vector<std::string>& words) const {
  std::ofstream out(path);
  if (!out) return false;
  std::set<std::string> keep(words.begin(), words.end());
  // Working on a copy leaves the lexicon unchanged and lets the letter names fall into the sorted
  // order. A letter already among the words, as after LoadBeep, keeps its pronunciations from
  // there.
  std::map<std::string, std::vector<std::string>> all = prons_;
  for (const auto& [letter, phones] : letters_)
    if (all.count(letter) == 0) all[letter] = {phones};
  for (const auto& [word, list] : all) {
    // Any two-character key ending in a dot passes the filter, whether or not it was asked for.
    bool letter = word.size() == 2 && word[1] == '.';
    if (!keep.empty() && keep.count(word) == 0 && !letter) continue;
    for (const std::string& p : list) out << word << '\t' << p << '\n';
  }
  return static_cast<bool>(out);
}

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  // The word must be longer than the tail, so a bare "'S" does not match and the stem cut off
  // later is not empty.
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string LastPhone(const std::string& phones) {
  size_t sp = phones.rfind(' ');
  return sp == std::string::npos ? phones : phones.substr(sp + 1);
}

// The ending "'s" after a stem: "ih z" after a sibilant, "s" after another
// voiceless consonant, else "z".
std::string SEnding(const std::string& stem) {
  // Whole phones are compared, so "sh" is not mistaken for "s". "k ae t" gives "s", "d ao g" gives
  // "z" and "b ah s" gives "ih z".
  std::string last = LastPhone(stem);
  for (const char* p : {"s", "z", "sh", "zh", "ch", "jh"})
    if (last == p) return "ih z";
  for (const char* p : {"p", "t", "k", "f", "th"})
    if (last == p) return "s";
  return "z";
}

const char* const kCommonContractions[] = {
    "I'M", "I'LL", "I'VE", "I'D", "YOU'RE", "YOU'LL", "YOU'VE", "YOU'D", "HE'S", "HE'LL", "HE'D", "SHE'S",
    "SHE'LL", "SHE'D", "IT'S", "IT'LL", "WE'RE", "WE'LL", "WE'VE", "WE'D", "THEY'RE", "THEY'LL", "THEY'VE",
    "THEY'D", "THAT'S", "THERE'S", "WHAT'S", "WHO'S", "WHERE'S", "HERE'S", "HOW'S", "LET'S", "DON'T", "DOESN'T",
    "DIDN'T", "CAN'T", "COULDN'T", "WON'T", "WOULDN'T", "SHOULDN'T", "ISN'T", "AREN'T", "WASN'T", "WEREN'T",
    "HASN'T", "HAVEN'T", "HADN'T", "AIN'T", "MUSTN'T", "NEEDN'T"};

// Reduced forms of function words, as they are said inside a sentence, and
// their common variants: the dictionary mostly lists the citation form
// alone ("the" only as dh ax, "to" only as t uw), so a native saying /tə/
// was aligned against a vowel she never said. Each follows the word's own
// pronunciations, so training labels (the first pronunciation) stay as they
// were; the aligner picks whichever was said.
const std::pair<const char*, const char*> kWeakForms[] = {
    {"THE", "dh iy"},     {"THE", "dh ih"},     {"AN", "ax n"},
    {"TO", "t ax"},       {"TO", "t uh"},       {"OF", "ax v"},       {"OF", "ax"},
    {"FOR", "f er"},      {"FOR", "f ax r"},    {"FROM", "f r ax m"}, {"AND", "ax n d"},
    {"AND", "ax n"},      {"AND", "ae n"},      {"AND", "n"},         {"ARE", "er"},
    {"ARE", "ax r"},      {"WAS", "w ax z"},    {"WAS", "w ah z"},    {"WERE", "w ax r"},
    {"CAN", "k ax n"},    {"HAS", "hh ax z"},   {"HAS", "ax z"},      {"HAVE", "hh ax v"},
    {"HAVE", "ax v"},     {"DOES", "d ax z"},   {"THAT", "dh ax t"},  {"YOUR", "y er"},
    {"YOUR", "y uh r"},   {"THEM", "dh ax m"},  {"THEM", "ax m"},     {"HIM", "ih m"},
    {"OR", "er"},         {"THAN", "dh ax n"},  {"AT", "ax t"},       {"AS", "ax z"},
    {"BUT", "b ax t"},    {"BEEN", "b iy n"},   {"SOME", "s ax m"},   {"YOU", "y ax"},
    {"YOU", "y uh"},      {"HER", "er"},        {"HER", "hh ax r"},   {"US", "ax s"},
    {"AM", "ax m"},       {"WOULD", "w ax d"},  {"COULD", "k ax d"},  {"SHOULD", "sh ax d"},
    {"WILL", "ax l"},     {"SHALL", "sh ax l"}, {"JUST", "jh ax s t"}, {"THERE", "dh er"},
};

}  // namespace

int Lexicon::AddWeakForms() {
  int added = 0;
  for (const auto& [word, phones] : kWeakForms) {
    const std::vector<std::string>* known = Find(word);
    // A form already listed is skipped, so a second run adds nothing. If "TO" holds just "t uw",
    // it ends as "t uw", "t ax", "t uh" and counts 2.
    if (known == nullptr || std::find(known->begin(), known->end(), phones) != known->end()) continue;
    Add(word, phones);
    ++added;
  }
  return added;
}

int Lexicon::AddContractions(const std::vector<std::string>& words) {
  // The endings below would fail on these: "CAN'T" without "N'T" leaves "CA", and "DON'T" would
  // get the vowel of "DO".
  static const std::map<std::string, std::string> irregular = {
      {"CAN'T", "k ae n t"}, {"WON'T", "w ow n t"}, {"DON'T", "d ow n t"}, {"SHAN'T", "sh ae n t"},
      {"AIN'T", "ey n t"},   {"AREN'T", "aa r n t"}, {"WEREN'T", "w er n t"}};
  std::vector<std::string> all(std::begin(kCommonContractions), std::end(kCommonContractions));
  all.insert(all.end(), words.begin(), words.end());
  int added = 0;
  for (const std::string& w : all) {
    // A pronunciation already present wins over a derived one. This also drops repeats between the
    // two lists, since the second finds what the first added.
    if (w.find('\'') == std::string::npos || Find(w) != nullptr) continue;
    auto irr = irregular.find(w);
    if (irr != irregular.end()) {
      Add(w, irr->second);
      ++added;
      continue;
    }
    struct Ending {
      const char* text;
      const char* phones;  // null: the "'s" rule
    };
    // No word can match two of these endings, so their order is free. For "S'" the S belongs to
    // the stem and is put back below: "DOGS'" takes the phones of "DOGS" with nothing added.
    static const Ending endings[] = {{"N'T", "ax n t"}, {"'S", nullptr}, {"'LL", "l"}, {"'M", "m"},
                                     {"'RE", "er"},     {"'VE", "v"},    {"'D", "d"},  {"S'", ""}};
    for (const Ending& e : endings) {
      if (!EndsWith(w, e.text)) continue;
      std::string stem = w.substr(0, w.size() - strlen(e.text));
      if (std::string(e.text) == "S'") stem += "S";
      const std::vector<std::string>* prons = Find(stem);
      if (prons == nullptr) break;
      // Adding while reading through this pointer works because a std::map does not move its
      // entries on insertion, and w differs from the stem, so the list being read does not grow.
      // With "IT" as "ih t", "IT'S" becomes "ih t s". The count below rises once per word, however
      // many pronunciations it gets.
      for (const std::string& p : *prons) {
        std::string tail = e.phones == nullptr ? SEnding(p) : e.phones;
        Add(w, tail.empty() ? p : p + " " + tail);
      }
      ++added;
      break;
    }
  }
  return added;
}

// The word must already be in upper case. The pointer leads into the lexicon itself, and the
// letter names Load keeps apart are not searched.
const std::vector<std::string>* Lexicon::Find(const std::string& word) const {
  auto it = prons_.find(word);
  return it == prons_.end() ? nullptr : &it->second;
}

std::vector<std::string> TranscriptWords(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  // Apostrophes at the edges are quotation marks or plural possessives here: "'the dogs' day"
  // gives THE, DOGS, DAY. A run of separators calls this with nothing collected and adds no word.
  auto flush = [&] {
    while (!w.empty() && w.back() == '\'') w.pop_back();
    while (!w.empty() && w.front() == '\'') w.erase(0, 1);
    if (!w.empty()) words.push_back(Upper(w));
    w.clear();
  };
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || (c == '\'' && !w.empty()))
      w.push_back(c);
    else
      flush();
  }
  // The last word has no separator behind it to end it.
  flush();
  return words;
}

std::vector<std::string> TranscriptLabels(const Lexicon& lexicon, const std::string& text, const std::string& pause,
                                          std::string* missing) {
  std::vector<std::string> labels = {"sil"};
  std::vector<std::string> words = TranscriptWords(text);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::vector<std::string>* prons = lexicon.Find(words[i]);
    if (prons == nullptr || prons->empty()) {
      // Work stops at the first unknown word, so just that one is reported. A text without words
      // also gives an empty result but leaves *missing untouched, which lets a caller tell the two
      // apart.
      if (missing != nullptr) *missing = words[i];
      return {};
    }
    // The pause goes before every word but the first, so none stands next to "sil". With pause
    // "sp", "the cat" may give: sil dh ax sp k ae t sil.
    if (i > 0 && !pause.empty()) labels.push_back(pause);
    std::istringstream in(prons->front());
    std::string p;
    while (in >> p) labels.push_back(p);
  }
  if (words.empty()) return {};
  labels.push_back("sil");
  return labels;
}

}  // namespace trainer
