// HVite: the aligner and recogniser entry points the scoring engine drives.
//
// HVite sets the toolkit up once (modules, configuration, model set with its
// 132-slot per-phone state table, inverse variances). HViteProcessUtterance
// then aligns one recording against its transcription in a master label
// file (flag 0) or recognises it against a word network file (flag 1), and
// writes the best path as "<recording>.rec" beside it; in alignment each
// phone line carries the 44 per-phone values. Every per-utterance structure
// is released before it returns. Nothing here exits or throws.
#pragma once

#include "hmm/HModel.h"

// Set-up, once per process (a later call with other files sets the model set
// up again). Returns 0 in every case; a failure leaves the set unusable and
// every later utterance fails with the error flag set.
int HVite(const char *configPath, const char *modelPath, const char *listPath);

// argv: {boundary word ("SIL"), master label file or word network file,
// dictionary, recording}. flag 0 aligns, 1 recognises. Returns 1 when the
// toolkit's error flag is set when the call ends, else 0.
int HViteProcessUtterance(int argc, const char *const argv[], int flag);

// The model set loaded by HVite, or none when set-up failed (tests and tools).
HMMSet *HViteModelSet();
StateMacroTable HVitePhoneStateTable();
