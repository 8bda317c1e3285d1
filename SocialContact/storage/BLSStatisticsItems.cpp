/*
 * Collects the figures of finished uploads and sends them in batches. Uploads add items to the
 * shared pool; a repeating timer hands post() to a background queue, where the pool is emptied,
 * turned into JSON, compressed and sent. One mutex guards the pool and the timer, and it is not
 * held while JSON is built or the network is used. Taken items do not return to the pool, so a
 * batch that cannot be sent is dropped.
 */
#include "SocialContact/storage/BLSStatisticsItems.h"

#include <zlib.h>

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Log.h"
#include "platform/sys/Timer.h"

namespace {

// RFC 1952 gzip of the text at zlib's default level.
std::vector<std::uint8_t> gzipped(const std::string& text) {
    z_stream z{};
    // 31 is the largest window, 15 bits, plus 16, which makes zlib write a gzip header and trailer
    // instead of its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // An output buffer of at least deflateBound lets the single Z_FINISH call below write
    // everything, so no loop is needed.
    std::vector<std::uint8_t> out(deflateBound(&z, text.size()) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

BLSStatTimeTask& BLSStatTimeTask::shared() {
    // Allocated and not destroyed, because the timer and queued posts hold a plain `this` and may
    // still run while the process exits.
    static auto& task = *new BLSStatTimeTask();
    return task;
}

void BLSStatTimeTask::addAnStatItem(const BLSStatisticsItems& item) {
    std::lock_guard lock(m_);
    statPool_.push_back(item);
}

std::vector<BLSStatisticsItems> BLSStatTimeTask::takeItems() {
    std::lock_guard lock(m_);
    // Swaps in an empty pool under the lock, so an item added meanwhile lands in either this batch
    // or the next, not in both.
    return std::exchange(statPool_, {});
}

namespace {

constexpr const char* kHttpPrefix = "http://";
constexpr const char* kLbsSuffix = "/lbs";

std::string jsonText(const std::string& s) { return nlohmann::json(s).dump(); }

std::string stripped(std::string s) {
    if (s.starts_with(kHttpPrefix)) s.erase(0, std::string_view(kHttpPrefix).size());
    if (s.ends_with(kLbsSuffix)) s.erase(s.size() - std::string_view(kLbsSuffix).size());
    return s;
}

}  // namespace

std::int64_t BLSIPToLong::ipToLong(const std::optional<std::string>& ip) {
    if (!ip || ip->empty()) return 0;
    std::int64_t value = 0;
    int parts = 0;
    size_t i = 0;
    // The `<=` gives a trailing dot an empty last part, which is refused; with `<`, four numbers
    // followed by a dot would pass.
    while (i <= ip->size()) {
        size_t end = ip->find('.', i);
        if (end == std::string::npos) end = ip->size();
        const std::string part = ip->substr(i, end - i);
        // The length limit comes before std::stoi, so the number stays small. Signs, spaces, ports
        // and host names all end here with 0.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return 0;
        const int n = std::stoi(part);
        if (n > 255 || ++parts > 4) return 0;
        // Parts 1, 2, 3 and 4 give ((1 * 256 + 2) * 256 + 3) * 256 + 4 = 16909060.
        value = value * 256 + n;
        i = end + 1;
    }
    return parts == 4 ? value : 0;
}

std::string BLSStatisticsItems::toJson() {
    std::vector<std::string> pairs;
    auto add = [&](const char* key, const std::string& value) { pairs.push_back(std::string("\"") + key + "\":" + value); };
    add("a", jsonText("ios"));
    add("b", std::to_string(BLSIPToLong::ipToLong(clientIP)));
    add("c", jsonText("1.0"));
    if (!hasLbsPushed) {
        // Writes the shortened text back into the item, which is why toJson() is not const.
        // ipToLong() would return 0 with the prefix or suffix left on.
        if (lbsIP) lbsIP = stripped(*lbsIP);
        add("d", std::to_string(BLSIPToLong::ipToLong(lbsIP)));
    }
    std::int64_t host = 0;
    // The host is the one in use when the upload ended; an unset list or an index outside it
    // reports 0.
    if (uploaderHosts && uploaderIndex >= 0 && static_cast<size_t>(uploaderIndex) < uploaderHosts->size()) {
        std::string h = (*uploaderHosts)[static_cast<size_t>(uploaderIndex)];
        if (h.starts_with(kHttpPrefix)) h.erase(0, std::string_view(kHttpPrefix).size());
        host = BLSIPToLong::ipToLong(h);
    }
    add("e", std::to_string(host));
    add("f", std::to_string(dataSize));
    if (netEnv) add("g", jsonText(*netEnv));
    if (!hasLbsPushed) add("h", std::to_string(lbsUseTime));
    add("i", std::to_string(uploaderEndTime - uploaderStartTime));
    if (!hasLbsPushed && lbsSucc != 0) add("j", std::to_string(lbsSucc));
    if (uploaderSucc != 0) add("k", std::to_string(uploaderSucc));
    if (!hasLbsPushed && lbsHttpCode != 200) add("l", std::to_string(lbsHttpCode));
    // Left out only for 200: an upload that ended before any reply still has 0 and does send "m".
    if (uploaderHttpCode != 200) add("m", std::to_string(uploaderHttpCode));
    if (uploaderIndex != 0) add("n", std::to_string(uploaderIndex));
    if (chunkRetryCount != 0) add("o", std::to_string(chunkRetryCount));
    if (queryRetryCount != 0) add("p", std::to_string(queryRetryCount));
    add("q", jsonText(bucketName));
    std::string out = "{\n";
    for (size_t i = 0; i < pairs.size(); ++i) out += (i ? ",\n" : "") + pairs[i];
    return out + "\n}";
}

std::optional<std::string> BLSStatTimeTask::toJson() {
    auto items = takeItems();
    if (items.empty()) return std::nullopt;
    std::string doc = "{\"items\":[";
    for (size_t i = 0; i < items.size(); ++i) doc += (i ? ",\n" : "") + items[i].toJson();
    return doc + "]}";
}

void BLSStatTimeTask::post() {
    sys::logDebug("stat task!");
    const auto doc = toJson();
    if (!doc) return;
    const BLSConfig& conf = BLSUploadManager::globalConf();
    const auto url = sys::Url::parse(conf.statUrl());
    if (!url) return;
    sys::HttpRequest request(*url, "POST");
    request.headers.set("Content-Encoding", "gzip");
    request.timeout = std::chrono::seconds(conf.BLSSoTimeout);
    request.body = gzipped(*doc);
    // Only a transport error leads to another try, at once and with the same body: a retry count
    // of 3 allows four sends. Any HTTP status ends the loop, also one other than 200.
    for (std::uint32_t attempt = 0;; ++attempt) {
        const auto response = sys::HttpClient::shared().sendSync(request);
        if (response.error) {
            sys::logWarn("push stat data error: %s", response.error->message.c_str());
            if (attempt < conf.BLSRetryCount) continue;
            return;
        }
        if (response.status == 200) sys::log("push stat successfully");
        else sys::logWarn("stat return %d %s", response.status, response.text().c_str());
        return;
    }
}

void BLSStatTimeTask::run() {
    std::lock_guard lock(m_);
    if (timer_) return;
    // The interval is read once, when the timer is made. Each tick only queues post(), because its
    // synchronous send would block the timer's thread.
    timer_ = sys::Timer::schedule(std::chrono::seconds(BLSUploadManager::globalConf().BLSMoniterInterval), true,
                                  [this](sys::Timer&) { sys::DispatchQueue::global().async([this] { post(); }); });
}

void BLSStatTimeTask::resetForTesting() {
    // Must come before the lock: takeItems() locks the same mutex, which is not recursive.
    takeItems();
    std::lock_guard lock(m_);
    if (timer_) timer_->invalidate();
    timer_.reset();
}
