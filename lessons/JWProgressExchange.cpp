/*
 * Brings a learner's local scores and the server's copy into step, one exchange at a time for the
 * whole process. An exchange asks for the server's version, downloads and merges when that is
 * higher, then uploads the local rows; a failed request ends it early. Each step runs in the reply
 * of the one before, with a shared Run carrying the state. Whoever takes the gate must end in
 * finish, which hands it to the next waiting exchange.
 */
#include "lessons/JWProgressExchange.h"

#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "lessons/JWDataManager.h"
#include "lessons/JWPlatform.h"
#include "lessons/JWValue.h"
#include "platform/sys/JsonFormat.h"

using nlohmann::json;

namespace {

constexpr const char* kPath = "sns";
constexpr const char* kVersionMethod = "getUserDataVersion";
constexpr const char* kDownloadMethod = "getUserMissionScore";
constexpr const char* kUploadMethod = "updateUserMissionScore";
constexpr const char* kAccepted = "ok";

using Outcome = JWProgressExchange::Outcome;

// Held by the pending callbacks, so the store and server functions live until the last reply. The
// uid is copied at the start and used for all three requests.
struct Run {
    std::shared_ptr<JWDataManager> store;
    JWProgressServer server;
    std::function<void(Outcome)> done;
    std::string uid;
};
using RunPtr = std::shared_ptr<Run>;

// One exchange at a time: two at once (the home screen's pull beside a
// card screen's upload) would both send the same version for different
// contents and push the local version past the server's.
std::mutex gateMutex;
bool exchanging = false;
// Never destroyed: an exchange may finish on its thread while the
// process exits.
auto& waiting = *new std::deque<RunPtr>();

void start(const RunPtr& r);

void report(const RunPtr& r, Outcome outcome) {
    jw::onMainQueue([r, outcome] {
        if (r->done) r->done(outcome);
    });
}

// Must be reached exactly once by a run that holds the gate: a missed call leaves later runs
// waiting, a second lets two overlap. While handing over, exchanging stays true, so a run arriving
// in between queues up instead of slipping in.
void finish(const RunPtr& r, Outcome outcome) {
    report(r, outcome);
    RunPtr next;
    {
        std::lock_guard guard(gateMutex);
        if (waiting.empty()) {
            exchanging = false;
        } else {
            next = waiting.front();
            waiting.pop_front();
        }
    }
    if (next) jw::onBackgroundQueue([next] { start(next); });
}

// Replies come back on the main queue; what they lead to (merge, version
// change, building the upload) runs on the background queue.
JWProgressServer::Reply handledInBackground(std::function<void(bool, const std::string&)> next) {
    // The text is copied into the inner closure because the reference may be gone by the time the
    // background queue runs it.
    return [next = std::move(next)](bool ok, const std::string& text) {
        jw::onBackgroundQueue([next, ok, text] { next(ok, text); });
    };
}

void upload(const RunPtr& r) {
    if (!r->server.updateUserMissScore) return finish(r, Outcome::UploadFailed);
    // With the replace handler, invalid UTF-8 in a stored text becomes a replacement character;
    // the default handler would throw here.
    const std::string scores = r->store->userScoreDocument().dump(-1, ' ', false, json::error_handler_t::replace);
    r->server.updateUserMissScore(kPath, kUploadMethod, r->uid, scores,
                                  handledInBackground([r](bool ok, const std::string& reply) {
                                      if (!ok) return finish(r, Outcome::UploadFailed);
                                      if (reply != kAccepted) return finish(r, Outcome::UploadRefused);
                                      // The version moves only after the server accepts, so a
                                      // failed or refused upload leaves it for the next attempt.
                                      r->store->updateUserDataVer();
                                      finish(r, Outcome::Uploaded);
                                  }));
}

void downloadAndMerge(const RunPtr& r) {
    if (!r->server.getUserMissionScore) return finish(r, Outcome::DownloadFailed);
    r->server.getUserMissionScore(
        kPath, kDownloadMethod, r->uid, handledInBackground([r](bool ok, const std::string& text) {
            if (!ok) return finish(r, Outcome::DownloadFailed);
            const json doc = sys::parseJson(JWProgressExchange::replaceInvalidUtf8(text));
            // A reply that is not an object skips the merge but not the upload, which is built
            // after the merge returns.
            if (doc.is_object()) r->store->syncDataToDBFromServer(doc);
            upload(r);
        }));
}

}  // namespace

namespace {

void start(const RunPtr& r) {
    if (!r->server.getUserDataVersion) return finish(r, Outcome::CheckFailed);
    const int64_t local = r->store->getUserDataVer();
    r->server.getUserDataVersion(kPath, kVersionMethod, r->uid,
                                 handledInBackground([r, local](bool ok, const std::string& text) {
                                     if (!ok) return finish(r, Outcome::CheckFailed);
                                     const int64_t remote = jw::textIntValue(text);
                                     // Remote 5 against local 3 merges first; remote 3 against
                                     // local 3, or a remote of 0, goes straight to the upload.
                                     if (remote >= 1 && remote > local) return downloadAndMerge(r);
                                     upload(r);
                                 }));
}

}  // namespace

void JWProgressExchange::run(std::shared_ptr<JWDataManager> store, JWProgressServer server,
                             std::function<void(Outcome)> done) {
    auto r = std::make_shared<Run>(Run{std::move(store), std::move(server), std::move(done), {}});
    // Uses report, not finish: this run has not taken the gate, and finish would release another
    // run's turn.
    if (!r->store || !r->store->userID() || r->store->databasePath().empty()) return report(r, Outcome::NoUser);
    r->uid = *r->store->userID();
    {
        std::lock_guard guard(gateMutex);
        if (exchanging) {
            waiting.push_back(r);
            return;
        }
        exchanging = true;
    }
    // Called with the mutex released, since start can reach finish on this same thread and lock it
    // again.
    start(r);
}

std::string JWProgressExchange::replaceInvalidUtf8(const std::string& text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // Stray continuation bytes and the leads C0, C1 and F5 to FF match no branch, so len stays
        // 0 and the byte is replaced.
        const unsigned char c = s[i];
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        // The length test comes first so that a sequence cut off at the end is not read past the
        // text.
        bool valid = len != 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) valid = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are invalid too.
        if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (valid) {
            out.append(text, i, len);
            i += len;
        } else {
            out += kReplacement;
            // Skips one byte, not the expected length, so good text after a broken sequence
            // survives: E2 82 41 gives two replacement characters, then "A".
            ++i;
        }
    }
    return out;
}
