#include "tools/trainer/TrainingData.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "scoring/TextUtils.h"

namespace trainer {
namespace {

namespace fs = std::filesystem;

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

std::string join(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

std::string readWhole(const std::string& path) {
  std::optional<std::string> bytes = readWholeFile(path);
  if (!bytes) fail(path + " is missing or cannot be read");
  return std::move(*bytes);
}

std::vector<std::string> readLines(const std::string& path) {
  std::istringstream in(readWhole(path));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The whitespace around a text taken away (the line end included).
std::string stripped(const std::string& text) {
  const std::vector<TextSpan> words = whitespaceSpans(text);
  if (words.empty()) return {};
  return text.substr(words.front().start, words.back().start + words.back().length - words.front().start);
}

// A table of the corpus's own form: a key, whitespace, the rest of the line
// as it stands. Lines keep the file's order; a key read again keeps its first
// place and its last value.
struct Table {
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;

  const std::string& at(const std::string& key, const std::string& path, const char* what) const {
    const auto it = values.find(key);
    if (it == values.end()) fail(path + " has no line for " + what + " " + key);
    return it->second;
  }
};

Table readTable(const std::string& path) {
  Table t;
  for (const std::string& line : readLines(path)) {
    const std::vector<TextSpan> words = whitespaceSpans(line);
    if (words.empty()) continue;
    const std::string key = line.substr(words[0].start, words[0].length);
    std::string value = words.size() > 1 ? line.substr(words[1].start) : std::string();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (t.values.emplace(key, value).second)
      t.keys.push_back(key);
    else
      t.values[key] = value;
  }
  return t;
}

class Writer {
 public:
  explicit Writer(std::string path) : path_(std::move(path)), out_(path_, std::ios::binary) {
    if (!out_) fail("cannot write " + path_);
  }
  std::ofstream& out() { return out_; }
  void close() {
    out_.close();
    if (!out_) fail("cannot write " + path_);
  }

 private:
  std::string path_;
  std::ofstream out_;
};

struct Conversion {
  std::string source, target;
};

// ---------------------------------------------------------------------------
// The native speaker: every take is named for its prompt and its recording
// time, with its own transcript beside it.

struct Kathleen {
  struct Row {
    std::string id, transcript, take;
    size_t takes = 0;
    bool later = false;  // a later take, the earliest misreading the prompt
  };
  std::vector<Row> rows;
  size_t takes = 0;
};

Kathleen chooseTakes(const std::string& repo) {
  const std::string promptFile = join(repo, "cmuarctic.data");
  std::map<std::string, std::string> prompts;
  static const std::regex promptLine(R"re(^\( (\S+) "(.*)" \)\s*$)re");
  for (const std::string& line : readLines(promptFile)) {
    std::smatch m;
    if (std::regex_match(line, m, promptLine)) prompts[m[1]] = m[2];
  }
  const std::string data = join(repo, "data");
  std::map<std::string, std::vector<std::pair<long long, std::string>>> takes;
  static const std::regex takeName(R"(^(arctic_[ab]\d{4})_(\d{1,18})\.wav$)");
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, takeName)) takes[m[1]].emplace_back(std::stoll(m[2]), name);
  }
  if (ec) fail(data + " cannot be read: " + ec.message());
  if (takes.empty()) fail(data + " holds no take named arctic_[ab]NNNN_<time>.wav");

