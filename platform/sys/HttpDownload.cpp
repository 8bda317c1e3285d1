/*
 * Streams a reply body into the partial file and renames it to the destination once it is
 * complete. Each launch creates an Attempt that the worker-thread callbacks share; they reach the
 * download object only from blocks posted to the main queue, through a weak reference. launch,
 * pause and cancel raise serial_, so a report that carries an older serial is dropped.
 */
#include "platform/sys/HttpDownload.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"

namespace sys {

namespace fs = std::filesystem;

namespace {

// "bytes START-END/TOTAL": START and TOTAL (-1 for "*").
bool parseContentRange(const std::string& text, std::int64_t& start, std::int64_t& total) {
    long long s = 0, e = 0;
    char totalText[32] = {0};
    if (std::sscanf(text.c_str(), "bytes %lld-%lld/%31s", &s, &e, totalText) != 3) return false;
    start = s;
    total = totalText[0] == '*' ? -1 : std::atoll(totalText);
    return true;
}

}  // namespace

// One transfer's worth of state, used on the HTTP worker thread.
struct HttpDownload::Attempt {
    std::uint64_t serial = 0;
    std::string partPath;
    bool resumable = true;
    Accept accept;
    std::FILE* file = nullptr;
    std::int64_t offset = 0;  // bytes already in the partial file when this attempt began
    // Counts the whole file, so it begins at offset rather than 0.
    std::int64_t received = 0;
    std::int64_t expected = -1;
    std::atomic<bool> discard{false};  // cancelled: remove the partial file
    std::atomic<bool> progressQueued{false};
    // Copies for the main thread; received and expected themselves belong to the worker.
    std::atomic<std::int64_t> shownReceived{0}, shownExpected{-1};

