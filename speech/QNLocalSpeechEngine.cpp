#include "speech/QNLocalSpeechEngine.h"

#include <chrono>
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
#include "scoring/Scoring.h"

namespace {

// Where the copy is assembled before it takes the model folder's place, so
// an interrupted copy never leaves a partial model folder behind.
constexpr const char* kPartialCopySuffix = ".partial";

// Each scoring works in a folder of its own under the model folder's
// working folder, and each recording is made in a folder of its own under
// the home's temporary folder: two apps on one home never read each
// other's files.
constexpr const char* kRunPrefix = "run-";
constexpr const char* kAnswerPrefix = "answer-";

std::string workingFolder() { return ScoringRun::modelWorkFolder(QNHmmDataDirectory()); }

}  // namespace

QNLocalSpeechEngine& QNLocalSpeechEngine::instance() {
    static sys::Shared<QNLocalSpeechEngine> engine("QNLocalSpeechEngine", &QNLocalSpeechEngine::resetForTesting,
                                                   [] { return std::shared_ptr<QNLocalSpeechEngine>(new QNLocalSpeechEngine); });
    return *engine;
}

void QNLocalSpeechEngine::resetForTesting() {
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
}

QNLocalSpeechEngine& QNLocalSpeechEngine::shareEngine() {
    QNLocalSpeechEngine& engine = instance();
    std::lock_guard<std::mutex> lock(engine.lock_);
    if (!engine.modelFolderReady_) {
        prepareModelFolder();
        // What an app that ended before its screens did, or was killed,
        // left of its answers and scorings.
        PrivateFolder::removeAbandoned(sys::temporaryDirectory(), kAnswerPrefix);
        PrivateFolder::removeAbandoned(workingFolder(), kRunPrefix);
        engine.modelFolderReady_ = true;
    }
    return engine;
}

void QNLocalSpeechEngine::prepareModelFolder(bool damaged) {
    auto& defaults = sys::UserDefaults::standard();
    const std::string folder = QNHmmDataDirectory();
    const std::string version = sys::Bundle::main().shortVersion();
    const auto stored = defaults.stringForKey(kHmmVersionKey);
    if (!stored || *stored != version) {
        sys::removeItem(folder);
        defaults.setObject(version, kHmmVersionKey);
        defaults.synchronize();
    }
    const std::string source = sys::joinPath(sys::Bundle::main().resourcePath(), kBundleModelFolder);
    // A copy without its hmmconf/ folder is mended at launch, before
    // anything reads the folder.
    bool isDirectory = false;
    const bool present = sys::fileExists(folder, &isDirectory);
    const std::string notFolder = !present                              ? std::string()
                                  : !isDirectory                        ? folder
                                  : !sys::directoryExists(modalDic()) ? modalDic()
                                                                        : std::string();
    if (!notFolder.empty()) {
        sys::logWarn("%s: not a folder; the model folder is copied again from the bundle", notFolder.c_str());
        if (!isDirectory) sys::removeItem(folder);
        damaged = true;
    }
    if (sys::fileExists(folder)) {
        if (!damaged) return;
        // File by file: one cut short is still refused by the next load's
        // check, which copies again.
        bool copied = true;
        for (const auto& name : sys::subpaths(source)) {
            const std::string from = sys::joinPath(source, name);
            const std::string to = sys::joinPath(folder, name);
            if (sys::directoryExists(from)) {
                if (!sys::directoryExists(to)) copied = sys::removeItem(to) && sys::createDirectory(to) && copied;
                continue;
            }
            copied = sys::removeItem(to) && sys::copyItem(from, to) && copied;
        }
        if (!copied) sys::logWarn("the model folder could not be copied again from %s", source.c_str());
        return;
    }

    const std::string partial = folder + kPartialCopySuffix;
    sys::removeItem(partial);
    // A failed copy leaves no model folder, so the next launch tries again.
    if (!MireloFileManager::copyFileAtPath(source, partial) || !sys::moveItem(partial, folder)) {
        sys::logWarn("the model folder could not be set up from %s", source.c_str());
        sys::removeItem(partial);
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
    std::string error;
    std::shared_ptr<PrivateFolder> folder = PrivateFolder::make(parent, kAnswerPrefix, &error);
    if (!folder) {
        // Its recording then fails to be written, and the learner is told.
        sys::logWarn("no folder for a recording under %s: %s", parent.c_str(), error.c_str());
        return std::make_shared<Answer>(
            nullptr, sys::joinPath(parent, std::string(kAnswerPrefix) + "none/" + kAnswerFileName));
    }
    const std::string path = sys::joinPath(folder->path(), kAnswerFileName);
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

ScoreResult QNLocalSpeechEngine::getFeedback(const std::string& text, const std::string& voicePath,
                                             QNQuestionType type) {
    std::lock_guard<std::mutex> lock(scoringLock_);
    const std::string folder = QNHmmDataDirectory() + "/";
    if (!model_) model_ = loadModel(folder);
    std::string error;
    std::optional<ScoringRun> run = ScoringRun::inFolderOfItsOwn(workingFolder(), kRunPrefix, &error);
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
