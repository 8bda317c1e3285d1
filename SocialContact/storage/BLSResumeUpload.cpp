/*
 * Runs an upload as a chain of requests, each sent only after the reply to the one before has been
 * handled. run() looks for a resume record and fills the statistics, nextTask() sends either an
 * offset query or one chunk, and onReply() retries, ends or calls nextTask() again. Every end goes
 * through finish(). The context, statistics and stall count have no lock and rely on this
 * one-at-a-time order. The object must be owned by a shared_ptr before run(), because the
 * callbacks hold it through shared_from_this().
 */
#include "SocialContact/storage/BLSResumeUpload.h"

#include <unistd.h>

#include <cerrno>

#include "SocialContact/storage/BLSIPUtils.h"
#include "SocialContact/storage/BLSResumeRecord.h"
#include "SocialContact/storage/BLSTimeUtils.h"
#include "SocialContact/storage/BLSUrlCode.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/Log.h"

std::optional<BLSResumeUpload::ChunkReader> BLSResumeUpload::readFile(const std::string& path) {
    const int opened = sys::openRegularFile(path, true);
    if (opened < 0) return std::nullopt;
    // std::function needs a copyable target, so the copies of the reader share one descriptor,
    // which is closed when the last copy goes.
    auto fd = std::shared_ptr<int>(new int(opened), [](int* f) {
        ::close(*f);
        delete f;
    });
    return [fd](std::uint32_t offset, std::uint32_t length) -> std::optional<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> chunk(length);
        std::size_t got = 0;
        while (got < length) {
            // pread may return fewer bytes than asked: if 60 of 100 arrive, the next call asks for
            // 40 at offset + 60. A return of 0 means the file ends before the chunk does, and the
            // whole read then fails.
            const ssize_t n = ::pread(*fd, chunk.data() + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return chunk;
    };
}

BLSResumeUpload::ChunkReader BLSResumeUpload::readData(std::shared_ptr<const std::vector<std::uint8_t>> data) {
    return [data = std::move(data)](std::uint32_t offset, std::uint32_t length) -> std::optional<std::vector<std::uint8_t>> {
        // Written as a subtraction because offset + length could wrap in 32 bits. With 10 bytes,
        // offset 8 and length 3, 3 > 2 refuses the read.
        if (offset > data->size() || length > data->size() - offset) return std::nullopt;
        return std::vector<std::uint8_t>(data->begin() + offset, data->begin() + offset + length);
    };
}

// Bucket and key are URL-encoded once here, so the progress handler, the completion and the
// statistics receive the encoded forms. The modification time is cut to whole seconds, the unit in
// which resume records are compared, and stays 0 when none is given.
BLSResumeUpload::BLSResumeUpload(ChunkReader read, std::uint32_t size,
                                 std::string protocal, const std::string& bucket, const std::string& key,
                                 const std::string& token, Completion complete, std::shared_ptr<BLSUploadOption> option,
                                 std::optional<sys::TimePoint> modifyTime, std::shared_ptr<BLSRecorderDelegate> recorder,
                                 std::string recorderKey, std::shared_ptr<BLSHttpManager> httpManager)
    : read_(std::move(read)),
      size_(size),
      protocal_(std::move(protocal)),
      bucket_(BLSUrlCode::urlEncode(bucket)),
      key_(BLSUrlCode::urlEncode(key)),
      recorderKey_(std::move(recorderKey)),
      option_(std::move(option)),
      complete_(std::move(complete)),
      recorder_(std::move(recorder)),
      httpManager_(std::move(httpManager)) {
    headers_.set("x-bls-token", token);
    if (option_ && option_->mimeType()) headers_.set("Content-Type", *option_->mimeType());
    if (modifyTime)
        modifyTime_ = std::chrono::duration_cast<std::chrono::seconds>(modifyTime->time_since_epoch()).count();
}

// With size 1000 and a chunk size of 400, offsets 0, 400 and 800 give 400, 400 and 200; from
// offset 1000 on the result is 0.
std::uint32_t BLSResumeUpload::calcPutSize(std::uint32_t offset) const {
    const std::uint32_t left = offset < size_ ? size_ - offset : 0;
    return std::min(left, BLSUploadManager::globalConf().BLSChunkSize);
}

std::string BLSResumeUpload::hostOfEntry(const std::string& entry) {
    for (const char* scheme : {"http://", "https://"})
        if (entry.starts_with(scheme)) return entry.substr(std::string_view(scheme).size());
    return entry.size() > 7 ? entry.substr(7) : std::string();
}

std::string BLSResumeUpload::baseUrl(const std::string& host) const {
    return protocal_ + "://" + hostOfEntry(host) + "/" + bucket_ + "/" + key_;
}

void BLSResumeUpload::run() {
    sys::DispatchQueue::global().async([self = shared_from_this()] {
        std::uint32_t offset = 0;
        if (auto rec = BLSResumeRecord::recoveryFromRecord(self->recorder_, self->recorderKey_, self->size_,
                                                           self->modifyTime_)) {
            self->context_ = rec->context;
            offset = rec->offset;
        }
        const BLSLbsInfo lbs = BLSUploadManager::lbsInfo();
        auto& st = self->stat_;
        st.lbsHttpCode = lbs.lbsHttpCode;
        st.lbsIP = lbs.lbsIP;
        st.lbsSucc = lbs.lbsSucc;
        st.lbsUseTime = lbs.lbsUseTime;
        // nextTask() dereferences this list and reads it with at(), so it must be set, with at
        // least one entry, before the first request.
        st.uploaderHosts = lbs.uploaderHosts ? lbs.uploaderHosts : BLSConfig::uploaderDefaultHosts();
        st.uploaderIndex = 0;
        st.netEnv = lbs.net;
        st.hasLbsPushed = lbs.hasPushed;
        st.clientIP = BLSIPUtils::localIP(true);
        st.bucketName = self->bucket_;
        st.uploaderStartTime = BLSTimeUtils::currentMil();
        // With a recovered context the first request asks the server how far it got, and its
        // answer, not the recorded offset, decides where sending continues.
        self->nextTask(offset, 0, self->context_.has_value());
    });
}

void BLSResumeUpload::nextTask(std::uint32_t offset, std::int32_t retried, bool fetchOffset) {
    // Checked before each request, retries included; a cancel during a request takes effect when
    // the next one is due.
    if (isCancelled()) {
        finish(2, BLSResponseInfo::cancel(), nullptr);
        return;
    }
    sys::logDebug("retied: %d", retried);
    // The index stays in range because onReply() advances it only when another host follows.
    const std::string& host = stat_.uploaderHosts->at(static_cast<size_t>(stat_.uploaderIndex));
    auto self = shared_from_this();
    auto onReply = [self, offset, retried, fetchOffset](const BLSResponseInfo& info, const nlohmann::json& reply) {
        self->onReply(offset, retried, fetchOffset, info, reply);
    };
    if (fetchOffset) {
        // The server's context goes back to it as it came.
        httpManager_->get(baseUrl(host) + "?uploadContext&context=" + context_.value_or("") + "&version=1.0", headers_,
                          std::move(onReply));
        return;
    }
    // The chunk that reaches the end carries complete=true: size 1000, offset 800 and length 200.
    // An empty file still sends one request, with an empty body and complete=true.
    const std::uint32_t length = calcPutSize(offset);
    std::string url = baseUrl(host) + "?offset=" + std::to_string(offset) +
                      "&complete=" + (offset + length == size_ ? "true" : "false") + "&";
    if (context_) url += "context=" + *context_ + "&";
    url += "version=1.0";
    // A local read failure ends the upload at once, since another host could not help.
    auto body = read_(offset, length);
    if (!body) {
        finish(1, BLSResponseInfo::responseInfoWithFileError(sys::Error{BLSResponseInfo::kFileErrorDomain, 1, "cannot read the file to upload"}),
               nullptr);
        return;
    }
    BLSHttpManager::ProgressBlock progress;
    if (option_ && option_->progressHandler()) {
        progress = [handler = option_->progressHandler(), key = key_, offset, size = size_](std::int64_t written,
                                                                                         std::int64_t) {
            // Counts the bytes before this chunk too: offset 400 plus 100 written of 1000 reports
            // 0.5. A chunk sent again starts from its own offset, so the value can go back.
            handler(key, static_cast<float>(static_cast<double>(offset + written) / static_cast<double>(size)));
        };
    }
    httpManager_->post(url, std::move(*body), headers_, std::move(onReply), std::move(progress));
}

// Handles the replies to both queries and chunks. fetchOffset tells them apart, and a retry
// repeats the same kind of request at the same offset.
void BLSResumeUpload::onReply(std::uint32_t offset, std::int32_t retried, bool fetchOffset,
                              const BLSResponseInfo& info, const nlohmann::json& reply) {
    stat_.uploaderHttpCode = info.statusCode();
    if (!info.isOK()) {
        if (info.couldRetry()) {
            std::int32_t r = retried + 1;
            const auto retryCount = static_cast<std::int32_t>(BLSUploadManager::globalConf().BLSRetryCount);
            const bool lastHost = static_cast<size_t>(stat_.uploaderIndex) + 1 >= stat_.uploaderHosts->size();
            // With a retry count of 3 and two hosts, the third failure in a row on the first host
            // moves to the second with the count back at 0, and the third one there ends the
            // upload.
            if (!(r >= retryCount && lastHost)) {
                if (r >= retryCount) {
                    ++stat_.uploaderIndex;
                    r = 0;
                }
                ++(fetchOffset ? stat_.queryRetryCount : stat_.chunkRetryCount);
                nextTask(offset, r, fetchOffset);
                return;
            }
        }
        // On a 404 the stored context is of no more use, so the next upload starts from 0. Other
        // failures keep the record for a later attempt.
        if (info.isContextNotExist()) BLSResumeRecord::removeRecord(recorder_, recorderKey_);
        finish(1, info, nullptr);
        return;
    }
    // Each chunk reply replaces the context, and one without a context clears it. A query reply
    // leaves the recovered context for the next chunk.
    if (!fetchOffset) {
        const auto it = reply.is_object() ? reply.find("context") : reply.end();
        context_ = (reply.is_object() && it != reply.end() && it->is_string()) ? std::optional(it->get<std::string>())
                                                                              : std::nullopt;
    }
    // The offset as a whole number of bytes, also when the server writes it
    // with a fraction ("131072.0").
    std::uint32_t o = 0;
    if (const auto* given = reply.is_object() ? sys::field(reply, "offset") : nullptr; given && given->is_number()) {
        // Capped instead of cut to 32 bits: 4294967297 would otherwise turn into 1 and pass for a
        // valid offset. A missing or negative offset leaves 0, which sends the upload back to the
        // start.
        if (given->is_number_unsigned())
            o = static_cast<std::uint32_t>(std::min<std::uint64_t>(given->get<std::uint64_t>(), UINT32_MAX));
        else if (given->is_number_float() && given->get<double>() >= 0)
            o = static_cast<std::uint32_t>(std::min(given->get<double>(), double(UINT32_MAX)));
    }
    if (o > size_) {
        // Past the end of the file: no chunk can follow.
        finish(1, BLSResponseInfo(info.statusCode(), std::string("offset beyond the file")), nullptr);
        return;
    }
    if (o != offset) stat_.dataSize += static_cast<std::uint32_t>(o - offset);
    // Also true for a query reply, when the server already holds the whole file and no chunk is
    // needed.
    if (o == size_) {
        BLSResumeRecord::removeRecord(recorder_, recorderKey_);
        finish(0, info, reply);
        return;
    }
    // A query that confirms the known offset is normal and does not count. With chunks sent from
    // 400, three replies in a row that still say 400 end the upload; an offset that moves resets
    // the count.
    stalled_ = (o == offset && !fetchOffset) ? stalled_ + 1 : 0;
    if (stalled_ >= kMaxStalledReplies) {
        finish(1, BLSResponseInfo(info.statusCode(), std::string("server offset does not advance")), nullptr);
        return;
    }
    // Saved before the next chunk goes out, so an interruption costs at most that chunk. The retry
    // count restarts, but the host that answered stays in use.
    BLSResumeRecord::record(recorder_, recorderKey_, {size_, o, modifyTime_, context_});
    nextTask(o, 0, false);
}

// The statistics are copied into the pool before the completion runs, so the record is there
// whatever the completion does.
void BLSResumeUpload::finish(std::int32_t succ, const BLSResponseInfo& info, const nlohmann::json& reply) {
    stat_.uploaderSucc = succ;
    stat_.uploaderEndTime = BLSTimeUtils::currentMil();
    BLSStatTimeTask::shared().addAnStatItem(stat_);
    if (complete_) complete_(info, key_, reply);
}
