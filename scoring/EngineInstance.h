#pragma once

// The process-wide instance of an engine component built from the model
// folder: made on the first call, later folders ignored; tests may drop it.

#include <memory>
#include <mutex>
#include <string>

template <typename T>
class EngineInstance {
 public:
  static T& get(const std::string& modelDir) {
    std::lock_guard lock(mutex());
    if (!slot()) slot() = std::make_unique<T>(modelDir);
    return *slot();
  }
  static void reset() {
    std::lock_guard lock(mutex());
    slot().reset();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::unique_ptr<T>& slot() {
    static std::unique_ptr<T> s;
    return s;
  }
};
