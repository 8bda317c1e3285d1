#include "scoring/ModelFolderCheck.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cerrno>
#include <functional>
#include <sstream>
#include <set>
#include <vector>

#include "scoring/FannNet.h"
#include "scoring/ModelManifest.h"
#include "scoring/PhoneNets.h"
#include "scoring/PronunciationDictionary.h"
#include "scoring/ScoreConsts.h"
#include "scoring/ScoreEngine.h"
#include "scoring/TextUtils.h"
#include "scoring/WordCheck.h"
#include "scoring/WordRule.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultSampleRate = 16000;

// A number as a setting would spell it: 26, 0.5, 1e+10.
std::string trimmedNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The values the folder's configuration sets `key` to, in file order:
// "[MODULE:] KEY = VALUE" lines.
std::vector<std::string> settings(const std::string& modelDir, std::string_view key) {
  std::istringstream in(readWholeFile(modelDir + std::string(kHmmConfDir) + std::string(kConfigFile)).value_or(""));
  std::vector<std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = splitWhitespace(line);
    for (size_t i = 1; i + 1 < f.size(); ++i)
      if (f[i] == "=" && f[i - 1] == key) values.push_back(f[i + 1]);
  }
  return values;
}

// "mean;spread" with a positive spread.
bool isGauss(const std::string& text) {
  const auto parts = splitByChar(text, ';');
  if (parts.size() != 2) return false;
  const auto mean = finiteNumber(trimmed(parts[0]));
  const auto sd = finiteNumber(trimmed(parts[1]));
  return mean && sd && *sd > 0;
}

// Runs `check` over the lines of a file that carry data (not blank, not
// "#" comments), numbered from 1; the first complaint, prefixed with the
// file's name, ends the walk.
std::optional<std::string> eachLine(const std::string& dir, std::string_view file,
                                    const std::function<std::string(const std::vector<std::string>&)>& check,
                                    size_t* count = nullptr) {
  const std::string name(file);
  const auto text = readWholeFile(dir + name);
  if (!text) return name + ": " + whyUnread(dir + name);
  std::istringstream in(*text);
  std::string line;
  size_t number = 0, lines = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
    if (std::string bad = check(splitWhitespace(line)); !bad.empty())
      return name + ": line " + std::to_string(number) + " " + bad;
    ++lines;
  }
  if (lines == 0) return name + ": empty";
  if (count) *count = lines;
  return std::nullopt;
}

// The front end's numbers, where a value out of its range would not fail to
// load but would make every recording fail to align. Times are in 100 ns
// units.
struct SettingRange {
  std::string_view key;
  double min, max;
};
constexpr SettingRange kSettingRanges[] = {
    {"SOURCERATE", 1, 1e7},   {"TARGETRATE", 1, 1e7},  {"WINDOWSIZE", 1, 1e7}, {"PREEMCOEF", 0, 1},
    {"NUMCHANS", 1, 200},     {"NUMCEPS", 1, 199},     {"CEPLIFTER", 0, 1000}, {"DELTAWINDOW", 1, 100},
    {"ACCWINDOW", 1, 100},    {"LPCORDER", 1, 100},
};

std::optional<std::string> checkConfig(const std::string& dir) {
  const std::string file = std::string(kHmmConfDir) + std::string(kConfigFile);
  double chans = 0, ceps = 0;
  if (auto bad = eachLine(dir, file, [&](const std::vector<std::string>& f) {
        // KEY = VALUE, or MODULE: KEY = VALUE
        for (size_t i = 1; i + 1 < f.size(); ++i) {
          if (f[i] != "=") continue;
          for (const auto& range : kSettingRanges) {
            if (f[i - 1] != range.key) continue;
            const auto value = finiteNumber(f[i + 1]);
            if (!value || *value < range.min || *value > range.max)
              return "sets " + f[i - 1] + " to " + f[i + 1] + ", outside " + trimmedNumber(range.min) + " to " +
                     trimmedNumber(range.max);
            if (range.key == "NUMCHANS") chans = *value;
            if (range.key == "NUMCEPS") ceps = *value;
          }
          return std::string();
        }
        return std::string("is not a setting");
      }))
    return bad;
  if (chans > 0 && ceps >= chans)
    return file + ": NUMCEPS " + trimmedNumber(ceps) + " is not below NUMCHANS " + trimmedNumber(chans);
  return std::nullopt;
}

