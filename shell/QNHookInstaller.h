#pragma once
// Every library's hooks (what a library calls in libraries above it; see
// platform/sys/Hooks.h), pointed at what the app has, in one place. The app
// delegate installs them first thing at launch.
#include <string>
#include <vector>

void installLibraryHooks();
// "<library>.<hook>" of every hook of every library that is left empty.
std::vector<std::string> missingHooks();