  const auto transcript = [&](const std::string& take) {
    std::string text = readWhole(join(data, take.substr(0, take.size() - 4) + ".txt"));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  Kathleen k;
  for (auto& [id, list] : takes) {
    std::sort(list.begin(), list.end());
    k.takes += list.size();
    const auto prompt = prompts.find(id);
    const std::string want = prompt == prompts.end() ? std::string() : stripped(prompt->second);
    Kathleen::Row row{id, transcript(list[0].second), list[0].second, list.size(), false};
    if (stripped(row.transcript) != want)
      for (size_t i = 1; i < list.size(); ++i)
        if (std::string text = transcript(list[i].second); stripped(text) == want) {
          row.transcript = std::move(text);
          row.take = list[i].second;
          row.later = true;
          break;
        }
    k.rows.push_back(std::move(row));
  }
  return k;
}

void writeKathleen(const Kathleen& k, const std::string& repo, const std::string& out,
                   std::vector<Conversion>& conversions) {
  fs::create_directories(out);
  Writer prompts(join(out, "prompts.tsv")), takes(join(out, "takes.tsv"));
  for (const Kathleen::Row& r : k.rows) {
    prompts.out() << r.id << '\t' << r.transcript << '\n';
    takes.out() << r.id << "\tdata/" << r.take << '\t' << r.takes << '\t'
                << (r.later ? "first-matching-prompt" : "first") << '\n';
    conversions.push_back({join(join(repo, "data"), r.take), "kathleen/" + r.id + ".flac"});
  }
  prompts.close();
  takes.close();
}

// ---------------------------------------------------------------------------
// speechocean762: Kaldi-style tables of the train split, the phones and the
// lexicon of both splits, and the final scores of every utterance.

constexpr int kOldestChild = 15;

struct So762 {
  std::vector<std::string> utterances;  // kept, in the order of the split's text
  std::map<std::string, std::string> text, speaker, wav;
  std::map<std::string, int> age;
  std::map<std::string, std::string> gender;
  std::set<std::string> speakers, leftOut;  // leftOut: those of the split
  std::vector<std::string> phoneLines, lexiconLines;  // the corpus's, every line
  nlohmann::ordered_json scores = nlohmann::ordered_json::array();
};

std::set<std::string> firstColumn(const std::string& path) {
  std::set<std::string> ids;
  for (const std::string& line : readLines(path))
    if (const auto words = splitWhitespace(line); !words.empty() && words[0][0] != '#') ids.insert(words[0]);
  return ids;
}

// One utterance's scores as the folder keeps them, the fields the training
// reads checked. `where` names the file for an error.
nlohmann::ordered_json utteranceScores(const nlohmann::json& all, const std::string& id, const std::string& text,
                                       const std::string& where) {
  const auto bad = [&](const std::string& what) { fail(where + ": utterance " + id + " " + what); };
  const auto it = all.find(id);
  if (it == all.end() || !it->is_object()) bad("has no scores");
  const nlohmann::json& u = *it;
  nlohmann::ordered_json sentence = nlohmann::ordered_json::object();
  for (const char* field : {"accuracy", "completeness", "fluency", "prosodic", "total"}) {
    if (u.contains(field) && u[field].is_number())
      sentence[field] = u[field];
    else if (std::string(field) == "accuracy" || std::string(field) == "total")
      bad(std::string("has no sentence ") + field);
  }
  if (!u.contains("words") || !u["words"].is_array() || u["words"].empty()) bad("has no words");
  for (const auto& w : u["words"]) {
    const bool ok = w.is_object() && w.contains("text") && w["text"].is_string() && w.contains("accuracy") &&
                    w["accuracy"].is_number() && w.contains("phones") && w["phones"].is_array() &&
                    w.contains("phones-accuracy") && w["phones-accuracy"].is_array() &&
                    w["phones"].size() == w["phones-accuracy"].size() &&
                    std::all_of(w["phones"].begin(), w["phones"].end(), [](const auto& p) { return p.is_string(); });
    if (!ok) bad("has a word without its text, accuracy, phones or a phones-accuracy for each phone");
  }
  nlohmann::ordered_json o;
  o["id"] = id;
  o["text"] = text;
  o["sentence"] = std::move(sentence);
  o["words"] = u["words"];
  return o;
}

So762 chooseUtterances(const std::string& repo, const std::string& leftOutFile) {
  const std::string train = join(repo, "train"), test = join(repo, "test"), resource = join(repo, "resource");
  const std::string textFile = join(train, "text"), spkFile = join(train, "utt2spk"), wavFile = join(train, "wav.scp"),
                    ageFile = join(train, "spk2age"), genderFile = join(train, "spk2gender");
  const Table text = readTable(textFile), utt2spk = readTable(spkFile), wav = readTable(wavFile),
              ages = readTable(ageFile), genders = readTable(genderFile);
  So762 s;
  const std::set<std::string> leftOut = firstColumn(leftOutFile);
  for (const std::string& u : text.keys) {
    const std::string& spk = utt2spk.at(u, spkFile, "utterance");
    if (leftOut.count(spk)) {
      s.leftOut.insert(spk);
      continue;
    }
    s.utterances.push_back(u);
    s.text[u] = text.values.at(u);
    s.speaker[u] = spk;
    s.wav[u] = join(repo, wav.at(u, wavFile, "utterance"));
    s.speakers.insert(spk);
  }
  if (s.utterances.empty()) fail(textFile + " lists no utterance of a speaker kept");
  for (const std::string& spk : s.speakers) {
    const std::string& age = ages.at(spk, ageFile, "speaker");
    char* end = nullptr;
    const long years = std::strtol(age.c_str(), &end, 10);
    if (age.empty() || stripped(end).size() > 0 || years < 0) fail(ageFile + ": speaker " + spk + "'s age is not a number");
    s.age[spk] = static_cast<int>(years);
    s.gender[spk] = stripped(genders.at(spk, genderFile, "speaker"));
  }

  // The test split is read for its ids only, to keep every one of them out.
  const Table testUtterances = readTable(join(test, "utt2spk"));
  std::set<std::string> testSpeakers = firstColumn(join(test, "spk2gender"));
  for (const auto& [u, spk] : testUtterances.values) testSpeakers.insert(stripped(spk));
  for (const std::string& u : s.utterances)
    if (testUtterances.values.count(u)) fail("utterance " + u + " of " + textFile + " is in the test split too");
  for (const std::string& spk : s.speakers)
    if (testSpeakers.count(spk)) fail("speaker " + spk + " of " + spkFile + " is in the test split too");

  for (const std::string& u : s.utterances)
    if (!fs::is_regular_file(s.wav[u])) fail(s.wav[u] + " (utterance " + u + " in " + wavFile + ") is missing");

  s.phoneLines = readLines(join(resource, "text-phone"));
  s.lexiconLines = readLines(join(resource, "lexicon.txt"));
  const std::string scoreFile = join(resource, "scores.json");
  const nlohmann::json all = nlohmann::json::parse(readWhole(scoreFile), nullptr, false);
  if (!all.is_object()) fail(scoreFile + " is not a JSON object of utterances");
  for (const std::string& u : s.utterances) s.scores.push_back(utteranceScores(all, u, s.text[u], scoreFile));
  return s;
}

void writeSo762(const So762& s, const std::string& out, std::vector<Conversion>& conversions) {
  fs::create_directories(out);
  Writer text(join(out, "text.tsv")), utt2spk(join(out, "utt2spk"));
  for (const std::string& u : s.utterances) {
    text.out() << u << '\t' << s.text.at(u) << '\n';
    utt2spk.out() << u << ' ' << s.speaker.at(u) << '\n';
    conversions.push_back({s.wav.at(u), "so762-train/" + s.speaker.at(u) + "/" + u + ".flac"});
  }
  text.close();
  utt2spk.close();

  Writer age(join(out, "spk2age")), gender(join(out, "spk2gender")), speakers(join(out, "speakers.txt"));
  for (const std::string& spk : s.speakers) {
    const int years = s.age.at(spk);
    age.out() << spk << '\t' << years << '\n';
    gender.out() << spk << '\t' << s.gender.at(spk) << '\n';
    speakers.out() << spk << '\t' << years << '\t' << s.gender.at(spk) << '\t'
                   << (years <= kOldestChild ? "child" : "adult") << '\n';
  }
  age.close();
  gender.close();
  speakers.close();

  // The canonical phones of each kept utterance's words ("UTT.WORD<TAB>phones").
  const std::set<std::string> kept(s.utterances.begin(), s.utterances.end());
  Writer phones(join(out, "text-phone"));
  for (const std::string& line : s.phoneLines)
    if (kept.count(line.substr(0, line.find_first_of(".\t")))) phones.out() << line << '\n';
  phones.close();

  // The lexicon also holds words heard only in the test split: the kept
  // utterances' words only.
  std::set<std::string> words;
  for (const std::string& u : s.utterances)
    for (std::string& w : splitWhitespace(s.text.at(u))) words.insert(std::move(w));
  Writer lexicon(join(out, "lexicon.txt"));
  for (const std::string& line : s.lexiconLines)
    if (words.count(line.substr(0, line.find('\t')))) lexicon.out() << line << '\n';
  lexicon.close();

  Writer scores(join(out, "scores.jsonl"));
  for (const auto& u : s.scores) scores.out() << u.dump() << '\n';
  scores.close();
}

}  // namespace

std::optional<std::string> WriteTrainingTables(const TrainingDataSources& sources, const std::string& tablesDir,
                                               std::string* summary) {
  try {
    // Everything read and checked before anything is written.
    const Kathleen kathleen = chooseTakes(sources.kathleen);
    const So762 so762 = chooseUtterances(sources.so762, sources.leftOut);

    std::vector<Conversion> conversions;
    writeKathleen(kathleen, sources.kathleen, join(tablesDir, "kathleen"), conversions);
    writeSo762(so762, join(tablesDir, "so762-train"), conversions);
    Writer list(join(tablesDir, "conversions"));
    for (const Conversion& c : conversions) list.out() << c.source << '\t' << c.target << '\n';
    list.close();

    const size_t later = std::count_if(kathleen.rows.begin(), kathleen.rows.end(), [](const auto& r) { return r.later; });
    std::ostringstream text;
    text << "kathleen: " << kathleen.rows.size() << " prompts, one take each of " << kathleen.takes << " takes; "
         << later << " of them a later take, the earliest misreading the prompt\n";
    text << "so762-train: " << so762.speakers.size() << " speakers, " << so762.utterances.size()
         << " utterances; the split's speakers left out (" << so762.leftOut.size() << "):";
    for (const std::string& spk : so762.leftOut) text << ' ' << spk;
    text << (so762.leftOut.empty() ? " none\n" : "\n");
    if (summary) *summary = text.str();
    return std::nullopt;
  } catch (const Failure& f) {
    return f.message;
  } catch (const fs::filesystem_error& e) {
    return e.what();
  }
}

}  // namespace trainer
