#include "tools/trainer/TrainingData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/JsonFormat.h"
#include "scoring/TextUtils.h"
#include "tools/trainer/TextLines.h"

namespace trainer {
namespace {

namespace fs = std::filesystem;

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

std::string join(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// "FILE:LINE: " for an error about one line of a file.
std::string atLine(const std::string& path, size_t line) { return path + ":" + std::to_string(line) + ": "; }

// No table, prompt list or score file of either source comes near this; a
// file beyond it is not one of theirs.
constexpr off_t kMaxSourceFile = off_t{256} << 20;

// A checkout of a source, downloaded from the network: whatever it holds is
// read only when it is a regular file inside the checkout. A FIFO would
// block the run, a device or a file as large as the disk would grow without
// bound, and a link out of the checkout would bring into the folder bytes
// that are not the corpus's.
class Checkout {
 public:
  explicit Checkout(const std::string& dir) : dir_(dir) {
    std::error_code ec;
    real_ = fs::canonical(dir, ec).string();
    if (ec || !fs::is_directory(real_)) fail(dir + " is not a folder");
  }

  // The file's bytes; `path` is of the checkout (what `file` makes).
  std::string read(const std::string& path) const {
    const int fd = open(path);
    std::string bytes;
    char buffer[1 << 16];
    ssize_t got = 0;
    // Read to the bound and one buffer beyond: a file that grows while it is
    // read stops there too.
    while (bytes.size() <= static_cast<size_t>(kMaxSourceFile) && (got = ::read(fd, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<size_t>(got));
    const int error = errno;
    ::close(fd);
    if (got < 0) fail(path + " cannot be read: " + std::strerror(error));
    if (bytes.size() > static_cast<size_t>(kMaxSourceFile)) fail(tooLarge(path));
    return bytes;
  }

  // The real path of a file of the checkout that another program is to read
  // (a recording), checked as `read` checks it; `named` follows its path in
  // an error.
  std::string checked(const std::string& path, const std::string& named = {}) const {
    std::string real;
    ::close(open(path, named, &real));
    return real;
  }

  std::string file(const std::string& relative) const { return join(dir_, relative); }

 private:
  // The file opened without blocking, a regular file inside the checkout
  // (its descriptor checked, so what is read is what was checked); its real
  // path into `real` when asked.
  int open(const std::string& path, const std::string& named = {}, std::string* real = nullptr) const {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) fail(path + named + " is missing");
      fail(path + named + " cannot be read: " + std::strerror(errno));
    }
    const auto refuse = [&](const std::string& why) {
      ::close(fd);
      fail(path + named + why);
    };
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) refuse(" is not a regular file");
    if (st.st_size > kMaxSourceFile) refuse(tooLarge(""));
    // Where the path leads now, and that this is the file open: a path
    // changed between the two is refused, not followed.
    std::error_code ec;
    const std::string leads = fs::canonical(path, ec).string();
    struct stat there {};
    if (ec || ::stat(leads.c_str(), &there) != 0 || there.st_dev != st.st_dev || there.st_ino != st.st_ino)
      refuse(" changed while it was checked");
    if (leads.compare(0, real_.size() + 1, real_ + "/") != 0)
      refuse(" leads out of the checkout " + dir_ + " (to " + leads + ")");
    if (real) *real = leads;
    return fd;
  }

  static std::string tooLarge(const std::string& path) {
    return path + " is larger than " + std::to_string(kMaxSourceFile >> 20) + " MiB, more than any file of the source";
  }

  std::string dir_, real_;
};

// The lines of the text file at `path`, `what` (its name in an error); a
// byte-order mark at a line's start is named.
std::vector<std::string> textLines(const std::string& bytes, const std::string& path,
                                   const std::string& what = "the file") {
  std::vector<std::string> lines = splitLines(bytes);
  if (const auto fault = byteOrderMarkFault(lines, path, what)) fail(*fault);
  return lines;
}

std::vector<std::string> readLines(const Checkout& source, const std::string& path,
                                   const std::string& what = "the file") {
  return textLines(source.read(path), path, what);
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
  std::string path;
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;
  std::map<std::string, size_t> lines;  // the line of each key's value, from 1

  const std::string& at(const std::string& key, const char* what) const {
    const auto it = values.find(key);
    if (it == values.end()) fail(path + " has no line for " + what + " " + key);
    return it->second;
  }
  // "FILE:LINE: " of a key's value.
  std::string where(const std::string& key) const { return atLine(path, lines.at(key)); }
};

Table readTable(const Checkout& source, const std::string& path) {
  Table t;
  t.path = path;
  size_t number = 0;
  for (const std::string& line : readLines(source, path)) {
    ++number;
    const std::vector<TextSpan> words = whitespaceSpans(line);
    if (words.empty()) continue;
    const std::string key = line.substr(words[0].start, words[0].length);
    std::string value = words.size() > 1 ? line.substr(words[1].start) : std::string();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (t.values.emplace(key, value).second)
      t.keys.push_back(key);
    else
      t.values[key] = value;
    t.lines[key] = number;
  }
  return t;
}

// The corpus's ids are digits (speakers four, utterances nine); checked
// before one names a file or folder of the data folder.
bool isId(const std::string& id, size_t digits) {
  return id.size() == digits && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A path as wav.scp gives it (WAVE/SPEAKER0001/000010011.WAV): relative,
// its names of letters, digits, '.', '_' and '-', none of them "." or "..".
bool isPlainRelativePath(const std::string& path) {
  std::istringstream names(path);
  std::string name;
  bool any = false;
  while (std::getline(names, name, '/')) {
    any = true;
    if (name.empty() || name == "." || name == ".." ||
        !std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; }))
      return false;
  }
  return any && path.back() != '/';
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

// What keeps a text out of the folder's tables, or nothing: a row of a
// tab-separated table holds it whole (a line end in it would start a row
// of its own, a tab a column), and scores.jsonl as a JSON string, which
// holds UTF-8 only.
std::optional<std::string> textFault(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
  } catch (const nlohmann::json::type_error&) {
    return "holds bytes that are not UTF-8";
  }
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
    return "holds a line end, a tab or another control character";
  return std::nullopt;
}

// What keeps a native transcript out of prompts.tsv, or nothing: what the
// training takes for the words said is the row's whole text, so one with
// no words, or with a byte-order mark before its first, is not a take's.
std::optional<std::string> transcriptFault(const std::string& text) {
  if (auto fault = textFault(text)) return fault;
  if (text.empty()) return "is empty";
  if (stripped(text).empty()) return "is blank";
  if (text.starts_with(kByteOrderMark)) return "begins with a UTF-8 byte-order mark";
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The native speaker: every take is named for its prompt and its recording
// time, with its own transcript beside it.

struct Kathleen {
  struct Row {
    std::string id, transcript, take;
    std::string recording;  // the take's real path, checked
    size_t takes = 0;
    bool later = false;  // a later take, the earliest misreading the prompt
  };
  std::vector<Row> rows;
  size_t takes = 0;
  std::string licence;  // the repository's LICENSE, copied as it stands
};

// A line of the prompt list, `( ID "TEXT" )`, as its id and text; nothing
// for another line. Read by hand: a regular expression's matcher recurses
// once a character and overflows the stack on a line of some 30,000.
std::optional<std::pair<std::string, std::string>> promptLine(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  if (line.size() < 8 || !line.starts_with("( ") || !line.ends_with("\" )")) return std::nullopt;
  line = line.substr(2, line.size() - 5);  // ID "TEXT
  const size_t end = line.find_first_of(" \t\n\v\f\r");
  if (end == 0 || end == std::string_view::npos || line.substr(end, 2) != " \"") return std::nullopt;
  return std::pair{std::string(line.substr(0, end)), std::string(line.substr(end + 2))};
}

// The end of an error about a take's file that is missing where files of
// its name are found in other letter case (a .WAV): what they are.
std::string foundInOtherCase(const std::vector<std::string>& found) {
  std::string names;
  for (size_t i = 0; i < found.size(); ++i) names += (i == 0 ? "" : i + 1 < found.size() ? ", " : " and ") + found[i];
  return (found.size() == 1 ? ": the file there is " : ": the files there are ") + names +
         ", named in other letter case (the takes are arctic_XNNNN_<time>.wav and .txt, in lower case)";
}

Kathleen chooseTakes(const std::string& repo) {
  const Checkout source(repo);
  std::map<std::string, std::string> prompts;
  const std::string promptFile = source.file("cmuarctic.data");
  size_t number = 0;
  for (const std::string& line : readLines(source, promptFile, "the prompt list")) {
    ++number;
    if (auto prompt = promptLine(line)) {
      if (const auto fault = textFault(prompt->second))
        fail(atLine(promptFile, number) + "the prompt of " + prompt->first + " " + *fault);
      // Matched as the takes' names are, in their letter case: no take
      // would be found for it.
      if (toLowerCopy(prompt->first) != prompt->first)
        fail(atLine(promptFile, number) + "the prompt id " + prompt->first +
             " is named in other letter case (the prompts are arctic_XNNNN, in lower case, as their takes are)");
      prompts[prompt->first] = std::move(prompt->second);
    }
  }
  const std::string data = source.file("data");
  std::map<std::string, std::vector<std::pair<long long, std::string>>> takes;
  std::set<std::string> transcripts;  // the takes' transcripts, each without its .txt
  // Matched in any letter case: a take's name is in lower case.
  static const std::regex takeName(R"(^(arctic_[ab]\d{4})_(\d{1,18})\.(wav|txt)$)", std::regex::icase);
  // Files named as a take's but in other letter case (a .WAV), by their
  // names in lower case: what was found where a recording is missing.
  std::map<std::string, std::string> otherCase;
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::smatch m;
    if (!std::regex_match(name, m, takeName)) continue;
    if (const std::string lower = toLowerCopy(name); lower != name) {
      otherCase.emplace(lower, name);
      continue;
    }
    if (m[3] == "wav")
      takes[m[1]].emplace_back(std::stoll(m[2]), name);
    else
      transcripts.insert(name.substr(0, name.size() - 4));
  }
  if (ec) fail(data + " cannot be read: " + ec.message());
  if (takes.empty()) fail(data + " holds no take named arctic_[ab]NNNN_<time>.wav");
  // A transcript without its recording: a checkout whose large files were
  // not all fetched, not a take to leave out.
  for (const auto& [id, list] : takes)
    for (const auto& take : list) transcripts.erase(take.second.substr(0, take.second.size() - 4));
  if (!transcripts.empty()) {
    const std::string& take = *transcripts.begin();
    const std::string missing =
        join(data, take + ".wav") + " is missing (the recording of " + join(data, take + ".txt") + ")";
    if (const auto found = otherCase.find(take + ".wav"); found != otherCase.end())
      fail(missing + foundInOtherCase({found->second}));
    fail(missing);
  }
  // A prompt with no take at all (both of its files lost, or named in other
  // letter case) is refused as a take's lost file is: the folder would lack
  // it without a word.
  std::vector<std::string> untaken;
  for (const auto& [id, text] : prompts)
    if (!takes.count(id)) untaken.push_back(id);
  if (!untaken.empty()) {
    std::string message = data + " holds no take of " + untaken[0] + ", a prompt of " + promptFile + " (" +
                          untaken[0] + "_<time>.wav with its .txt)";
    if (untaken.size() > 1) message += ", nor of " + std::to_string(untaken.size() - 1) + " more of its prompts";
    std::vector<std::string> found;
    for (auto it = otherCase.lower_bound(untaken[0] + "_"); it != otherCase.end() && it->first.starts_with(untaken[0] + "_");
         ++it)
      found.push_back(it->second);
    fail(message + (found.empty() ? "" : foundInOtherCase(found)));
  }

  const auto transcriptFile = [&](const std::string& take) {
    return join(data, take.substr(0, take.size() - 4) + ".txt");
  };
  const auto transcript = [&](const std::string& take) {
    std::string text = source.read(transcriptFile(take));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  Kathleen k;
  for (auto& [id, list] : takes) {
    std::sort(list.begin(), list.end());
    k.takes += list.size();
    // The prompt list is the corpus's: a take of a prompt it lacks is not
    // one of the corpus's takes (a stray file, or a list cut short), and its
    // reading could not be checked against the words asked for.
    const auto prompt = prompts.find(id);
    if (prompt == prompts.end())
      fail(promptFile + " has no prompt line for " + id + ", the prompt of " + join(data, list[0].second));
    const std::string want = stripped(prompt->second);
    Kathleen::Row row{id, transcript(list[0].second), list[0].second, {}, list.size(), false};
    if (stripped(row.transcript) != want)
      for (size_t i = 1; i < list.size(); ++i)
        if (std::string text = transcript(list[i].second); stripped(text) == want) {
          row.transcript = std::move(text);
          row.take = list[i].second;
          row.later = true;
          break;
        }
    // The transcript is a row of prompts.tsv.
    if (const auto fault = transcriptFault(row.transcript))
      fail(transcriptFile(row.take) + ": the transcript " + *fault);
    row.recording = source.checked(join(data, row.take));
    k.rows.push_back(std::move(row));
  }
  k.licence = source.read(source.file("LICENSE"));
  return k;
}

void writeKathleen(const Kathleen& k, const std::string& out, std::vector<Conversion>& conversions) {
  fs::create_directories(out);
  Writer prompts(join(out, "prompts.tsv")), takes(join(out, "takes.tsv"));
  for (const Kathleen::Row& r : k.rows) {
    prompts.out() << r.id << '\t' << r.transcript << '\n';
    takes.out() << r.id << "\tdata/" << r.take << '\t' << r.takes << '\t'
                << (r.later ? "first-matching-prompt" : "first") << '\n';
    conversions.push_back({r.recording, "kathleen/" + r.id + ".flac"});
  }
  prompts.close();
  takes.close();
  Writer licence(join(out, "LICENSE"));
  licence.out() << k.licence;
  licence.close();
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

std::set<std::string> firstColumn(const std::vector<std::string>& lines) {
  std::set<std::string> ids;
  for (const std::string& line : lines)
    if (const auto words = splitWhitespace(line); !words.empty() && words[0][0] != '#') ids.insert(words[0]);
  return ids;
}

// Ages beyond this are not a speaker's.
constexpr int kOldestAge = 150;

// The score file as JSON. Its depth is checked first, where the line is
// known: copying or writing a value recurses once a level, so a file nested
// thousands deep would overflow the stack after parsing.
nlohmann::json parseScores(const std::string& text, const std::string& path) {
  int depth = 0;
  size_t line = 1;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (c == '\n') ++line;
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > sys::kMaxJsonDepth)
        fail(atLine(path, line) + "arrays or objects nested more than " + std::to_string(sys::kMaxJsonDepth) +
             " deep");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Its message names the line and column.
    fail(path + ": " + e.what());
  }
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
  const Checkout source(repo);
  const std::string textFile = source.file("train/text"), spkFile = source.file("train/utt2spk"),
                    wavFile = source.file("train/wav.scp"), ageFile = source.file("train/spk2age"),
                    genderFile = source.file("train/spk2gender");
  const Table text = readTable(source, textFile), utt2spk = readTable(source, spkFile),
              wav = readTable(source, wavFile), ages = readTable(source, ageFile),
              genders = readTable(source, genderFile);
  So762 s;
  const std::optional<std::string> leftOutList = readWholeFile(leftOutFile);
  if (!leftOutList) fail(leftOutFile + " is missing or cannot be read");
  const std::set<std::string> leftOut = firstColumn(textLines(*leftOutList, leftOutFile, "the list"));
  // Ids and paths name the folder's files and fill its tab-separated tables:
  // each is checked against the corpus's own form before it is used.
  for (const std::string& u : text.keys) {
    if (!isId(u, 9)) fail(text.where(u) + "the utterance id \"" + u + "\" is not nine digits, as the corpus's are");
    const std::string& spk = utt2spk.at(u, "utterance");
    if (!isId(spk, 4))
      fail(utt2spk.where(u) + "utterance " + u + "'s speaker \"" + spk + "\" is not four digits, as the corpus's are");
    if (leftOut.count(spk)) {
      s.leftOut.insert(spk);
      continue;
    }
    const std::string& words = text.values.at(u);
    if (const auto fault = textFault(words)) fail(text.where(u) + "utterance " + u + "'s text " + *fault);
    const std::string& recording = wav.at(u, "utterance");
    if (!isPlainRelativePath(recording))
      fail(wav.where(u) + "utterance " + u + "'s recording \"" + recording +
           "\" is not a path inside the checkout (names of letters, digits, '.', '_' and '-')");
    s.utterances.push_back(u);
    s.text[u] = words;
    s.speaker[u] = spk;
    s.wav[u] = recording;
    s.speakers.insert(spk);
  }
  if (s.utterances.empty()) fail(textFile + " lists no utterance of a speaker kept");
  for (const std::string& spk : s.speakers) {
    const std::string age = stripped(ages.at(spk, "speaker"));
    const bool years = !age.empty() && age.size() <= 3 &&
                       std::all_of(age.begin(), age.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!years || std::stoi(age) > kOldestAge)
      fail(ages.where(spk) + "speaker " + spk + "'s age \"" + age + "\" is not a whole number of years from 0 to " +
           std::to_string(kOldestAge));
    s.age[spk] = std::stoi(age);
    const std::string gender = stripped(genders.at(spk, "speaker"));
    if (gender != "m" && gender != "f")
      fail(genders.where(spk) + "speaker " + spk + "'s gender \"" + gender + "\" is not m or f");
    s.gender[spk] = gender;
  }

  // The test split is read for its ids only, to keep every one of them out.
  const Table testUtterances = readTable(source, source.file("test/utt2spk"));
  std::set<std::string> testSpeakers = firstColumn(readLines(source, source.file("test/spk2gender")));
  for (const auto& [u, spk] : testUtterances.values) testSpeakers.insert(stripped(spk));
  for (const std::string& u : s.utterances)
    if (testUtterances.values.count(u)) fail("utterance " + u + " of " + textFile + " is in the test split too");
  for (const std::string& spk : s.speakers)
    if (testSpeakers.count(spk)) fail("speaker " + spk + " of " + spkFile + " is in the test split too");

  for (const std::string& u : s.utterances)
    s.wav[u] = source.checked(source.file(s.wav[u]), " (utterance " + u + " in " + wavFile + ")");

  s.phoneLines = readLines(source, source.file("resource/text-phone"));
  s.lexiconLines = readLines(source, source.file("resource/lexicon.txt"));
  const std::string scoreFile = source.file("resource/scores.json");
  const nlohmann::json all = parseScores(source.read(scoreFile), scoreFile);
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
    writeKathleen(kathleen, join(tablesDir, "kathleen"), conversions);
    writeSo762(so762, join(tablesDir, "so762-train"), conversions);
    Writer list(join(tablesDir, "conversions"));
    for (const Conversion& c : conversions) {
      // A tab or line end in a path would shift every pair after it.
      if ((c.source + c.target).find_first_of("\t\n") != std::string::npos)
        fail("the recording " + c.source + " cannot be listed for conversion: its path holds a tab or a line end");
      list.out() << c.source << '\t' << c.target << '\n';
    }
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
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
}

}  // namespace trainer
