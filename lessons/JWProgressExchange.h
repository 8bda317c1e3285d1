#pragma once
// The exchange of the learner's progress with the app server: version check,
// download and merge when the server's copy is newer, then upload of the
// local copy. The home screen's pull, the card and pronunciation screens and
// the launch set-up all run it.
#include <functional>
#include <memory>
#include <string>

class JWDataManager;

// The app server calls the exchange makes, each a form POST to a path of the
// app server with "method" and "uid" (and "scores"). The app shell fills
// these from its server API; tests point them at a loopback server. Each
// hands its block (success, reply text): success is NO only when the reply
// did not arrive.
struct JWProgressServer {
    using Reply = std::function<void(bool ok, const std::string& text)>;
    // (path, method, uid, block)
    std::function<void(const std::string&, const std::string&, const std::string&, Reply)> getUserDataVersion;
    std::function<void(const std::string&, const std::string&, const std::string&, Reply)> getUserMissionScore;
    // (path, method, uid, scores, block)
    std::function<void(const std::string&, const std::string&, const std::string&, const std::string&, Reply)>
        updateUserMissScore;
};

class JWProgressExchange {
public:
    enum class Outcome {
        Uploaded,        // the server answered "ok"; the local version went up by one
        UploadRefused,   // any other reply: the local version is unchanged
        UploadFailed,    // the upload did not arrive
        CheckFailed,     // the version check did not arrive: nothing else was sent
        DownloadFailed,  // the download did not arrive: nothing was uploaded
        NoUser,          // no learner: nothing was sent
    };

    // Runs the exchange for the store's user. Replies are handled on a
    // background queue (merge and version change happen there); done runs on
    // the main queue once, with the outcome.
    static void run(std::shared_ptr<JWDataManager> store, JWProgressServer server, std::function<void(Outcome)> done);

    // Text as UTF-8 with every invalid sequence replaced by U+FFFD.
    static std::string replaceInvalidUtf8(const std::string& text);
};
