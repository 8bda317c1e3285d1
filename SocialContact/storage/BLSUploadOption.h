#pragma once
// Per-upload options: content type, progress, user metadata, cancellation.
#include <functional>
#include <map>
#include <optional>
#include <string>

class BLSUploadOption {
public:
    using ProgressHandler = std::function<void(const std::string& key, float progress)>;
    using CancellationSignal = std::function<bool()>;
    using Metas = std::map<std::string, std::string>;

    explicit BLSUploadOption(ProgressHandler progressHandler);
    BLSUploadOption(std::optional<std::string> mime, ProgressHandler progressHandler,
                    const std::optional<Metas>& metas, CancellationSignal cancellationSignal);

    // Only the pairs whose key starts with "x-bls-meta-" and whose value is
    // not empty; nothing for nothing.
    static std::optional<Metas> filteParam(const std::optional<Metas>& params);

    const std::optional<std::string>& mimeType() const { return mimeType_; }
    const ProgressHandler& progressHandler() const { return progressHandler_; }
    const std::optional<Metas>& metas() const { return metas_; }
    const CancellationSignal& cancellationSignal() const { return cancellationSignal_; }

    bool priv_isCancelled() const { return cancellationSignal_ ? cancellationSignal_() : false; }

private:
    std::optional<std::string> mimeType_;
    ProgressHandler progressHandler_;
    std::optional<Metas> metas_;
    CancellationSignal cancellationSignal_;
};
