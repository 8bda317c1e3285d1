#pragma once
// A fast reader of the nets the model folders hold: fully connected layered
// nets saved as text in floating point. The library's own reader scans the
// file number by number and takes most of the engine's start-up; this one
// reads the file whole and parses it in one pass, to the same net.
#include <string>
#include <string_view>

struct fann;

// The saved text format: its first line and the keys of its two long lines.
inline constexpr std::string_view kFannTextVersion = "FANN_FLO_2.1";
inline constexpr std::string_view kFannNeuronsKey = "neurons (num_inputs, activation_function, activation_steepness)";
inline constexpr std::string_view kFannConnectionsKey = "connections (connected_to_neuron, weight)";

// The net of the file, or nullptr when the file is not of that plain kind
// (another version, a sparse or shortcut net, scaling data) or does not
// parse: the caller then falls back on the library's reader, which says what
// is wrong.
fann* readFannText(const std::string& path);
// The same for the text of a file already read.
fann* readFannTextFrom(std::string_view text);