    ~Attempt() {
        if (file) std::fclose(file);
    }
};

std::shared_ptr<HttpDownload> HttpDownload::create(HttpRequest request, std::string destination,
                                                   HttpClient& client) {
    // The object must be owned by a shared_ptr, because launch takes weak_from_this. The
    // constructor is private, which rules out make_shared.
    return std::shared_ptr<HttpDownload>(new HttpDownload(std::move(request), std::move(destination), client));
}

HttpDownload::HttpDownload(HttpRequest request, std::string destination, HttpClient& client)
    : request_(std::move(request)), destination_(std::move(destination)), client_(client) {}

HttpDownload::~HttpDownload() {
    // The callbacks keep the Attempt alive, so the worker can still close the file after this
    // object is gone.
    if (task_) task_->cancel();
}

void HttpDownload::start() {
    // From Paused or Failed this continues the partial file just as resume does, since both go
    // through launch.
    if (state_ == State::Running) return;
    launch();
}

void HttpDownload::resume() {
    if (state_ == State::Paused || state_ == State::Failed) launch();
}

void HttpDownload::pause() {
    if (state_ != State::Running) return;
    state_ = State::Paused;
    // Raised before the cancel, so a completion already queued on the main thread is stale as
    // well.
    ++serial_;
    if (task_) task_->cancel();
}

void HttpDownload::cancel() {
    if (state_ == State::Completed || state_ == State::Cancelled) return;
    bool inFlight = state_ == State::Running;
    state_ = State::Cancelled;
    ++serial_;
    if (inFlight && attempt_) {
        attempt_->discard = true;  // the worker removes the file once it has let go of it
        task_->cancel();
    } else {
        std::error_code ec;
        fs::remove(partialPath(), ec);
    }
}

void HttpDownload::launch() {
    state_ = State::Running;
    auto a = std::make_shared<Attempt>();
    a->serial = ++serial_;
    // The settings are copied, so the worker does not read them from this object and a setter
    // called meanwhile takes effect at the next launch.
    a->partPath = partialPath();
    a->resumable = resumable_;
    a->accept = accept_;
    attempt_ = a;
    std::weak_ptr<HttpDownload> weak = weak_from_this();
    std::string destination = destination_;

    HttpStreamHandler h;
    h.prepare = [a](HttpRequest& request) {
        std::error_code ec;
        a->offset = 0;
        // Only a file of its own is resumed: anything else there (a link, a
        // FIFO) goes.
        if (a->resumable && fs::is_regular_file(fs::symlink_status(a->partPath, ec))) {
            a->offset = static_cast<std::int64_t>(fs::file_size(a->partPath, ec));
            // On failure file_size returns the largest unsigned value, which the cast turns into
            // -1.
            if (ec) a->offset = 0;
        } else {
            fs::remove(a->partPath, ec);
        }
        // With 500 bytes on disk this asks for "bytes=500-". With none, no Range is sent and the
        // whole body comes.
        if (a->offset > 0) request.headers.set("Range", "bytes=" + std::to_string(a->offset) + "-");
    };
    h.onResponse = [a](const HttpResponse& head) {
        // Refusals here come before the file is opened, so bytes kept from an earlier attempt stay
        // as they were.
        if (head.status < 200 || head.status >= 300) return false;
        if (a->accept && !a->accept(head)) return false;
        const char* mode = "wb";
        std::int64_t start = 0, total = -1;
        if (head.status == 206) {
            if (!parseContentRange(head.headers.get("Content-Range").value_or(""), start, total) ||
                start != a->offset)
                return false;  // not the piece that was asked for
            mode = "ab";
        } else {
            // A 2xx other than 206 carries the body from its first byte even if a Range was sent;
            // appending it would duplicate the beginning.
            a->offset = 0;  // the whole body: start the file again
            total = head.announcedLength();
        }
        // A 206 announces only the length of its piece: start 500 with 1500 bytes to come makes
        // 2000 in all.
        if (total < 0 && head.announcedLength() >= 0) total = start + head.announcedLength();
        const bool append = mode[0] == 'a';
        const int fd = openFileToWrite(a->partPath, append);
        // fdopen does not truncate, even with "wb", so starting afresh depends on the append flag
        // given to openFileToWrite.
        a->file = fd < 0 ? nullptr : ::fdopen(fd, mode);
        if (!a->file) {
            // A failed fdopen leaves the descriptor open; after a success, fclose closes it too.
            if (fd >= 0) ::close(fd);
            return false;
        }
        a->received = a->offset;
        a->expected = total;
        return true;
    };
    h.onData = [a, weak](const std::uint8_t* data, std::size_t size) {
        if (!a->file || std::fwrite(data, 1, size, a->file) != size) return false;
        a->received += static_cast<std::int64_t>(size);
        a->shownReceived = a->received;
        a->shownExpected = a->expected;
        // At most one progress block per attempt waits in the queue. If the totals reach 100, 200
        // and 300 before the main thread gets to it, one call reports 300.
        if (!a->progressQueued.exchange(true)) {
            sys::post([a, weak] {
                // Cleared before the counts are read, so a piece arriving afterwards queues a new
                // block and its count is not lost.
                a->progressQueued = false;
                auto self = weak.lock();
                if (!self || self->serial_ != a->serial || self->state_ != State::Running) return;
                if (self->progress_) self->progress_(a->shownReceived.load(), a->shownExpected.load());
            });
        }
        return true;
    };
    h.onComplete = [a, weak, destination](HttpResponse response) {
        std::error_code ec;
        bool flushed = true;
        if (a->file) {
            // fclose writes out what is still buffered, so a full disk may show up only here. It
            // has to come before the checks and the rename.
            flushed = std::fclose(a->file) == 0;
            // Keeps the Attempt's destructor from closing the file a second time.
            a->file = nullptr;
        }
        if (!response.error && !flushed)
            response.error = httpError(HttpErrorCode::FileError, "could not write " + a->partPath);
        // An expected size of -1 skips this check, as there is nothing to compare with.
        if (!response.error && a->expected >= 0 && a->received != a->expected)
            response.error = httpError(HttpErrorCode::ConnectionLost,
                                       "the reply ended after " + std::to_string(a->received) + " of " +
                                           std::to_string(a->expected) + " bytes");
        if (!response.error) {
            if (!fs::exists(fs::symlink_status(a->partPath, ec))) {  // an empty body
                const int fd = openFileToWrite(a->partPath, false);
                if (fd >= 0) ::close(fd);
            }
            fs::rename(a->partPath, destination, ec);
            if (ec) response.error = httpError(HttpErrorCode::FileError, "could not move the download into place: " + ec.message());
        }
        // After a successful rename the partial path is gone and this removes nothing.
        if (a->discard || (response.error && !a->resumable)) fs::remove(a->partPath, ec);
        sys::post([weak, serial = a->serial, response = std::move(response)] {
            if (auto self = weak.lock()) self->attemptDone(serial, response);
        });
    };
    task_ = client_.stream(request_, std::move(h));
}

void HttpDownload::attemptDone(std::uint64_t serial, const HttpResponse& response) {
    if (serial != serial_ || state_ != State::Running) return;  // paused or cancelled since
    // The state is settled before the callback runs, so the completion may itself call resume on a
    // failed download.
    state_ = response.error ? State::Failed : State::Completed;
    task_.reset();
    if (completion_) completion_(response);
}

}  // namespace sys
