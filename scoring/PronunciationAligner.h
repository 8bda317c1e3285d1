#pragma once
// Forced alignment of a recording against words whose phones the caller
// gives, one pronunciation per word, through the same recogniser entry and
// result reader as the engine's own aligner. Model training uses it to
// align speech against the phones raters marked, or against a pronunciation
// with one phone swapped for a learner-typical substitute, so the segments
// it learns from are the segments the engine scores.
#include <string>
#include <vector>

#include "scoring/RecFileReader.h"

struct WordPhones {
  std::string word;
  std::vector<std::string> phones;  // model phone names
};

class ToolkitModelSet;

// The aligned phones of the words (silence left out), each segment's word
// index counting the given words from 0. Empty when nothing could be
// aligned (no words, a word without phones, or the recogniser wrote no
// result). The working files go in `workFolder` and are removed again.
std::vector<FAInfo> alignPronunciations(const ToolkitModelSet& models, const std::string& workFolder,
                                        const std::string& wavPath, const std::vector<WordPhones>& words);
