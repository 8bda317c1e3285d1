#pragma once
// The manifest a model folder is written with: every file's size and
// SHA-256, one line each ("<sha256> <size> <path>", paths relative to the
// folder, sorted). The line-by-line checks pass a file cut short at a line's
// end; the manifest names it. It is written when a folder is trained or
// installed (sunfall-trainer manifest) and checked when an engine starts.
#include <optional>
#include <set>
#include <string>
#include <string_view>

class ModelManifest {
 public:
  static constexpr std::string_view kFileName = "manifest.sha256";

  // The first file that differs from the manifest ("hmmconf/beep: 8120
  // bytes, the manifest says 90210"; "...: missing"; "...: content differs
  // from the manifest"), or nothing when every listed file agrees. A folder
  // without a manifest (one a test or a tool wrote) has nothing to differ
  // from. `modelDir` ends with "/".
  static std::optional<std::string> problem(const std::string& modelDir);

  // The check of problem(), and the files the manifest lists and found
  // sound (none for a folder without a manifest or one that differs).
  struct Check {
    std::optional<std::string> problem;
    std::set<std::string> soundFiles;
    // Whether writing the manifest again mends the problem, as after a
    // change made on purpose; not for a symbolic link in a file's place,
    // which the writer refuses.
    bool rewriteMends = true;
  };
  static Check check(const std::string& modelDir);

  // Writes the manifest of every regular file below modelDir but the
  // engine's working folder and the manifest itself, each by its path in
  // the folder; the error, or nothing. A symbolic link in a file's place
  // or a folder's is refused, naming it, as the check would refuse it.
  static std::optional<std::string> write(const std::string& modelDir);
  // What write() says of the link at relative, a path in the folder.
  static std::string linkRefused(const std::string& relative);
};
