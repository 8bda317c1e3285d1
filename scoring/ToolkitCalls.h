#pragma once

// The scoring engine's calls into the recogniser toolkit. Each clears the
// toolkit's error flag first; no caller looks at the results (success shows
// as a result file).

#include <string>

// One-time set-up of the aligner and recogniser: the toolkit's error flag
// after it (non-zero when the model set did not load).
int callHViteInit(const std::string& config, const std::string& modelFile, const std::string& modelList);
// Alignment of a recording against its entry in a master label file.
int callHViteAlign(const std::string& silence, const std::string& mlf, const std::string& dict,
                   const std::string& wav);
// Recognition of a recording against a compiled word network.
int callHViteRecognize(const std::string& silence, const std::string& wordNet,
                       const std::string& dict, const std::string& wav);
// Compiles a grammar file into a word network file.
int callHParse(const std::string& first, const std::string& grammar, const std::string& wordNet);
