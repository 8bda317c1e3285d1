#include "speech/QNLocalSpeechEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/MireloFileManager.h"
#include "app/QNFileManager.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "scoring/ModelManifest.h"
#include "scoring/PrivateFolder.h"
#include "scoring/Scoring.h"

namespace {

// A copy of the bundle's model folder is assembled beside the home's copy,
// in a private folder named after it with this, and takes its place by one
// rename: the home's copy is the old one or the new one whole, never a part.
constexpr const char* kPartialCopySuffix = ".partial-";

// Each scoring works in a folder of its own under the model folder's
// working folder, and each recording is made in a folder of its own under
// the home's temporary folder: two apps on one home never read each
// other's files.
constexpr const char* kRunPrefix = "run-";
constexpr const char* kAnswerPrefix = "answer-";

std::string workingFolder() { return ScoringRun::modelWorkFolder(QNHmmDataDirectory()); }

// Whether the model folder is a real folder: not a symlink, which would
// lead what is written there, and swept, out of the home.
bool modelFolderIsReal() {
    struct stat st {};
    return lstat(QNHmmDataDirectory().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A model folder opened from the folder holding it, never through a
// symlink; -1 when it is no real folder.
int openModelFolder(const std::string& folder) {
    return sys::openRealFolder(sys::deletingLastPathComponent(folder), folder);
}

// The working folder's name in its model folder.
std::string workingFolderName(const std::string& modelFolder) {
    return sys::lastPathComponent(sys::withoutTrailingSlash(ScoringRun::modelWorkFolder(modelFolder)));
}

// The model folder's working folder, opened by name from the model folder
// opened as above, never through a symlink (one put in the model folder's
// place, or in its working folder's, while the app runs leads out of the
// home), and made first when missing when `make`. -1 when either is no
// real folder.
int openWorkingFolder(bool make) {
    const std::string models = QNHmmDataDirectory();
    const int dir = openModelFolder(models);
    if (dir < 0) return -1;
    const std::string name = workingFolderName(models);
    if (make) mkdirat(dir, name.c_str(), 0777);
    const int work = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    return work;
}

// Puts a copy of source in folder's place all at once. The copy is made
// beside the folder, in a private folder that a launch killed meanwhile
// leaves to the next launch's sweep, then exchanged with the folder by one
// rename (a copy over the folder, file by file, cut short right after the
// manifest went, left a folder that passed its check for good). The
// engine's working folder moves over, with the scorings of another app on
// this home in it. The folder's old copy goes with the private folder.
bool replaceFolder(const std::string& folder, const std::string& source) {
    std::string error;
    const auto beside = PrivateFolder::make(sys::deletingLastPathComponent(folder),
                                            sys::lastPathComponent(folder) + kPartialCopySuffix, &error);
    if (!beside) {
        sys::logWarn("no folder beside %s for a copy of the model folder: %s", folder.c_str(), error.c_str());
        return false;
    }
    const std::string copy = sys::joinPath(beside->path(), sys::lastPathComponent(folder));
    if (!MireloFileManager::copyFileAtPath(source, copy)) return false;
    const std::string work = workingFolderName(folder);
    const std::string copyWork = sys::withoutTrailingSlash(ScoringRun::modelWorkFolder(copy));
    // Carried by name from the model folder opened without following a
    // symlink: only a real model folder's own working folder comes across,
    // never what a link in either place leads to.
    const int models = openModelFolder(folder);
    struct stat st {};
    const bool carried = models >= 0 && fstatat(models, work.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(st.st_mode) && faccessat(models, work.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
                         sys::removeItem(copyWork) && renameat(models, work.c_str(), AT_FDCWD, copyWork.c_str()) == 0;
    bool replaced = renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0;
    // Nothing to exchange with, or a file system that cannot exchange: the
    // old copy is moved out first (a launch killed between the two renames
    // finds no model folder and copies again).
    if (!replaced && errno == ENOENT) replaced = std::rename(copy.c_str(), folder.c_str()) == 0;
    if (!replaced && (errno == EINVAL || errno == ENOSYS)) {
        const std::string old = sys::joinPath(beside->path(), "old");
        replaced = std::rename(folder.c_str(), old.c_str()) == 0 && std::rename(copy.c_str(), folder.c_str()) == 0;
    }
    if (!replaced && carried) renameat(AT_FDCWD, copyWork.c_str(), models, work.c_str());
    if (models >= 0) close(models);
    return replaced;
}

}  // namespace

QNLocalSpeechEngine& QNLocalSpeechEngine::instance() {
    static sys::Shared<QNLocalSpeechEngine> engine("QNLocalSpeechEngine", &QNLocalSpeechEngine::resetForTesting,
                                                   [] { return std::shared_ptr<QNLocalSpeechEngine>(new QNLocalSpeechEngine); });
    return *engine;
}

QNLocalSpeechEngine::~QNLocalSpeechEngine() { stopSweeping(); }

void QNLocalSpeechEngine::resetForTesting() {
    stopSweeping();
    std::unique_ptr<sys::OperationQueue> queue;
    {
        std::lock_guard<std::mutex> lock(lock_);
        modelFolderReady_ = false;
        queue = std::move(queue_);
    }
    // Waiting scorings are dropped; a running one is left to end, with the
    // main loop served, since it hands its result over there.
    if (queue) {
        queue->cancelAll();
        for (int i = 0; i < 10000 && queue->operationCount() > 0; ++i) {
            sys::MainLoop::shared().runOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The next scoring loads the model of the new home's model folder.
    std::lock_guard<std::mutex> lock(scoringLock_);
    model_.reset();
    nextText_.reset();
}

QNLocalSpeechEngine& QNLocalSpeechEngine::shareEngine() {
    QNLocalSpeechEngine& engine = instance();
    std::lock_guard<std::mutex> lock(engine.lock_);
    if (!engine.modelFolderReady_) {
        prepareModelFolder();
        engine.sweepLeftovers();
        engine.modelFolderReady_ = true;
    }
    return engine;
}

void QNLocalSpeechEngine::sweepLeftovers() {
    // Mended at launch, before anything is written there: a working folder
    // that is a symlink, a file or not writable is made again inside the
    // home. (One spoiled later fails its scorings, which say so, until the
    // next launch.) The model folder's is not made when there is no real
    // model folder to hold it (its copy failed).
    const std::string answers = sys::temporaryDirectory();
    if (modelFolderIsReal()) sys::workingFolder(workingFolder());
    stopSweeping();
    // What an app that ended before its screens did, or was killed, left of
    // its answers and scorings. Thousands of leftovers take seconds, so not
    // on the launch's thread; folders in use, by this app or another on the
    // same home, are locked and stay. A working folder still no real folder
    // of the home is not followed: each is opened from the home's folders
    // by name, never through a symlink.
    sweeper_ = std::thread([this, answers] {
        for (const auto& [dir, prefix] : {std::pair(sys::openRealFolder(sys::homeDirectory(), answers), kAnswerPrefix),
                                          std::pair(openWorkingFolder(false), kRunPrefix)}) {
            if (dir < 0) continue;
            PrivateFolder::removeAbandonedIn(dir, prefix, &stopSweeping_);
            close(dir);
        }
    });
}

void QNLocalSpeechEngine::waitForSweep() {
    if (sweeper_.joinable()) sweeper_.join();
}

void QNLocalSpeechEngine::stopSweeping() {
    stopSweeping_ = true;
    waitForSweep();
    stopSweeping_ = false;
}

void QNLocalSpeechEngine::prepareModelFolder(bool damaged) {
    auto& defaults = sys::UserDefaults::standard();
    const std::string folder = QNHmmDataDirectory();
    // What a launch killed while it copied left beside the folder.
    PrivateFolder::removeAbandoned(sys::deletingLastPathComponent(folder),
                                   sys::lastPathComponent(folder) + kPartialCopySuffix);
    // A model folder that is a symlink or a file is never entered (the
    // links would lead the scorings, their sweep and the copy's working
    // folder out of the home): it is moved aside, and copied again as a
    // folder of the home; or, when it cannot be moved, left unused.
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
        !sys::moveAside(folder, "; the model folder is copied again from the bundle"))
        return;
    const std::string version = sys::Bundle::main().shortVersion();
    const auto stored = defaults.stringForKey(kHmmVersionKey);
    const bool outdated = !stored || *stored != version;
    const std::string source = sys::joinPath(sys::Bundle::main().resourcePath(), kBundleModelFolder);
    const std::string manifest(ModelManifest::kFileName);
    // A copy without its hmmconf/ folder, or without the manifest the
    // bundle's folder has (which vouches for the files the checks read line
    // by line), is mended at launch, before anything reads the folder.
    const bool present = sys::directoryExists(folder);
    std::string problem;
    if (present && !outdated && !damaged) {
        if (!sys::directoryExists(modalDic())) problem = modalDic() + ": not a folder";
        else if (sys::fileExists(sys::joinPath(source, manifest)) && !sys::fileExists(sys::joinPath(folder, manifest)))
            problem = sys::joinPath(folder, manifest) + ": missing";
        if (problem.empty()) return;
        sys::logWarn("%s; the model folder is copied again from the bundle", problem.c_str());
    }
    if (replaceFolder(folder, source)) {
        if (outdated) {
            defaults.setObject(version, kHmmVersionKey);
            defaults.synchronize();
        }
        return;
    }
    sys::logWarn("the model folder could not be set up from %s", source.c_str());
    // An outdated copy goes all the same, so the next launch copies again.
    if (outdated) {
        sys::removeItem(folder);
        defaults.setObject(version, kHmmVersionKey);
        defaults.synchronize();
    }
}

sys::OperationQueue& QNLocalSpeechEngine::globalQueue() {
    QNLocalSpeechEngine& engine = instance();
    std::lock_guard<std::mutex> lock(engine.lock_);
    if (!engine.queue_) engine.queue_ = std::make_unique<sys::OperationQueue>("speech.local", 1);
    return *engine.queue_;
}

std::shared_ptr<QNLocalSpeechEngine::Answer> QNLocalSpeechEngine::newAnswer() {
    const std::string parent = sys::temporaryDirectory();
    // Made by name in the home's tmp/ opened from the home, never through a
    // symlink, whatever the path leads to by then.
    std::string error = "no real folder of the home";
    std::shared_ptr<PrivateFolder> folder;
    if (const int dir = sys::openRealFolder(sys::homeDirectory(), parent); dir >= 0) {
        folder = PrivateFolder::makeIn(dir, parent, kAnswerPrefix, &error);
        close(dir);
    }
    if (!folder) {
        // Its recording then fails to be written, and the learner is told,
        // naming the folder by the pattern of the names it was tried under.
        sys::logWarn("no folder for a recording under %s: %s", parent.c_str(), error.c_str());
        const std::string tried = std::string(kAnswerPrefix) + std::string(PrivateFolder::kUniqueLength, 'X');
        return std::make_shared<Answer>(nullptr, sys::nowhere(sys::joinPath(parent, tried + "/" + kAnswerFileName)));
    }
    // By the folder it holds: tmp/ swapped for a link since, and a folder
    // of the same name made where it leads, never take the recording.
    const std::string path = sys::joinPath(folder->heldPath(), kAnswerFileName);
    return std::make_shared<Answer>(std::move(folder), path);
}

std::string QNLocalSpeechEngine::modalDic() {
    return sys::joinPath(QNHmmDataDirectory(), std::string(kHmmConfFolder));
}

int QNLocalSpeechEngine::ScoreProviderType(QNQuestionType type) {
    switch (type) {
        case kQNQuestionTypeFeedback: return 0;
        case kQNQuestionTypeMKST: return 2;
        case kQNQuestionTypePronunFeedback: return 1;
        default: return 3;
    }
}

std::unique_ptr<Scorer> QNLocalSpeechEngine::loadModel(const std::string& folder) {
    auto engine = std::make_unique<Scorer>(folder);
    const auto& problem = engine->folderProblem();
    if (!problem) return engine;
    sys::logWarn("%s: the model folder is copied again from the bundle", problem->c_str());
    {
        std::lock_guard<std::mutex> lock(lock_);
        prepareModelFolder(true);
    }
    engine = std::make_unique<Scorer>(folder);
    if (engine->folderProblem()) sys::logError("%s", engine->folderProblem()->c_str());
    return engine;
}

std::optional<std::string> QNLocalSpeechEngine::getFeedback(const std::string& text, const std::string& voicePath,
                                                            QNQuestionType type) {
    std::lock_guard<std::mutex> lock(scoringLock_);
    if (nextText_) {
        std::optional<std::string> given = std::move(*nextText_);
        nextText_.reset();
        return given;
    }
    std::string json = score(text, voicePath, type).toJson();
    // The front end reads only UTF-8 as JSON.
    if (!sys::isValidUtf8(json)) return std::nullopt;
    return json;
}

void QNLocalSpeechEngine::reportNextTextForTesting(std::optional<std::string> text) {
    QNLocalSpeechEngine& engine = instance();
    std::lock_guard<std::mutex> lock(engine.scoringLock_);
    engine.nextText_ = std::move(text);
}

ScoreResult QNLocalSpeechEngine::score(const std::string& text, const std::string& voicePath, QNQuestionType type) {
    const std::string folder = QNHmmDataDirectory() + "/";
    if (!model_) model_ = loadModel(folder);
    // Checked again at every scoring: a symlink put in place of the model
    // folder or its working folder since the launch is never written through.
    std::string error = "it, or the model folder, is no real folder of the home";
    std::optional<ScoringRun> run;
    if (const int dir = openWorkingFolder(true); dir >= 0) {
        run = ScoringRun::inFolderOfItsOwn(dir, workingFolder(), kRunPrefix, &error);
        close(dir);
    }
    if (!run && model_->folderProblem()) return ScoreResult(ScoreProviderType(type), kErrNoModelFolder);
    if (!run) {
        sys::logWarn("no working folder for a scoring under %s: %s", workingFolder().c_str(), error.c_str());
        return ScoreResult(ScoreProviderType(type), kErrWorkFilesNotWritten);
    }
    const ScoreResult result = model_->score(*run, voicePath, text, ScoreProviderType(type));
    // Without a model folder that scores nobody judged the answer: it gets
    // no grade, not the lowest.
    if (!result.scored() && model_->folderProblem()) return ScoreResult(result.type, kErrNoModelFolder);
    return result;
}

std::shared_ptr<sys::Operation> QNLocalSpeechEngine::getFeedbackComplete(const std::string& text,
                                                                         const std::string& voicePath,
                                                                         QNQuestionType type, Completion complete) {
    auto operation = sys::Operation::create([this, text, voicePath, type, complete](sys::Operation&) {
        const auto result = getFeedback(text, voicePath, type);
        sys::postSync([&] {
            if (complete) complete(result);
        });
    });
    globalQueue().add(operation);
    return operation;
}
