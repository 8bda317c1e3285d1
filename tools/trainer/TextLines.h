// The text files the trainer reads line by line: the sources' tables and
// lists, the dictionaries, and the lists the training scripts write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trainer {

// A mark some editors put before a text's first byte (and a file joined to
// another carries before a later line).
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of `bytes`, each without its line end (a last line without one
// kept).
std::vector<std::string> splitLines(const std::string& bytes);

// What is wrong with `lines`, the text file at `path` (`what`: its name in
// the message), or nothing. A UTF-8 byte-order mark at a line's start, where
// an editor put it before the file's first byte or another file was joined
// to it, would join the line's first word (an id, a key, a word) and keep
// the line from matching any other: "PATH: WHAT begins with a UTF-8
// byte-order mark" for the first line, "PATH:N: the line begins with a UTF-8
// byte-order mark" for a later one.
std::optional<std::string> byteOrderMarkFault(const std::vector<std::string>& lines, const std::string& path,
                                              const std::string& what = "the file");

// The lines of the text file at `path` into `lines`; what keeps them from
// being read ("cannot open PATH") or is wrong with them, else nothing.
std::optional<std::string> readTextLines(const std::string& path, std::vector<std::string>* lines,
                                         const std::string& what = "the file");

}  // namespace trainer
