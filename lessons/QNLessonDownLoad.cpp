/*
 * Fetches a mission package, unpacks it on a background queue and reports the outcome on the main
 * thread. show() checks the id and URL and starts the transfer, whose completion goes to finish(),
 * which either fails or hands over to unzipFile(). While a download runs the object holds a
 * reference to itself in running_, so each way of ending has to release it. The static path
 * helpers give nothing for a malformed id, which is how bad ids are stopped before a path is
 * built.
 */
#include "lessons/QNLessonDownLoad.h"

#include <chrono>

#include "app/QNFileManager.h"
#include "app/QNZipArchive.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/TestReset.h"

namespace {

constexpr const char* kDownloadFolder = "download";
constexpr std::chrono::seconds kTimeout{10};

std::function<void(bool)>& unzipObserver() {
    // Allocated once and never destroyed, so an unpacking still running in the background at exit
    // does not meet a destroyed function object.
    static auto& observer = *new std::function<void(bool)>;
    return observer;
}

std::string downloadFolder() { return sys::joinPath(sys::temporaryDirectory(), kDownloadFolder); }

}  // namespace

void QNLessonDownLoad::setUnzipObserverForTesting(std::function<void(bool)> observer) {
    unzipObserver() = std::move(observer);
    sys::registerResetForTesting("QNLessonDownLoad", [] { unzipObserver() = nullptr; });
}

std::optional<std::string> QNLessonDownLoad::levelFolderName(const std::string& missionId) {
    auto id = JWMissionId::parse(missionId);
    if (!id) return std::nullopt;
    // Keeps lesson, level and sex and zeroes the rest: "3-2-4-1-7-1" gives "3-2-0-0-0-1", so
    // missions differing only in the middle three numbers share a folder.
    return id->parts[0] + "-" + id->parts[1] + "-0-0-0-" + id->parts[5];
}

std::optional<std::string> QNLessonDownLoad::temporaryZipPath(const std::string& missionId) {
    if (!JWMissionId::parse(missionId)) return std::nullopt;
    return sys::joinPath(downloadFolder(), missionId + ".zip");
}

std::optional<std::string> QNLessonDownLoad::missionFolderPath(const std::string& missionId) {
    auto level = levelFolderName(missionId);
    if (!level) return std::nullopt;
    // The id was checked by levelFolderName, so it can serve as a path component: "3-2-4-1-7-1"
    // ends in "3-2-0-0-0-1/3-2-4-1-7-1".
    return sys::joinPath(sys::joinPath(QNLessonDataDirectory(), *level), missionId);
}

std::optional<std::string> QNLessonDownLoad::missionFilePath(const std::string& missionId) {
    auto folder = missionFolderPath(missionId);
    if (!folder) return std::nullopt;
    return sys::joinPath(*folder, missionId + ".json");
}

std::shared_ptr<QNLessonDownLoad> QNLessonDownLoad::create(const std::string& name, Progress progress,
                                                           const std::string& url, Success success, Failure failure) {
    // The constructor is private, which rules out make_shared; shared ownership is required
    // because show() calls shared_from_this().
    return std::shared_ptr<QNLessonDownLoad>(
        new QNLessonDownLoad(name, std::move(progress), url, std::move(success), std::move(failure)));
}

QNLessonDownLoad::QNLessonDownLoad(std::string name, Progress progress, std::string url, Success success,
                                   Failure failure)
    : folderName(std::move(name)),
      URL(std::move(url)),
      progress_(std::move(progress)),
      success_(std::move(success)),
      failure_(std::move(failure)) {
    sys::createDirectory(downloadFolder(), true);
}

bool QNLessonDownLoad::isPaused() const {
    return missionRequest_ && missionRequest_->state() == sys::HttpDownload::State::Paused;
}

void QNLessonDownLoad::fail(const FailureReason& reason) {
    if (auto* error = std::get_if<sys::Error>(&reason)) sys::logWarn("Error: %s", error->message.c_str());
    // Both blocks are taken out of the object before the call, so neither can run a second time,
    // even if the block calls back into this object.
    auto failure = std::move(failure_);
    failure_ = nullptr;
    success_ = nullptr;
    // Moving the self-reference into a local ends the ownership cycle but keeps the object alive
    // until the failure block has returned.
    auto keep = std::move(running_);
    if (failure) failure(missionRequest_, reason);
}

