#!/bin/sh
# Regenerates the bundled model folder (resources/models) and the bundled
# recording (resources/samples) with the generator; run after changing it.
set -e
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target sunfall-scoremodelgen
rm -rf resources/models
mkdir -p resources/samples
build/release/tools/scoremodelgen/sunfall-scoremodelgen resources/models resources/samples/good_morning.wav >/dev/null
echo "resources/models and resources/samples/good_morning.wav regenerated"
