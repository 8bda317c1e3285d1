#pragma once
// The app's front of the on-device scoring engine. It sets up the model
// folder HmmData from the bundle once per app version (and again when the
// engine's folder check refuses the home's copy), holds the app's one
// loaded model of it, runs every local scoring one at a time on its own
// queue, each in a working folder of its own under the model folder's
// hmmtmp/, gives each spoken answer a folder of its own for its recording,
// and maps question types to the engine's types.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/sys/OperationQueue.h"
#include "scoring/Scoring.h"
#include "speech/QNSpeechEngineTypes.h"

class QNLocalSpeechEngine {
public:
    // User-defaults key: the app version the model folder was set up for.
    static constexpr const char* kHmmVersionKey = "QNHmmVersionKey";
    // The bundle's model folder, copied to HmmData.
    static constexpr const char* kBundleModelFolder = kBundledModelFolder;
    // The recording of a spoken answer, in its folder (the MP3 file beside
    // it takes its name, which the scoring server is sent).
    static constexpr const char* kAnswerFileName = "test.wav";

    // Where one spoken answer is recorded: kAnswerFileName in a folder of
    // its own under the home's temporary folder, removed with the value; the
    // recorder's files there are scored and played back from there alone.
    // wav reaches the folder through the descriptor the value holds
    // (PrivateFolder::heldPath), so it names the recording only while the
    // value lives: whatever reads it later keeps the value. Where the
    // system shows no /proc the recorder still writes the recording and
    // the engine still scores it, both reaching the folder from its
    // descriptor; what opens it by name (its upload to the scoring server,
    // its playback) finds nothing there, and never the plain path instead.
    struct Answer {
        Answer(std::shared_ptr<PrivateFolder> folder, std::string wav) : folder(std::move(folder)), wav(std::move(wav)) {}
        // Nothing when it could not be made: wav then names a folder that is
        // not there, so the recording fails to be written and says so.
        std::shared_ptr<PrivateFolder> folder;
        std::string wav;
    };

    // The scoring's ScoreResult JSON text; nothing when it is not UTF-8.
    using Completion = std::function<void(const std::optional<std::string>& text)>;

    // The engine. The first call in a process sets up the model folder (on
    // the calling thread), so the app calls it early during launch.
    static QNLocalSpeechEngine& shareEngine();
    // The scoring queue: one operation at a time.
    static sys::OperationQueue& globalQueue();
    // HmmData/hmmconf.
    static std::string modalDic();
    // The place of the next spoken answer.
    static std::shared_ptr<Answer> newAnswer();

    // Scores one recording on the calling thread (after any scoring running
    // elsewhere; the first loads the model, and puts the bundle's files back
    // when the folder check refuses the home's copy): the engine's result as
    // its JSON text (ScoreResult::toJson), nothing when that is not UTF-8.
    std::optional<std::string> getFeedback(const std::string& text, const std::string& voicePath,
                                           QNQuestionType type);
    // The same on the scoring queue; complete runs on the main thread with
    // the text, and the queue moves on only once it has run. The returned
    // operation may be cancelled: one that has not started never runs (and
    // never completes), one that runs finishes and still reports.
    std::shared_ptr<sys::Operation> getFeedbackComplete(const std::string& text, const std::string& voicePath,
                                                        QNQuestionType type, Completion complete);

    // 0 → 0 (forced alignment), 1 → 2 (sentence order), 2 → 1 (alignment
    // with given phonetics), above 2 → 3 (no scoring).
    static int ScoreProviderType(QNQuestionType type);

    // The dictionary is read by the engine on its first scoring that needs
    // it; a replaced dictionary takes effect at the next launch.
    void reloadBeepFile() {}

    // Waits until the launch's sweep of leftover answer and scoring folders
    // (on a thread of its own) has ended.
    void waitForSweep();

    // Test-only: the next scoring reports text (nothing: no text) instead
    // of scoring.
    static void reportNextTextForTesting(std::optional<std::string> text);

    ~QNLocalSpeechEngine();

private:
    QNLocalSpeechEngine() = default;
    // The one instance, made on the first ask; shareEngine also sets up the
    // model folder.
    static QNLocalSpeechEngine& instance();
    // Between tests: waiting scorings dropped, a running one left to end,
    // the model unloaded and the model folder set up again on the next ask.
    void resetForTesting();
    // Puts a copy of the bundle's model folder in place of the home's copy
    // when that is outdated, missing, not a folder, without hmmconf/ or
    // without the manifest the bundle's folder has, or damaged: whole or not
    // at all, keeping the engine's working folder with the scorings in it.
    // Removes first what a launch killed while it copied left.
    static void prepareModelFolder(bool damaged = false);
    // Mends the home's working folders, then sweeps what earlier apps left
    // in them, on a thread of its own.
    void sweepLeftovers();
    // Stops a sweep under way (between two folders) and waits for it.
    void stopSweeping();
    // The engine on the home's model folder, loaded again from the bundle's
    // files when its folder check fails: a copy damaged in the home would
    // otherwise fail every scoring until the next app version.
    std::unique_ptr<Scorer> loadModel(const std::string& folder);
    // The engine's result of one recording; scoringLock_ held.
    ScoreResult score(const std::string& text, const std::string& voicePath, QNQuestionType type);

    // Guards modelFolderReady_ and queue_, and the model folder's set-up.
    std::mutex lock_;
    bool modelFolderReady_ = false;
    std::unique_ptr<sys::OperationQueue> queue_;
    // The model, loaded by the first scoring; the scorings take turns.
    std::mutex scoringLock_;
    std::unique_ptr<Scorer> model_;
    // What reportNextTextForTesting set; guarded by scoringLock_.
    std::optional<std::optional<std::string>> nextText_;
    // The launch's sweep, and its signal to stop.
    std::thread sweeper_;
    std::atomic<bool> stopSweeping_{false};
};
