/*
 * Holds the settings of one upload and filters the metadata once, at construction, so later
 * readers get only the pairs that were kept.
 */
#include "SocialContact/storage/BLSUploadOption.h"

namespace {
constexpr const char* kMetaPrefix = "x-bls-meta-";
}

// Leaves the cancellation signal unset, so priv_isCancelled answers false.
BLSUploadOption::BLSUploadOption(ProgressHandler progressHandler) : progressHandler_(std::move(progressHandler)) {}

BLSUploadOption::BLSUploadOption(std::optional<std::string> mime, ProgressHandler progressHandler,
                                 const std::optional<Metas>& metas, CancellationSignal cancellationSignal)
    : mimeType_(std::move(mime)),
      progressHandler_(std::move(progressHandler)),
      metas_(filteParam(metas)),
      cancellationSignal_(std::move(cancellationSignal)) {}

// {"x-bls-meta-a": "1", "b": "2"} keeps the first pair; {"b": "2"} alone gives an empty map, not
// nullopt.
std::optional<BLSUploadOption::Metas> BLSUploadOption::filteParam(const std::optional<Metas>& params) {
    if (!params) return std::nullopt;
    Metas kept;
    for (const auto& [key, value] : *params)
        if (key.starts_with(kMetaPrefix) && !value.empty()) kept.emplace(key, value);
    return kept;
}
