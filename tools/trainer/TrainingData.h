// The training data folder made from checkouts of its two public sources:
// the tables (prompts, texts, speakers, phones, lexicon, raters' scores) and
// the list of recordings to convert. scripts/make-training-data converts the
// recordings and puts the tables in place.
#pragma once

#include <optional>
#include <string>

namespace trainer {

struct TrainingDataSources {
  std::string kathleen;  // a checkout of the native speaker's recordings
  std::string so762;     // a checkout of speechocean762
  std::string leftOut;   // the train split's speakers left out, first column
};

// Reads both sources, checks everything the folder is made of is there (each
// table, each recording of a chosen take or a kept utterance, each kept
// utterance's scores) and that no id of the corpus's test split would be in
// the folder, then writes under `tablesDir` kathleen/{prompts.tsv,takes.tsv,LICENSE},
// so762-train/{text.tsv,utt2spk,spk2age,spk2gender,speakers.txt,text-phone,
// lexicon.txt,scores.jsonl} and "conversions": one "SOURCE<TAB>TARGET" line a
// recording, TARGET relative to the data folder, SOURCE the recording's real
// path. The sources come from the network, so every file read or listed is a
// regular file inside its checkout and of a bounded size, and every id and
// path has the corpus's own form. Nothing is written when a source is not as
// expected: the error names the file, and its line where there is one.
// `summary` gets what was kept and left out, a line each source.
std::optional<std::string> WriteTrainingTables(const TrainingDataSources& sources, const std::string& tablesDir,
                                               std::string* summary);

}  // namespace trainer
