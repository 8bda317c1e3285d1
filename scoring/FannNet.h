#pragma once
// A neural net loaded from its saved text file, run on float inputs.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct fann;

class FannNet {
 public:
  // The net of the file when it has exactly `inputs` inputs and at least
  // `minOutputs` outputs; nullptr otherwise (unreadable file, other shape),
  // so a net is never run on an input of the wrong size.
  // `why`, when given, receives the reason of a refusal.
  static std::unique_ptr<FannNet> load(const std::string& path, unsigned inputs, unsigned minOutputs,
                                       std::string* why = nullptr);
  // What is wrong with the text of a net file (format line, header fields,
  // layer sizes, neurons and connections that agree with each other, within
  // bounds), or nothing when the library can read it safely.
  static std::optional<std::string> checkText(const std::string& text);
  // What load would refuse the file for, without building the net (a
  // start-up check that must not build every net twice); `text`, when
  // given, receives the file's text.
  static std::optional<std::string> check(const std::string& path, unsigned inputs, unsigned minOutputs,
                                          std::string* text = nullptr);
  // load's second step: the net of a file whose `text` check passed;
  // nullptr when the library cannot build it.
  static std::unique_ptr<FannNet> build(const std::string& path, const std::string& text);
  ~FannNet();
  FannNet(const FannNet&) = delete;
  FannNet& operator=(const FannNet&) = delete;

  unsigned numInputs() const;
  unsigned numOutputs() const;
  // The outputs for `input` (which must hold numInputs() values). Safe from
  // several threads: runs of one net take turns.
  std::vector<float> run(std::vector<float> input) const;

 private:
  static std::optional<std::string> checkLayers(const std::string& text, std::vector<unsigned>* layers);
  explicit FannNet(fann* net) : net_(net) {}
  fann* net_;
  // The library works in buffers of the net itself and hands back its
  // output buffer, so a second run at once would mix the outputs of both.
  mutable std::mutex runMutex_;
};
