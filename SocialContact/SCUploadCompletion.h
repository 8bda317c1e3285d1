#pragma once
// What both community uploaders answer with: the public address of the
// stored file (nothing on failure) and whether the upload worked.
#include <functional>
#include <optional>
#include <string>

using SCUploadCompletion = std::function<void(const std::optional<std::string>& url, bool success)>;