std::optional<std::string> checkModels(const std::string& dir, std::set<std::string>& models) {
  const std::string list = std::string(kHmmConfDir) + std::string(kHmmListFile);
  if (auto bad = eachLine(dir, list, [&](const std::vector<std::string>& f) {
        if (f.size() > 2) return std::string("is not a model name");
        models.insert(f[0]);
        return std::string();
      }))
    return bad;
  const std::string defs = std::string(kHmmConfDir) + std::string(kHmmDefsFile);
  // Read by the toolkit, which follows no link to it either.
  if (isSymbolicLink(dir + defs)) return defs + ": " + std::string(kSymbolicLinkRefused);
  std::error_code ec;
  if (!fs::is_regular_file(dir + defs, ec) || fs::file_size(dir + defs, ec) == 0) return defs + ": missing or empty";
  return std::nullopt;
}

std::optional<std::string> checkDictionary(const std::string& dir, const std::set<std::string>& models,
                                           const PronunciationDictionary* dictionary) {
  const std::string file = std::string(kHmmConfDir) + std::string(kDictionaryFile);
  if (dictionary) return dictionary->problem(file, models, kHmmListFile);
  return PronunciationDictionary::read(dir + file)->problem(file, models, kHmmListFile);
}

std::optional<std::string> checkPhoneNets(const std::string& dir, const PhoneNets* phoneNets) {
  if (auto bad = phoneNets ? phoneNets->problem : PhoneNets::read(dir).problem) return bad;
  return eachLine(dir, kPhoneWeightsPath, [](const std::vector<std::string>& f) {
    return f.size() == 2 && finiteNumber(f[1]) ? std::string() : std::string("is not a phone and its weight");
  });
}

std::optional<std::string> checkScorerModels(const std::string& dir) {
  if (auto bad = eachLine(dir, kDurationPath, [](const std::vector<std::string>& f) {
        return f.size() == 2 && isGauss(f[1]) ? std::string() : std::string("is not a phone and mean;spread");
      }))
    return bad;
  if (auto bad = eachLine(dir, kConfusionPath, [](const std::vector<std::string>& f) {
        for (size_t i = 1; i < f.size(); ++i) {
          // A field is a phone name; anything after a comma in it is ignored.
          const auto parts = splitByChar(f[i], ',');
          if (parts.empty() || parts[0].empty()) return std::string("has an empty confusable phone");
        }
        return std::string();
      }))
    return bad;
  if (auto bad = eachLine(dir, kPhoneticMapPath, [](const std::vector<std::string>& f) {
        return f.size() == 2 ? std::string() : std::string("is not a phone and its symbol");
      }))
    return bad;
  return eachLine(dir, kClassModelPath, [](const std::vector<std::string>& f) {
    if (!finiteNumber(f[0])) return std::string("does not start with a class number");
    if (f.size() != 1 + kScorerFeatureCount)
      return "has " + std::to_string(f.size() - 1) + " features, not " + std::to_string(kScorerFeatureCount);
    for (size_t i = 1; i < f.size(); ++i)
      if (!isGauss(f[i])) return "has " + f[i] + ", not mean;spread";
    return std::string();
  });
}

// The word check's limits and the word rule may be missing (the check or
// the rule is then off), but a file that is there must hold them.
template <typename Parse>
std::optional<std::string> checkOptionalFile(const std::string& dir, std::string_view file, Parse parse,
                                             const char* complaint) {
  const auto text = readWholeFile(dir + std::string(file));
  if (!text && errno == ENOENT) return std::nullopt;
  if (!text) return std::string(file) + ": " + whyUnread(dir + std::string(file));
  if (!parse(*text)) return std::string(file) + ": " + complaint;
  return std::nullopt;
}

// The word rule may be missing too, but one that is there names the line
// it lacks or cannot read.
std::optional<std::string> checkWordRule(const std::string& dir) {
  std::string why;
  const auto read = [&](const std::string& text) { return WordRule::parse(text, &why); };
  auto bad = checkOptionalFile(dir, kWordRulePath, read, "");
  if (bad) *bad += why;  // nothing when it could not be read at all
  return bad;
}

// Score nets may be missing (their predictions are then not made), but one
// that is there must be sound and of its index's shape.
std::optional<std::string> checkScoreNets(const std::string& dir) {
  for (int index = 0; index < kScoreNetCount; ++index) {
    const std::string file = std::string(kScoreNetsDir) + std::to_string(index) + ".net";
    std::error_code ec;
    if (!fs::exists(dir + file, ec)) continue;
    if (auto why = FannNet::check(dir + file, ScoreEngine::scoreNetInputs(index), kScoreNetOutputs))
      return file + ": " + *why;
  }
  return std::nullopt;
}

// Every check but the manifest's.
std::optional<std::string> contentProblem(const std::string& modelDir, const PronunciationDictionary* dictionary,
                                          const PhoneNets* phoneNets) {
  std::set<std::string> models;
  auto bad = checkConfig(modelDir);
  if (!bad) bad = checkModels(modelDir, models);
  if (!bad) bad = checkDictionary(modelDir, models, dictionary);
  if (!bad) bad = checkPhoneNets(modelDir, phoneNets);
  if (!bad) bad = checkScorerModels(modelDir);
  if (!bad) bad = checkScoreNets(modelDir);
  if (!bad) bad = checkOptionalFile(modelDir, kWordCheckPath, WordCheck::parseLimits, "no limits in it");
  if (!bad) bad = checkWordRule(modelDir);
  return bad;
}

