#pragma once

// The engine's fixed phone inventory and the layout of the model folder.
// The recogniser writes 44 per-phone values per aligned segment in the order
// of kPhones; every table and net of the engine uses that order.

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

// The word the aligner and the engine put around an utterance.
inline constexpr const char* kSilenceWord = "SIL";

inline constexpr int kPhoneCount = 44;
inline constexpr int kVowelCount = 19;
inline constexpr int kConsonantCount = 24;

// ASCII order of the names; "sil" (silence) at 34 is neither vowel nor
// consonant.
inline constexpr std::array<std::string_view, kPhoneCount> kPhones = {
    "aa", "ae", "ah", "ao", "aw",  "ax", "ay", "b",  "ch", "d", "dh", "ea", "eh", "er", "ey",
    "f",  "g",  "hh", "ia", "ih",  "iy", "jh", "k",  "l",  "m", "n",  "ng", "oh", "ow", "oy",
    "p",  "r",  "s",  "sh", "sil", "t",  "th", "uh", "uw", "v", "w",  "y",  "z",  "zh"};

inline constexpr std::array<std::string_view, kVowelCount> kVowels = {
    "aa", "ae", "ah", "ao", "aw", "ax", "ay", "ea", "eh", "er",
    "ey", "ia", "ih", "iy", "oh", "ow", "oy", "uh", "uw"};

inline constexpr std::string_view kSilencePhone = "sil";

// The app bundle's model folder, inside its resources folder: what the app
// copies into its home and what the scoring command scores with by default.
inline constexpr const char* kBundledModelFolder = "data";

// Model folder layout: every path is relative to the model folder, which
// ends in "/".
inline constexpr std::string_view kHmmConfDir = "hmmconf/";
// The same folder's name, without the "/".
inline constexpr std::string_view kHmmConfFolder = kHmmConfDir.substr(0, kHmmConfDir.size() - 1);
inline constexpr std::string_view kConfigFile = "config";
inline constexpr std::string_view kHmmDefsFile = "hmmdefs";
inline constexpr std::string_view kHmmListFile = "hmmlist";
inline constexpr std::string_view kDictionaryFile = "beep";
inline constexpr std::string_view kConfusionPath = "scoremodel/confusion.phone";
inline constexpr std::string_view kClassModelPath = "scoremodel/class.model";
inline constexpr std::string_view kDurationPath = "scoremodel/duration.lognormal";
// The word check's limit; a folder without it has no word check.
inline constexpr std::string_view kWordCheckPath = "scoremodel/word.gop";
// The word rule; a folder with it judges words by it alone.
inline constexpr std::string_view kWordRulePath = "scoremodel/word.rule";
inline constexpr std::string_view kPhoneticMapPath = "scoremodel/phonetic.editor.map";
inline constexpr std::string_view kScoreNetsDir = "scoremodel/nnet/";
inline constexpr std::string_view kPhoneNetsDir = "nnet/nets/";
inline constexpr std::string_view kPhoneWeightsPath = "nnet/weights";
inline constexpr std::string_view kWorkDir = "hmmtmp/";

// The six orders of three sentence pieces; each digit names a piece.
inline constexpr std::array<std::string_view, 6> kOrdersOfThree = {"012", "021", "102",
                                                                   "120", "201", "210"};

// The model folder as every component keeps it: ending in "/" unless empty.
std::string withTrailingSlash(std::string folder);

class ScoreConsts {
 public:
  static const ScoreConsts& getInstance();

  // True for the 19 vowels; false for "sil" and names outside the inventory.
  bool isVowel(std::string_view phone) const;
  // 0 to 43, or -1 for a name outside the inventory (names are case-sensitive).
  int phoneIndexOf(std::string_view phone) const;

 private:
  ScoreConsts();

  std::set<std::string, std::less<>> vowels_;
  std::map<std::string, int, std::less<>> phoneIndex_;
};
