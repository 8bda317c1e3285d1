#pragma once
// Downloads one mission package (a zip) into the temporary folder, continuing
// an interrupted earlier attempt, unpacks it into the mission's level folder
// under the lesson data folder and reports on the main thread.
//
// Mission content on disk:
//   <lessonData>/<lesson>-<level>-0-0-0-<sex>/<mission id>/<mission id>.json
// A mission is on the device when its mission folder exists.
//
// Mission ids are checked (six decimal numbers joined by "-") before any path
// is built from them; package entries that would land outside the level
// folder refuse the package.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/sys/HttpDownload.h"

class QNLessonDownLoad : public std::enable_shared_from_this<QNLessonDownLoad> {
public:
    static constexpr const char* kContentType = "application/zip";
    static constexpr const char* kErrorDomain = "QNLessonDownLoadDomain";
    enum ErrorCode : long { BadMissionId = 1, BadURL = 2 };

    // The row's progress bar: bytes of the file so far / expected size.
    using Progress = std::function<void(float)>;
    // Both blocks get the download operation (nullptr when none started).
    using Success = std::function<void(const std::shared_ptr<sys::HttpDownload>&, const sys::HttpResponse&)>;
    // The failure's second object: the error, or the reply when the package
    // came but did not unpack (a reply refused for its status or type counts
    // as such: it leaves an empty file that does not open).
    using FailureReason = std::variant<sys::Error, sys::HttpResponse>;
    using Failure = std::function<void(const std::shared_ptr<sys::HttpDownload>&, const FailureReason&)>;

    // Keeps the arguments and makes sure tmp/download exists; fetches nothing.
    static std::shared_ptr<QNLessonDownLoad> create(const std::string& name, Progress progress, const std::string& url,
                                                    Success success, Failure failure);

    const std::string folderName;  // the mission id
    const std::string URL;

    // Starts the download (main thread). Each block runs at most once per show.
    void show();
    // Pauses unless paused already; the partial file stays.
    void pauseDownLoad();
    // Resumes a paused download with a range request for the rest.
    void restartDownLoad();
    void hide() {}
    bool isPaused() const;
    const std::shared_ptr<sys::HttpDownload>& missionRequest() const { return missionRequest_; }

    // Unpacks tmp/download/<id>.zip into its level folder, overwriting, and
    // deletes the zip once it opened. False for a bad id, a zip that does not
    // open (it stays), refused entries or a failed extraction.
    static bool unzipFile(const std::string& missionId);

    // tmp/download/<id>.zip, nothing for an id that is not a mission id.
    static std::optional<std::string> temporaryZipPath(const std::string& missionId);
    // "%@-%@-0-0-0-%@" of lesson, level and sex.
    static std::optional<std::string> levelFolderName(const std::string& missionId);
    // <lessonData>/<level folder>/<id>
    static std::optional<std::string> missionFolderPath(const std::string& missionId);
    // <mission folder>/<id>.json
    static std::optional<std::string> missionFilePath(const std::string& missionId);

    // Test hook: told whether each unpacking ran on the main thread.
    static void setUnzipObserverForTesting(std::function<void(bool onMainThread)> observer);

private:
    QNLessonDownLoad(std::string name, Progress progress, std::string url, Success success, Failure failure);
    void finish(const sys::HttpResponse& response);
    void fail(const FailureReason& reason);

    Progress progress_;
    Success success_;
    Failure failure_;
    std::shared_ptr<sys::HttpDownload> missionRequest_;
    std::shared_ptr<QNLessonDownLoad> running_;
};