// The first folder of the layout, the engine's files' own, that is a
// symbolic link ("hmmconf"), or nothing. The files read through one would
// be files elsewhere, which no manifest of the folder lists (its writer
// refuses the link) and which are not the folder's.
std::optional<std::string> linkedFolder(const std::string& modelDir) {
  for (const std::string_view folder : {kHmmConfDir, kPhoneNetsDir, kScoreNetsDir})
    if (auto link = ModelFolderCheck::linkOnTheWay(modelDir, folder)) return link;
  return std::nullopt;
}

std::string inFolder(const std::string& modelDir, const std::string& problem) {
  return "model folder " + modelDir + ": " + problem;
}

}  // namespace

std::optional<std::string> ModelFolderCheck::problem(const std::string& modelDir,
                                                      const PronunciationDictionary* dictionary,
                                                      const PhoneNets* phoneNets,
                                                      const ModelManifest::Check* manifest) {
  std::error_code ec;
  if (!fs::is_directory(modelDir, ec)) return "no model folder at " + modelDir;
  if (auto linked = linkedFolder(modelDir))
    return inFolder(modelDir, *linked + ": " + std::string(kSymbolicLinkRefused));
  const ModelManifest::Check checked = manifest ? ModelManifest::Check{} : ModelManifest::check(modelDir);
  if (!manifest) manifest = &checked;
  auto bad = manifest->problem;
  // A file changed on purpose (a word added to the dictionary) differs from
  // the manifest as damage does: say how to vouch for the folder again.
  if (bad && manifest->rewriteMends)
    *bad += " (if the change was meant, write the manifest again: scripts/install-models --manifest for the "
            "bundled folder, sunfall-trainer manifest DIR for another)";
  if (!bad) bad = contentProblem(modelDir, dictionary, phoneNets);
  if (bad) return inFolder(modelDir, *bad);
  return std::nullopt;
}

std::optional<std::string> ModelFolderCheck::problemMetInUse(const std::string& modelDir,
                                                              const PronunciationDictionary& dictionary) {
  if (const auto met = dictionary.searchProblem(std::string(kHmmConfDir) + std::string(kDictionaryFile)))
    return inFolder(modelDir, *met);
  return std::nullopt;
}

bool ModelFolderCheck::vouchesForDictionary(const ModelManifest::Check& manifest) {
  const std::string dir(kHmmConfDir);
  return !manifest.problem && manifest.soundFiles.count(dir + std::string(kDictionaryFile)) &&
         manifest.soundFiles.count(dir + std::string(kHmmListFile));
}

std::optional<std::string> ModelFolderCheck::writeManifest(const std::string& modelDir) {
  std::error_code ec;
  if (!fs::is_directory(modelDir, ec)) return "no model folder at " + modelDir;
  // Before the files are read through it: a link that leads nowhere would
  // be taken for a folder without its files.
  if (auto linked = linkedFolder(modelDir)) return ModelManifest::linkRefused(*linked);
  const std::string file = std::string(kHmmConfDir) + std::string(kDictionaryFile);
  const auto dictionary = PronunciationDictionary::read(modelDir + file);
  if (auto bad = contentProblem(modelDir, dictionary.get(), nullptr)) return inFolder(modelDir, *bad);
  if (!dictionary->searchableInPlace())
    return inFolder(modelDir, file + ": not every line is a word and its phones in word order (byte by byte), "
                                     "as a folder with a manifest must have it");
  if (auto bad = ModelManifest::write(modelDir)) return bad;
  return std::nullopt;
}

std::optional<std::string> ModelFolderCheck::linkOnTheWay(const std::string& modelDir, std::string_view relative) {
  // Each name on the way: "scoremodel", then "scoremodel/nnet"; the file's
  // own last, unless `relative` is a folder ("hmmconf/").
  for (size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
    const std::string path(relative.substr(0, end));
    if (!path.empty() && path.back() != '/' && isSymbolicLink((fs::path(modelDir) / path).string())) return path;
    if (end == std::string_view::npos) return std::nullopt;
  }
}

int ModelFolderCheck::sampleRate(const std::string& modelDir) {
  // SOURCERATE: the sample period in 100 ns units.
  for (const std::string& value : settings(modelDir, "SOURCERATE"))
    if (const auto period = finiteNumber(value); period && *period >= 1 && *period <= 1e7)
      return static_cast<int>(std::lround(1e7 / *period));
  return kDefaultSampleRate;
}
