#include "scoring/ModelManifest.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "hmm/HShell.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

namespace {

namespace fs = std::filesystem;

// The hex SHA-256 of a file, or nothing when it cannot be read. Nettle's
// hash, as the scoring command checks the folder on every start and loading
// a larger crypto library cost it more than the hashing.
std::optional<std::string> fileSha256(const fs::path& path) {
  const int fd = OpenRegularFile(path.c_str());
  if (fd < 0) return std::nullopt;
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<uint8_t> buffer(1 << 16);
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    sha256_update(&ctx, static_cast<size_t>(n), buffer.data());
  }
  close(fd);
  if (n < 0) return std::nullopt;
  std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&ctx, digest.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

// The engine's working folder, whatever stands at its name, and the files
// it writes there while it scores: none of them the models'.
bool isWorkingFile(const std::string& relative) {
  const std::string work(kWorkDir);
  return relative.compare(0, work.size(), work) == 0 || relative == work.substr(0, work.size() - 1);
}

}  // namespace

std::optional<std::string> ModelManifest::problem(const std::string& modelDir) { return check(modelDir).problem; }

ModelManifest::Check ModelManifest::check(const std::string& modelDir) {
  Check result;
  const auto fail = [&result](std::string why) {
    result.problem = std::move(why);
    result.soundFiles.clear();
    return result;
  };
  const std::string manifest = modelDir + std::string(kFileName);
  std::error_code ec;
  const auto text = readWholeFile(manifest);
  if (!text && errno == ENOENT) return result;
  if (!text) {
    // Written again, the manifest takes a link's place; the other files
    // of a folder of links do not.
    result.rewriteMends = !isSymbolicLink(manifest);
    return fail(std::string(kFileName) + ": " + whyUnread(manifest));
  }
  std::istringstream in(*text);
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const auto malformed = [&] {
      return std::string(kFileName) + ": line " + std::to_string(number) + " is not a hash, a size and a file";
    };
    // "<sha256> <size> <path>": the path is the rest of the line.
    const size_t firstSpace = line.find(' ');
    const size_t secondSpace = firstSpace == std::string::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string::npos || secondSpace + 1 >= line.size()) return fail(malformed());
    const std::string hash = line.substr(0, firstSpace);
    const std::string sizeText = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string file = line.substr(secondSpace + 1);
    const bool sizeIsNumber = !sizeText.empty() && sizeText.size() <= 18 &&
                              std::all_of(sizeText.begin(), sizeText.end(),
                                          [](unsigned char c) { return std::isdigit(c) != 0; });
    if (hash.size() != 64 || !sizeIsNumber || file.find("..") != std::string::npos || file[0] == '/')
      return fail(malformed());
    const fs::path path = fs::path(modelDir) / file;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return fail(file + ": missing (the manifest lists it)");
    if (fs::is_symlink(status)) {
      result.rewriteMends = false;
      return fail(file + ": " + std::string(kSymbolicLinkRefused));
    }
    if (!fs::is_regular_file(status)) return fail(file + ": not a regular file (the manifest lists it)");
    const uintmax_t size = fs::file_size(path, ec);
    const uintmax_t listed = std::stoull(sizeText);
    if (ec || size != listed)
      return fail(file + ": " + std::to_string(size) + " bytes, the manifest says " + std::to_string(listed));
    const auto sum = fileSha256(path);
    if (!sum) return fail(file + ": unreadable");
    if (*sum != hash) return fail(file + ": content differs from the manifest");
    result.soundFiles.insert(file);
  }
  return result;
}

std::string ModelManifest::linkRefused(const std::string& relative) {
  return "cannot write the manifest: " + relative + ": " + std::string(kSymbolicLinkRefused);
}

std::optional<std::string> ModelManifest::write(const std::string& modelDir) {
  std::error_code ec;
  std::vector<std::string> files;
  // Each file as it stands in the folder: a link is not its target, which
  // resolving the path would list in its place.
  fs::path base = fs::path(modelDir).lexically_normal();
  if (!base.has_filename() && base.has_parent_path() && base != base.root_path()) base = base.parent_path();
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    const std::string relative = it->path().lexically_relative(base).generic_string();
    if (relative == kFileName || isWorkingFile(relative)) continue;
    // A link in a file's place would be refused when checked, and one in a
    // folder's would leave out every file the engine reads through it.
    if (fs::is_symlink(status)) return linkRefused(relative);
    if (fs::is_regular_file(status)) files.push_back(relative);
  }
  if (ec) return "cannot list " + modelDir + ": " + ec.message();
  std::sort(files.begin(), files.end());
  std::ostringstream out;
  for (const auto& file : files) {
    const fs::path path = fs::path(modelDir) / file;
    const auto sum = fileSha256(path);
    const uintmax_t size = fs::file_size(path, ec);
    if (!sum || ec) return "cannot read " + path.string();
    out << *sum << ' ' << size << ' ' << file << '\n';
  }
  const std::string manifest = modelDir + std::string(kFileName);
  const std::string partial = manifest + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) return "cannot write " + partial;
  }
  fs::rename(partial, manifest, ec);
  if (ec) return "cannot write " + manifest + ": " + ec.message();
  return std::nullopt;
}
