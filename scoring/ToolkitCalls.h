#pragma once

// The scoring engine's calls into the recogniser toolkit.
//
// The toolkit keeps its model set, its name table, its settings, the master
// label file and every per-utterance heap in process-wide state; two calls
// running at once corrupt each other's networks and crash. So every call
// here holds one process-wide lock for its whole length: scorings on other
// threads wait for their turn here, whatever their callers do. Each call
// clears the toolkit's error flag first; success shows as a result file.

#include <cstdint>
#include <string>

// The model set of one model folder (hmmconf/config, hmmdefs and hmmlist).
// The toolkit holds one set at a time: a run puts its own set back in place
// first when another was loaded since, so models of two folders in one
// process each align with their own set.
class ToolkitModelSet {
 public:
  // Loads the set now.
  explicit ToolkitModelSet(const std::string& modelDir);
  ToolkitModelSet(const ToolkitModelSet&) = delete;
  ToolkitModelSet& operator=(const ToolkitModelSet&) = delete;

  // The toolkit's error flag after loading: non-zero when the set did not
  // load.
  int loadErrors() const { return loadErrors_; }

  // Alignment of a recording against its entry in a master label file.
  int align(const std::string& silence, const std::string& mlf, const std::string& dict,
            const std::string& wav) const;
  // Recognition of a recording against a compiled word network.
  int recognize(const std::string& silence, const std::string& wordNet, const std::string& dict,
                const std::string& wav) const;

 private:
  // With the lock held: the toolkit's error flag after loading the set.
  int loadLocked() const;
  int processUtterance(const std::string& silence, const std::string& path, const std::string& dict,
                       const std::string& wav, int mode) const;

  std::string config_;
  std::string models_;
  std::string list_;
  uint64_t id_;
  int loadErrors_ = 0;
};

// Compiles a grammar file into a word network file; non-zero when the
// compiler reported an error.
int callHParse(const std::string& first, const std::string& grammar, const std::string& wordNet);
