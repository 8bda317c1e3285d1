#pragma once
// The resume record of one upload: what the server confirmed last, so that a
// later upload of the same unchanged file continues from there. Kept as
// pretty-printed JSON {"size", "offset", "modify_time", "context"} in a
// record store under the upload's record key.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SocialContact/storage/BLSRecorderDelegate.h"

struct BLSResumeRecord {
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    std::int64_t modifyTime = 0;
    std::optional<std::string> context;

    // Writes the record after a confirmed chunk. Nothing happens at offset 0,
    // without a store or without a record key; a failed write is logged and
    // does not stop the upload.
    static void record(const std::shared_ptr<BLSRecorderDelegate>& recorder, const std::string& recorderKey,
                       const BLSResumeRecord& record);
    // Deletes the record (a failure is ignored).
    static void removeRecord(const std::shared_ptr<BLSRecorderDelegate>& recorder, const std::string& recorderKey);
    // The stored record when it belongs to this file (same size and
    // modification time, offset within the file, every field present);
    // otherwise nothing, and an unreadable record is deleted.
    static std::optional<BLSResumeRecord> recoveryFromRecord(const std::shared_ptr<BLSRecorderDelegate>& recorder,
                                                             const std::string& recorderKey, std::uint32_t size,
                                                             std::int64_t modifyTime);
};
