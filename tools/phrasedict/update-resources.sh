#!/bin/sh
# Regenerates the bundled phrase dictionary (resources/qndict.idx and its
# data files) from tools/phrasedict/words.tsv; run after editing the list.
set -e
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target sunfall-phrasedict
rm -f resources/qndict.idx resources/*.qnd
build/release/tools/phrasedict/sunfall-phrasedict tools/phrasedict/words.tsv resources
