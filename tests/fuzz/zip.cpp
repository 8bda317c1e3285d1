// Zip archives (lesson packages) unpacked into a scratch folder.
#include <filesystem>

#include "app/QNZipArchive.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string zip = fuzz::WriteScratch("in.zip", data, size);
  const auto out = fuzz::ScratchDir() / "unzipped";
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::string message;
  QNZipArchive::unzip(zip, out.string(), &message);
  // Nothing may land outside the destination.
  for (const auto& e : std::filesystem::directory_iterator(fuzz::ScratchDir(), ec)) {
    const auto name = e.path().filename().string();
    if (name != "in.zip" && name != "unzipped") __builtin_trap();
  }
  return 0;
}
