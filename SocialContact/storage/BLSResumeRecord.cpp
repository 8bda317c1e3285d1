/*
 * Stores, reloads and deletes the state that lets an interrupted upload continue. record() and
 * recoveryFromRecord() share the four JSON keys, so a renamed key makes records already stored
 * unusable. Recovery is stricter than writing: the context may be left out when a record is
 * written, but a record without one is not accepted back. A refused record means that the upload
 * starts from the beginning.
 */
#include "SocialContact/storage/BLSResumeRecord.h"

#include <nlohmann/json.hpp>

#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"

namespace {

constexpr const char* kSize = "size";
constexpr const char* kOffset = "offset";
constexpr const char* kModifyTime = "modify_time";
constexpr const char* kContext = "context";

}  // namespace

void BLSResumeRecord::record(const std::shared_ptr<BLSRecorderDelegate>& recorder, const std::string& recorderKey,
                             const BLSResumeRecord& rec) {
    // At offset 0 nothing has been confirmed, so a record would save no work.
    if (rec.offset == 0 || !recorder || recorderKey.empty()) return;
    nlohmann::json object{{kSize, rec.size}, {kOffset, rec.offset}, {kModifyTime, rec.modifyTime}};
    if (rec.context) object[kContext] = *rec.context;
    std::string text;
    try {
        text = object.dump(2);
    } catch (const nlohmann::json::exception& e) {
        // A context that is not valid UTF-8 cannot go into the record.
        sys::logWarn("up record json error %s %s", recorderKey.c_str(), e.what());
        return;
    }
    if (auto error = recorder->set(recorderKey, std::vector<std::uint8_t>(text.begin(), text.end())))
        sys::logWarn("up record set error %s %s", recorderKey.c_str(), error->message.c_str());
}

void BLSResumeRecord::removeRecord(const std::shared_ptr<BLSRecorderDelegate>& recorder,
                                   const std::string& recorderKey) {
    if (recorder) recorder->del(recorderKey);
}

std::optional<BLSResumeRecord> BLSResumeRecord::recoveryFromRecord(const std::shared_ptr<BLSRecorderDelegate>& recorder,
                                                                   const std::string& recorderKey, std::uint32_t size,
                                                                   std::int64_t modifyTime) {
    if (!recorder || recorderKey.empty()) return std::nullopt;
    const auto data = recorder->get(recorderKey);
    if (!data) return std::nullopt;
    const auto object = sys::parseJson(*data);
    // Only data that is not a JSON object is deleted. A record refused further down stays in the
    // store until it is overwritten or removed.
    if (object.is_discarded() || !object.is_object()) {
        sys::logWarn("recovery error %s %s", recorderKey.c_str(), "record is not a JSON object");
        recorder->del(recorderKey);
        return std::nullopt;
    }
    // Gives nothing for a missing key, a negative number, a fraction such as 12.0 or a text, so
    // that the caller can test them all as one case.
    const auto unsignedField = [&](const char* key) -> std::optional<std::uint64_t> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<std::uint64_t>();
    };
    const auto offset = unsignedField(kOffset);
    const auto recordSize = unsignedField(kSize);
    const auto modify = object.find(kModifyTime);
    const auto context = object.find(kContext);
    // The modification time may be negative (before 1970), hence the signed check here and the
    // unsigned one for size and offset.
    if (!offset || !recordSize || modify == object.end() || !modify->is_number_integer() || context == object.end() ||
        !context->is_string())
        return std::nullopt;
    // Compared in 64 bits before the offset is narrowed: an offset no larger than a size that
    // equals the 32-bit `size` fits the cast below. With size 1000, offset 400 passes, while
    // offset 1001 or a recorded size of 999 is refused.
    if (*offset > *recordSize || *recordSize != size) return std::nullopt;
    const auto recordModify = modify->get<std::int64_t>();
    // The same size does not prove the same content, so a changed time also rules out continuing.
    if (recordModify != modifyTime) {
        sys::logWarn("modify time changed %lld, %lld", static_cast<long long>(recordModify),
                     static_cast<long long>(modifyTime));
        return std::nullopt;
    }
    return BLSResumeRecord{size, static_cast<std::uint32_t>(*offset), recordModify, context->get<std::string>()};
}
