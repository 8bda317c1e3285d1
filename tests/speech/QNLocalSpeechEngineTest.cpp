#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/QNFileManager.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNSpeechResult.h"
#include "tests/speech/SpeechTestSupport.h"
#include "tests/support/LogLines.h"

namespace {

using nlohmann::json;
using speechtest::serveUntil;

class QNLocalSpeechEngineTest : public speechtest::SpeechTest {
protected:
    static std::string storedVersion() {
        return sys::UserDefaults::standard().stringForKey(QNLocalSpeechEngine::kHmmVersionKey).value_or("<none>");
    }
    static std::string marker() { return sys::joinPath(QNHmmDataDirectory(), "marker"); }
    static std::string bundledFile() { return sys::joinPath(QNHmmDataDirectory(), "hmmconf/hmmdefs"); }
    static std::string fixtureBundleModels() {
        return sys::joinPath(speechtest::fixtureBundle(), QNLocalSpeechEngine::kBundleModelFolder);
    }
    // A launch of the given app version with the same home.
    void launch(const std::string& version) {
        home.restart();
        speechtest::useFixtureBundle();
        sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, version);
        QNLocalSpeechEngine::shareEngine();
    }
};

TEST_F(QNLocalSpeechEngineTest, ModelFolderIsSetUpOncePerVersion) {
    // A folder left from an unknown version goes.
    sys::createDirectory(QNHmmDataDirectory());
    sys::writeFile(marker(), "old");
    launch("1.0");
    EXPECT_EQ(storedVersion(), "1.0");
    EXPECT_TRUE(sys::fileExists(bundledFile()));
    EXPECT_FALSE(sys::fileExists(marker()));
    EXPECT_FALSE(sys::fileExists(QNHmmDataDirectory() + ".partial"));

    // Same version: left as it is.
    sys::writeFile(marker(), "kept");
    launch("1.0");
    EXPECT_TRUE(sys::fileExists(marker()));

    // Same version, folder deleted by someone: copied again, key untouched.
    sys::removeItem(QNHmmDataDirectory());
    launch("1.0");
    EXPECT_TRUE(sys::fileExists(bundledFile()));
    EXPECT_FALSE(sys::fileExists(marker()));
    EXPECT_EQ(storedVersion(), "1.0");

    // An update: the old folder is replaced by the bundle's.
    sys::writeFile(marker(), "old");
    launch("1.1");
    EXPECT_EQ(storedVersion(), "1.1");
    EXPECT_FALSE(sys::fileExists(marker()));
    EXPECT_TRUE(sys::fileExists(bundledFile()));
}

TEST_F(QNLocalSpeechEngineTest, FailedCopyIsRetriedAtTheNextLaunch) {
    sys::Bundle::main().setResourcePath(sys::joinPath(home.path(), "no-bundle"));
    QNLocalSpeechEngine::shareEngine();
    EXPECT_FALSE(sys::fileExists(QNHmmDataDirectory()));
    const std::string version = storedVersion();

    home.restart();
    speechtest::useFixtureBundle();
    QNLocalSpeechEngine::shareEngine();
    EXPECT_EQ(storedVersion(), version);
    EXPECT_TRUE(sys::fileExists(bundledFile()));
}

TEST_F(QNLocalSpeechEngineTest, AHomeCopyTheFolderCheckRefusesIsCopiedAgainFromTheBundle) {
    const auto replaceWithFile = [](const std::string& p) {
        sys::removeItem(p);
        sys::writeFile(p, "in the way");
    };
    const struct {
        const char* file;
        std::function<void(const std::string&)> damage;
        // What the log names; the file itself by default.
        std::string logged = std::string(file) + ": ";
    } cases[] = {
        {"hmmconf/hmmdefs", [](const std::string& p) { sys::writeFile(p, sys::readFile(p)->substr(0, 4000)); }},
        {"scoremodel/class.model", [](const std::string& p) { sys::writeFile(p, "garbage"); }},
        {"hmmconf/hmmlist", [](const std::string& p) { sys::removeItem(p); }},
        {"hmmconf/config",
         [](const std::string& p) {
             sys::removeItem(p);
             sys::createDirectory(p);
         }},
        // Where the recorder writes, before any scoring checks the folder.
        {"hmmconf/hmmdefs", [](const std::string&) { sys::removeItem(QNLocalSpeechEngine::modalDic()); }, "hmmconf: not a folder"},
        {"hmmconf/hmmdefs", [&](const std::string&) { replaceWithFile(QNLocalSpeechEngine::modalDic()); }, "hmmconf: not a folder"},
        {"hmmconf/hmmdefs", [&](const std::string&) { replaceWithFile(QNHmmDataDirectory()); },
         sys::lastPathComponent(QNHmmDataDirectory()) + ": not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        launch("1.0");
        const std::string home = sys::joinPath(QNHmmDataDirectory(), c.file);
        const auto bundled = sys::readFile(sys::joinPath(fixtureBundleModels(), c.file));
        ASSERT_TRUE(bundled);
        c.damage(home);
        // The next launch scores with the damaged copy's check failing; the
        // recording waiting in the folder is scored all the same.
        testsupport::LogLines log;
        launch("1.0");
        EXPECT_TRUE(sys::directoryExists(QNLocalSpeechEngine::modalDic())) << "the recorder has its folder";
        const std::string wav = placeRecording();
        ::testing::internal::CaptureStdout();  // the toolkit's lines on the damaged copy
        ::testing::internal::CaptureStderr();
        const ScoreResult result = QNLocalSpeechEngine::shareEngine().getFeedback(speechtest::kSampleText, wav, 0);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.any(c.logged)) << "the damage is logged";
        EXPECT_TRUE(result.scored()) << result.toJson();
        EXPECT_GT(result.score, 0) << result.toJson();
        EXPECT_EQ(sys::readFile(home), bundled);
        EXPECT_TRUE(sys::fileExists(wav));
    }
}

