#pragma once
// Checks a model folder before the engine uses it: every file the engine
// reads is there, parses, and agrees in size with the files that use it
// (phones of the dictionary are models of the list, classifier and nets
// take as many features as the scorers give), and every file agrees with the
// folder's manifest when it has one (ModelManifest). The checks are generic,
// so any freshly trained folder of this layout passes them. A manifest is
// written only for a folder that passes them (writeManifest), so one that
// agrees with its folder vouches for the files read only when needed.
#include <optional>
#include <string>
#include <string_view>

#include "scoring/ModelManifest.h"

class PronunciationDictionary;
class PhoneNets;

class ModelFolderCheck {
 public:
  // The first problem found, naming the file ("scoremodel/class.model:
  // line 4 has 9 features, not 14"), or nothing for a sound folder.
  // `modelDir` ends with "/". `dictionary` and `phoneNets`, when given, are
  // the folder's dictionary and phone nets as the caller read them, checked
  // without reading them again.
  // `manifest`, when given, is the folder's manifest as the caller checked
  // it. A dictionary read as checked before (the manifest vouches for it) is
  // not checked again.
  static std::optional<std::string> problem(const std::string& modelDir,
                                            const PronunciationDictionary* dictionary = nullptr,
                                            const PhoneNets* phoneNets = nullptr,
                                            const ModelManifest::Check* manifest = nullptr);

  // Damage met since start in the dictionary the manifest vouches for,
  // which is read only as scorings need it: a line of it searched in place.
  // Named as problem() names a file; nothing while none was met.
  static std::optional<std::string> problemMetInUse(const std::string& modelDir,
                                                    const PronunciationDictionary& dictionary);

  // Whether the folder's manifest vouches for its dictionary: the manifest
  // lists the dictionary and the model list and they agree with it. The
  // manifest's writer checked both, so the engine reads the dictionary as
  // checked before.
  static bool vouchesForDictionary(const ModelManifest::Check& manifest);

  // Writes the folder's manifest once every check but the manifest's
  // passes and the dictionary is every line an entry, in word order: what
  // the manifest then vouches for. The problem, or nothing.
  static std::optional<std::string> writeManifest(const std::string& modelDir);
  // The first symbolic link on the way to `relative` in the folder, one of
  // its folders or the file itself ("hmmconf", "hmmconf/hmmdefs"), or
  // nothing. The folder is refused naming it (problem), wherever it leads.
  static std::optional<std::string> linkOnTheWay(const std::string& modelDir, std::string_view relative);
  // The sample rate (Hz) recordings must have for the folder's models: the
  // configuration's SOURCERATE, else 16 kHz.
  static int sampleRate(const std::string& modelDir);
};
