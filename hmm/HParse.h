// HParse: the grammar compiler.
//
// Compiles a word-network grammar ("$var = expr ;" definitions, then
// "( expr )" with alternatives "|", optional "[ ]", repetition "{ }" and
// "< >") into a word lattice file that the recogniser's network reader
// loads. Each call is a complete run on its own memory.
#pragma once

// argv: {program-name slot, grammar file, output lattice file}. Always 0;
// errors go through the toolkit's reporter and set toolkitErrorFlag.
int HParse(int argc, const char *const argv[]);