TEST_F(QNLocalSpeechEngineTest, QuestionTypesMapToEngineTypes) {
    const std::pair<QNQuestionType, int> rows[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {1000000, 3}};
    for (const auto& [type, provider] : rows) EXPECT_EQ(QNLocalSpeechEngine::ScoreProviderType(type), provider) << type;
    EXPECT_EQ(QNLocalSpeechEngine::modalDic(), sys::joinPath(QNHmmDataDirectory(), "hmmconf"));
    EXPECT_EQ(QNLocalSpeechEngine::globalQueue().maxConcurrent(), 1);
}

TEST_F(QNLocalSpeechEngineTest, ScoringsRunOneAfterTheOther) {
    auto& engine = QNLocalSpeechEngine::shareEngine();
    const std::string wav = placeRecording();
    std::vector<ScoreResult> results;
    std::shared_ptr<sys::Operation> second;
    bool secondIdleDuringFirst = false;
    auto first = engine.getFeedbackComplete(speechtest::kSampleText, wav, 0, [&](const ScoreResult& result) {
        results.push_back(result);
        // The first scoring has not ended until its result is handed over.
        secondIdleDuringFirst = second && !second->isExecuting() && !second->isFinished();
    });
    second = engine.getFeedbackComplete("good morning", wav, 7,
                                        [&](const ScoreResult& result) { results.push_back(result); });
    ASSERT_TRUE(serveUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(secondIdleDuringFirst);
    EXPECT_TRUE(results[0].scored()) << results[0].toJson();
    EXPECT_GT(results[0].score, 0) << results[0].toJson();
    // Type 7 scores nothing.
    EXPECT_EQ(results[1].score, 0) << results[1].toJson();
}

TEST_F(QNLocalSpeechEngineTest, EachAnswerAndEachScoringHasAFolderOfItsOwn) {
    auto& engine = QNLocalSpeechEngine::shareEngine();
    const std::string work = ScoringRun::modelWorkFolder(QNHmmDataDirectory());
    auto first = QNLocalSpeechEngine::newAnswer();
    auto second = QNLocalSpeechEngine::newAnswer();
    ASSERT_TRUE(first->folder && second->folder);
    EXPECT_NE(first->wav, second->wav);
    EXPECT_EQ(sys::lastPathComponent(first->wav), QNLocalSpeechEngine::kAnswerFileName);
    EXPECT_EQ(first->wav.rfind(sys::temporaryDirectory(), 0), 0u) << first->wav;
    ASSERT_TRUE(sys::copyItem(speechtest::sampleRecording(), first->wav));
    EXPECT_TRUE(engine.getFeedback(speechtest::kSampleText, first->wav, 0).scored());
    // The scoring worked in a folder of its own under the model folder's,
    // gone when it ended; an answer's folder goes with the answer.
    EXPECT_TRUE(sys::directoryExists(work));
    EXPECT_TRUE(sys::listDirectory(work).empty());
    const std::string folder = first->folder->path();
    first.reset();
    EXPECT_FALSE(sys::fileExists(folder));
    EXPECT_TRUE(sys::directoryExists(second->folder->path()));
}

TEST_F(QNLocalSpeechEngineTest, ACancelledScoringThatHasNotStartedNeverRuns) {
    auto& engine = QNLocalSpeechEngine::shareEngine();
    const std::string wav = placeRecording();
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    int completions = 0;
    auto op = engine.getFeedbackComplete(speechtest::kSampleText, wav, 0,
                                         [&](const ScoreResult&) { ++completions; });
    op->cancel();
    QNLocalSpeechEngine::globalQueue().setSuspended(false);
    ASSERT_TRUE(serveUntil([&] { return op->isFinished(); }));
    serveUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(completions, 0);
}

// A first start whose model folder could not be copied (a full disk) has
// nothing to score with: every spoken answer is unscored, none gets the
// lowest grade.
TEST_F(QNLocalSpeechEngineTest, WithoutAModelFolderNoAnswerIsGraded) {
    sys::Bundle::main().setResourcePath(sys::joinPath(home.path(), "no-bundle"));
    auto& engine = QNLocalSpeechEngine::shareEngine();
    ASSERT_FALSE(sys::fileExists(QNHmmDataDirectory()));
    const std::string wav = sys::joinPath(home.path(), "answer.wav");
    ASSERT_TRUE(sys::copyItem(sys::joinPath(speechtest::fixtureBundle(), "samples/good_morning.wav"), wav));
    testsupport::LogLines log;
    ::testing::internal::CaptureStderr();  // the toolkit on the missing folder
    for (QNQuestionType type : {0, 1, 2}) {
        const ScoreResult result = engine.getFeedback(speechtest::kSampleText, wav, type);
        EXPECT_EQ(result.errmsg, kErrNoModelFolder) << type;
        EXPECT_EQ(QNSpeechResult::fromDevice(result).notice, QNAnswerNotice::kNotSaved) << type;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.any("no model folder at ")) << "the log says why";
}

}  // namespace