void QNLessonDownLoad::show() {
    const auto target = temporaryZipPath(folderName);
    if (!target) {
        auto self = shared_from_this();
        // Posted rather than called directly, so the caller sees the failure only after show() has
        // returned. The captured self keeps the object alive, as running_ is not set yet.
        sys::post([self] { self->fail(sys::Error{kErrorDomain, BadMissionId, "not a mission id: " + self->folderName}); });
        return;
    }
    auto url = sys::Url::parse(URL);
    if (!url || !(url->hasScheme("http") || url->hasScheme("https"))) {
        auto self = shared_from_this();
        sys::post([self] { self->fail(sys::Error{kErrorDomain, BadURL, "not a package URL: " + self->URL}); });
        return;
    }
    sys::HttpRequest request = sys::HttpRequest::get(*url);
    request.timeout = kTimeout;
    request.headers.set("Cache-Control", "no-cache");
    auto download = sys::HttpDownload::create(std::move(request), *target);
    // A reply of another type is refused on its head and reaches finish() as Rejected.
    download->setAccept([](const sys::HttpResponse& head) { return head.mimeType() == kContentType; });
    download->setProgress([weak = weak_from_this()](std::int64_t received, std::int64_t expected) {
        auto self = weak.lock();
        // Without a known size there is no fraction to report, and a zero size would divide by
        // zero. 250 of 1000 bytes reports 0.25.
        if (self && self->progress_ && expected > 0)
            self->progress_(static_cast<float>(received) / static_cast<float>(expected));
    });
    download->setCompletion([weak = weak_from_this()](const sys::HttpResponse& response) {
        if (auto self = weak.lock()) self->finish(response);
    });
    missionRequest_ = download;
    running_ = shared_from_this();  // alive until it has reported
    sys::removeItem(*target);  // a package left whole by an earlier run; the partial file stays
    download->start();
}

void QNLessonDownLoad::finish(const sys::HttpResponse& response) {
    if (sys::isHttpError(response.error, sys::HttpErrorCode::Rejected)) {
        // A reply refused on its head (an error page, another type) completes
        // with an empty file, which does not unpack; it stays until the next
        // attempt deletes it.
        sys::writeFile(missionRequest_->destination(), "");
    } else if (response.error) {
        // Transfer errors end here without unpacking, and the failure block gets the error; a
        // refused reply goes on and ends with the response instead.
        return fail(*response.error);
    }
    auto self = shared_from_this();
    sys::DispatchQueue::global(sys::QueuePriority::Background).async([self, response] {
        const bool unpacked = unzipFile(self->folderName);
        // The block captures by reference, which relies on postSync returning only after it has
        // run. Running it on the main thread also keeps the handlers and running_ off the
        // background queue.
        sys::postSync([&] {
            if (unpacked) {
                auto success = std::move(self->success_);
                self->success_ = nullptr;
                self->failure_ = nullptr;
                // Released before the call; the captured self still holds the object while the
                // success block runs.
                self->running_.reset();
                if (success) success(self->missionRequest_, response);
            } else {
                self->fail(response);
            }
        });
    });
}

void QNLessonDownLoad::pauseDownLoad() {
    if (missionRequest_ && !isPaused()) missionRequest_->pause();
}

void QNLessonDownLoad::restartDownLoad() {
    // isPaused() is false without a request, so the pointer is set here.
    if (isPaused()) missionRequest_->resume();
}

bool QNLessonDownLoad::unzipFile(const std::string& missionId) {
    if (auto& observer = unzipObserver()) observer(sys::isMainThread());
    const auto zip = temporaryZipPath(missionId);
    const auto level = levelFolderName(missionId);
    if (!zip || !level) return false;
    std::string message;
    const auto result = QNZipArchive::unzip(*zip, sys::joinPath(QNLessonDataDirectory(), *level), &message);
    // The zip is kept only in this case. Once it has opened it is deleted, even when its entries
    // were refused or extraction failed, so the next attempt fetches it anew.
    if (result == QNZipArchive::Result::CannotOpen) return false;
    sys::removeItem(*zip);
    if (result != QNZipArchive::Result::Unpacked) sys::logWarn("mission package %s: %s", missionId.c_str(), message.c_str());
    return result == QNZipArchive::Result::Unpacked;
}
