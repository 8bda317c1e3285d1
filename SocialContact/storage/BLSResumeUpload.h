#pragma once
// One file sent as a sequence of chunks. The server answers each chunk with
// the offset it has reached and an upload context; failed requests are tried
// again on the same host and then on the next; a resume record after every
// unfinished chunk lets a later upload of the same file continue. Each chunk
// is read when it is sent, so a file is never held in memory whole.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SocialContact/storage/BLSHttpManager.h"
#include "SocialContact/storage/BLSRecorderDelegate.h"
#include "SocialContact/storage/BLSResponseInfo.h"
#include "SocialContact/storage/BLSStatisticsItems.h"
#include "SocialContact/storage/BLSUploadOption.h"
#include "platform/sys/Clock.h"

class BLSResumeUpload : public std::enable_shared_from_this<BLSResumeUpload> {
public:
    using Completion = std::function<void(const BLSResponseInfo&, const std::string& key, const nlohmann::json& reply)>;

    // A reply that leaves the server's offset where it was this many times in
    // a row ends the upload: the server is not taking the chunk.
    static constexpr int kMaxStalledReplies = 3;

    // The `length` bytes at `offset` of what is uploaded; nothing when they
    // cannot be read (the file was cut short), which ends the upload.
    using ChunkReader = std::function<std::optional<std::vector<std::uint8_t>>(std::uint32_t offset, std::uint32_t length)>;
    // Opens the file now and reads each chunk from it as the chunk goes out,
    // as a mapped file would give it: a file put in its place later is not
    // read. Nothing when the file cannot be opened.
    static std::optional<ChunkReader> readFile(const std::string& path);
    static ChunkReader readData(std::shared_ptr<const std::vector<std::uint8_t>> data);

    BLSResumeUpload(ChunkReader read, std::uint32_t size, std::string protocal,
                    const std::string& bucket, const std::string& key, const std::string& token, Completion complete,
                    std::shared_ptr<BLSUploadOption> option, std::optional<sys::TimePoint> modifyTime,
                    std::shared_ptr<BLSRecorderDelegate> recorder, std::string recorderKey,
                    std::shared_ptr<BLSHttpManager> httpManager);

    // Starts the upload (on the default-priority global queue). complete runs
    // once: on the main thread with a server's reply, on the global queue when
    // the upload ends before any request.
    void run();

    std::uint32_t calcPutSize(std::uint32_t offset) const;
    bool isCancelled() const { return option_ && option_->priv_isCancelled(); }
    const std::optional<std::string>& context() const { return context_; }
    const std::string& key() const { return key_; }
    const std::string& bucket() const { return bucket_; }
    // The URL part of a host entry: the entry without its scheme.
    static std::string hostOfEntry(const std::string& entry);

private:
    void nextTask(std::uint32_t offset, std::int32_t retried, bool fetchOffset);
    void onReply(std::uint32_t offset, std::int32_t retried, bool fetchOffset, const BLSResponseInfo& info,
                 const nlohmann::json& reply);
    void finish(std::int32_t succ, const BLSResponseInfo& info, const nlohmann::json& reply);
    std::string baseUrl(const std::string& host) const;

    ChunkReader read_;
    std::uint32_t size_;
    std::string protocal_;
    std::string bucket_;
    std::string key_;
    std::string recorderKey_;
    sys::HttpHeaders headers_;
    std::shared_ptr<BLSUploadOption> option_;
    Completion complete_;
    std::optional<std::string> context_;
    std::int64_t modifyTime_ = 0;
    std::shared_ptr<BLSRecorderDelegate> recorder_;
    std::shared_ptr<BLSHttpManager> httpManager_;
    BLSStatisticsItems stat_;
    int stalled_ = 0;
};
