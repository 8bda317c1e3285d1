/*
 * Splits text from memory or a file into lines through one shared loop, and words the error for a
 * byte-order mark.
 */
#include "tools/trainer/TextLines.h"

#include <fstream>
#include <sstream>

namespace trainer {
namespace {

// Only '\n' is dropped, so a '\r' before it stays; "a\n\nb" gives three lines, "a\n" one, empty
// input none.
std::vector<std::string> linesOf(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> splitLines(const std::string& bytes) {
  std::istringstream in(bytes);
  return linesOf(in);
}

std::optional<std::string> byteOrderMarkFault(const std::vector<std::string>& lines, const std::string& path,
                                              const std::string& what) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with(kByteOrderMark))
      return i == 0 ? path + ": " + what + " begins with a UTF-8 byte-order mark"
                    : path + ":" + std::to_string(i + 1) + ": the line begins with a UTF-8 byte-order mark";
  return std::nullopt;
}

std::optional<std::string> readTextLines(const std::string& path, std::vector<std::string>* lines,
                                         const std::string& what) {
  std::ifstream in(path);
  // A failed open leaves `*lines` as it was; a byte-order mark is reported after they are
  // replaced.
  if (!in) return "cannot open " + path;
  *lines = linesOf(in);
  return byteOrderMarkFault(*lines, path, what);
}

}  // namespace trainer
