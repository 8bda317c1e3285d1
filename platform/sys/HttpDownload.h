#pragma once
// A download to a file. Bytes go to "<destination>.part"; the destination
// appears (replaced at once) only when the whole body has arrived. A paused
// or failed download keeps the partial file, and the next attempt asks for
// the rest with a Range request.
//
// Control calls (start, pause, resume, cancel) and all callbacks belong to
// the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/HttpClient.h"

namespace sys {

class HttpDownload : public std::enable_shared_from_this<HttpDownload> {
public:
    enum class State { Ready, Running, Paused, Completed, Failed, Cancelled };
    // Bytes in the file so far (an earlier attempt's included) and the
    // size of the whole file, -1 when the server does not say.
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;
    // The reply's head (status, headers, final URL; no body) and any error.
    using Completion = std::function<void(const HttpResponse& response)>;
    // Decides on the reply's head whether its body is wanted; called on the
    // HTTP worker thread. Replies that are not 2xx are refused before it is asked.
    using Accept = std::function<bool(const HttpResponse& head)>;

    static std::shared_ptr<HttpDownload> create(HttpRequest request, std::string destination,
                                                HttpClient& client = HttpClient::shared());
    ~HttpDownload();

    void setProgress(Progress fn) { progress_ = std::move(fn); }
    void setCompletion(Completion fn) { completion_ = std::move(fn); }
    void setAccept(Accept fn) { accept_ = std::move(fn); }
    // Whether bytes left by an earlier attempt are kept and continued (on by
    // default); when off every attempt starts from the first byte.
    void setResumable(bool on) { resumable_ = on; }

    void start();
    // Stops the transfer and keeps the partial file; no completion runs.
    void pause();
    // Continues a paused (or failed) download from where its file ends.
    void resume();
    // Stops for good and removes the partial file; no completion runs.
    void cancel();

    State state() const { return state_; }
    const std::string& destination() const { return destination_; }
    std::string partialPath() const { return destination_ + ".part"; }

private:
    struct Attempt;
    HttpDownload(HttpRequest request, std::string destination, HttpClient& client);
    void launch();
    void attemptDone(std::uint64_t serial, const HttpResponse& response);

    HttpRequest request_;
    std::string destination_;
    HttpClient& client_;
    Progress progress_;
    Completion completion_;
    Accept accept_;
    bool resumable_ = true;
    State state_ = State::Ready;
    std::uint64_t serial_ = 0;
    std::shared_ptr<Attempt> attempt_;
    std::shared_ptr<HttpTask> task_;
};

}  // namespace sys
