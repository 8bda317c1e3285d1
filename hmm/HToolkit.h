// HToolkit: the toolkit's start and its per-utterance reset, each written
// once for every program that drives the toolkit (the aligner's set-up, the
// trainer, the tests and benchmarks).
//
// Each module keeps its state in its own file; the two functions here know
// the order the modules start in and which of their heaps an utterance
// fills.
#pragma once

#include "hmm/HAdapt.h"
#include "hmm/HShell.h"

// What the two steps of the start that can fail returned.
struct ToolkitStart {
  ReturnStatus shell = SUCCESS;  // the arguments and configuration files
  ReturnStatus parm = SUCCESS;   // the front end's settings and channel files
  bool ok() const { return shell == SUCCESS && parm == SUCCESS; }
};

// Starts the toolkit afresh: the shell forgets every setting, argument and
// script file it holds, every module starts in order (xform, when given,
// gets the adaptation module's defaults), the shell reads argv (argv[0] the
// program name, then its options, "-C config" among them) and the front end
// its settings. The modules read their settings before argv is read, so
// after the fresh start they keep their defaults; only the front end, the
// shell and what reads the configuration later see the files of argv. The
// front end is started even when argv fails, as the set-up has always done.
ToolkitStart StartToolkit(int argc, const char *const argv[], XFormControl *xform = nullptr);

// After each utterance: the shell's arguments go, and every heap and index
// the modules fill for one utterance is emptied (label lists and the master
// label file, signal windows, the global stack, code books, transform
// store, item lists, adaptation caches, the front end's buffers). What the
// start made for the process (the model set, the name table, the settings)
// stays.
void ResetToolkitUtterance();
