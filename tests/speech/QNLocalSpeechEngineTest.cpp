#include <gtest/gtest.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/QNFileManager.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "scoring/PrivateFolder.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNResultAdapter.h"
#include "scoring/Scoring.h"
#include "tests/speech/SpeechTestSupport.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/LogLines.h"

namespace {

using nlohmann::json;
using speechtest::serveUntil;

// What a racer does as a new private folder is made, between its making and
// its locking; it returns whether it ran (it waits for the folder it is
// after), and runs once.
std::function<bool(const std::string&)> gRace;
void raceOnce(const std::string& newFolder) {
    if (gRace && gRace(newFolder)) gRace = nullptr;
}

// A scoring's text read as JSON (discarded when it is none, or no JSON).
json parsed(const std::optional<std::string>& text) {
    return json::parse(text.value_or(""), nullptr, false);
}
// What a card makes of it: the notice of an answer nothing was graded in.
std::optional<std::string> noticeOf(const std::optional<std::string>& text) {
    return QNResultAdapter::resultAdapter(parsed(text), "getFeedback").notice;
}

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
    const std::string beside = sys::deletingLastPathComponent(QNHmmDataDirectory());
    const auto copiesBeside = [&] {
        int n = 0;
        for (const std::string& name : sys::listDirectory(beside)) n += name.rfind("HmmData.partial-", 0) == 0;
        return n;
    };
    EXPECT_EQ(copiesBeside(), 0);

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

    // An update: the old folder is replaced by the bundle's; the half copy
    // beside it of a launch killed as it copied goes.
    sys::writeFile(marker(), "old");
    const std::string half = sys::joinPath(beside, "HmmData.partial-Ab12Cd");
    sys::createDirectory(sys::joinPath(half, "HmmData/hmmconf"));
    sys::writeFile(sys::joinPath(half, std::string(PrivateFolder::kMarkFile)), PrivateFolder::kMarkText);
    launch("1.1");
    EXPECT_EQ(storedVersion(), "1.1");
    EXPECT_FALSE(sys::fileExists(marker()));
    EXPECT_TRUE(sys::fileExists(bundledFile()));
    EXPECT_EQ(copiesBeside(), 0);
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
    const auto fifoInstead = [](const std::string& p) {
        sys::removeItem(p);
        mkfifo(p.c_str(), 0600);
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
        // The file in the model folder's place is kept beside it.
        {"hmmconf/hmmdefs", [&](const std::string&) { replaceWithFile(QNHmmDataDirectory()); },
         sys::lastPathComponent(QNHmmDataDirectory()) + " was not a folder: moved to"},
        // What a launch killed as it copied over the files one by one left:
        // without its manifest nothing vouched for the files read line by
        // line, and the copy passed its check for good.
        {"manifest.sha256", [](const std::string& p) { sys::removeItem(p); }, "manifest.sha256: missing"},
        // A file that is no file is never opened (a FIFO's open would wait
        // for a writer for good, after the first card).
        {"manifest.sha256", fifoInstead, "manifest.sha256: not a regular file"},
        {"hmmconf/config", fifoInstead, "hmmconf/config: not a regular file"},
    };
    const testsupport::FifoGuard guard({home.path()}, std::chrono::seconds(20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        launch("1.0");
        const std::string home = sys::joinPath(QNHmmDataDirectory(), c.file);
        const auto bundled = sys::readFile(sys::joinPath(fixtureBundleModels(), c.file));
        ASSERT_TRUE(bundled);
        c.damage(home);
        // The next launch scores with the damaged copy's check failing; the
        // recording waiting in its folder is scored all the same.
        testsupport::LogLines log;
        launch("1.0");
        EXPECT_TRUE(sys::directoryExists(QNLocalSpeechEngine::modalDic())) << "mended at launch";
        const auto answer = QNLocalSpeechEngine::newAnswer();
        const std::string wav = answer->wav;
        ASSERT_TRUE(sys::copyItem(speechtest::sampleRecording(), wav));
        ::testing::internal::CaptureStdout();  // the toolkit's lines on the damaged copy
        ::testing::internal::CaptureStderr();
        const auto text = QNLocalSpeechEngine::shareEngine().getFeedback(speechtest::kSampleText, wav, 0);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.any(c.logged)) << "the damage is logged";
        const json result = parsed(text);
        EXPECT_EQ(result.value("status", -1), 0) << text.value_or("");
        EXPECT_GT(result["data"].value("score", 0), 0) << text.value_or("");
        EXPECT_EQ(sys::readFile(home), bundled);
        EXPECT_TRUE(sys::fileExists(wav));
    }
    EXPECT_FALSE(guard.released()) << "the engine waited on a FIFO";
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
    std::vector<json> results;
    std::shared_ptr<sys::Operation> second;
    bool secondIdleDuringFirst = false;
    auto first = engine.getFeedbackComplete(speechtest::kSampleText, wav, 0, [&](const std::optional<std::string>& text) {
        results.push_back(parsed(text));
        // The first scoring has not ended until its result is handed over.
        secondIdleDuringFirst = second && !second->isExecuting() && !second->isFinished();
    });
    second = engine.getFeedbackComplete("good morning", wav, 7,
                                        [&](const std::optional<std::string>& text) { results.push_back(parsed(text)); });
    ASSERT_TRUE(serveUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(secondIdleDuringFirst);
    EXPECT_EQ(results[0].value("status", -1), 0) << results[0];
    EXPECT_GT(results[0]["data"].value("score", 0), 0) << results[0];
    // Type 7 scores nothing.
    EXPECT_EQ(results[1]["data"].value("score", -1), 0) << results[1];
}

TEST_F(QNLocalSpeechEngineTest, EachAnswerAndEachScoringHasAFolderOfItsOwn) {
    auto& engine = QNLocalSpeechEngine::shareEngine();
    const std::string work = ScoringRun::modelWorkFolder(QNHmmDataDirectory());
    auto first = QNLocalSpeechEngine::newAnswer();
    auto second = QNLocalSpeechEngine::newAnswer();
    ASSERT_TRUE(first->folder && second->folder);
    EXPECT_NE(first->wav, second->wav);
    EXPECT_EQ(sys::lastPathComponent(first->wav), QNLocalSpeechEngine::kAnswerFileName);
    EXPECT_EQ(first->folder->path().rfind(sys::temporaryDirectory() + "/", 0), 0u) << first->folder->path();
    ASSERT_TRUE(sys::copyItem(speechtest::sampleRecording(), first->wav));
    EXPECT_TRUE(sys::fileExists(sys::joinPath(first->folder->path(), QNLocalSpeechEngine::kAnswerFileName)));
    // The scorer's JSON text of a graded answer.
    const auto text = engine.getFeedback(speechtest::kSampleText, first->wav, 0);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind(R"({"status":0,"errmsg":"","time":)", 0), 0u) << *text;
    EXPECT_TRUE(parsed(text)["data"]["mistake"].is_array()) << *text;
    // The scoring worked in a folder of its own under the model folder's,
    // gone when it ended; an answer's folder goes with the answer.
    EXPECT_TRUE(sys::directoryExists(work));
    EXPECT_TRUE(sys::listDirectory(work).empty());
    const std::string folder = first->folder->path();
    first.reset();
    EXPECT_FALSE(sys::fileExists(folder));
    EXPECT_TRUE(sys::directoryExists(second->folder->path()));
}

// The working folders of the home, as the launch finds them: real folders
// with what apps before left in them, or a symlink out of the home, or a
// file. The sweep (on a thread of its own) takes only the folders an app
// left, never one another app holds, never opens a mark that is no
// regular file, and never follows a symlink out of the home; a working
// folder, or the model folder, that is no real folder is moved aside and
// made again, and the answers and scorings stay inside the home. One that
// cannot be moved aside, or that turns into a symlink while the app runs,
// is never written through: its answers or scorings fail as unsaved. So is
// one swapped for a link as an answer or a scoring makes its folder there,
// with a folder of that name where the link leads: what is written goes in
// the folder made, or nowhere once it is gone.
TEST_F(QNLocalSpeechEngineTest, WorkingFoldersStayInTheHomeAndOnlyLeftoversAreSwept) {
    namespace fs = std::filesystem;
    const std::string outside = fs::temp_directory_path() / ("sunfall-outside-" + std::to_string(::getpid()));
    const std::string tmp = sys::joinPath(sys::homeDirectory(), "tmp");
    const std::string work = sys::joinPath(QNHmmDataDirectory(), "hmmtmp");
    const std::string models = QNHmmDataDirectory();
    // A killed app's answer and scoring (marked, held by nobody), another
    // app's answer (held), the user's own folder, and folders whose mark
    // is a FIFO (its open would block a sweep for good).
    const char* const gone[] = {"answer-Gone12", "run-Gone12"};
    const char* const kept[] = {"answer-Held12", "answer-mine", "answer-Fifo01", "run-Fifo01"};
    const auto plant = [&](const std::string& folder) {
        for (const char* name : {gone[0], gone[1], kept[0], kept[1], kept[2], kept[3]}) {
            const std::string planted = sys::joinPath(folder, name);
            const std::string mark = sys::joinPath(planted, std::string(PrivateFolder::kMarkFile));
            sys::createDirectory(planted);
            sys::writeFile(sys::joinPath(planted, "test.wav"), "x");
            if (std::string(name).find("Fifo") != std::string::npos)
                mkfifo(mark.c_str(), 0600);
            else if (std::string(name) != "answer-mine")
                sys::writeFile(mark, PrivateFolder::kMarkText);
        }
    };
    const auto replaceWith = [](const std::string& path, const std::function<void()>& make) {
        sys::removeItem(path);
        make();
    };
    // The model folder moved out of the home, or a folder there that is no
    // model folder, with the user's files in and beside its working folder,
    // and a symlink to it in its place.
    const auto modelsOut = [&](bool asModelFolder) {
        const std::string target = sys::joinPath(outside, "HmmData");
        if (asModelFolder)
            fs::rename(models, target);
        else
            sys::removeItem(models);
        sys::createDirectory(sys::joinPath(target, "hmmtmp"));
        sys::createDirectory(sys::joinPath(target, "userdir"));
        sys::writeFile(sys::joinPath(target, "hmmtmp/notes.txt"), "mine");
        sys::writeFile(sys::joinPath(target, "userdir/keep.txt"), "mine");
        fs::create_directory_symlink(target, models);
    };
    // Every name the folder at path could be moved aside to taken, for this
    // process and the next minute.
    const auto takeEveryNameAside = [](const std::string& path) {
        const auto now = ::time(nullptr);
        for (auto t = now; t < now + 60; ++t)
            for (int n = 0; n < 100; ++n)
                sys::writeFile(path + ".moved-aside-" + std::to_string(t) + "-" + std::to_string(::getpid()) +
                                   (n ? "-" + std::to_string(n) : ""),
                               "");
    };
    // A racer's swap of a working folder for a symlink out of the home as a
    // new folder of the prefix is made there (it is moved beside), and the
    // folder of the new one's name it makes where the link leads, with a
    // file of its own in it, named as a scoring's dictionary (which a
    // scoring there would replace, then remove).
    const std::string planted = "test.dict";
    std::string raced, movedFrom, movedTo;
    const auto swapAsMade = [&](const std::string& folder, const std::string& prefix) {
        return [&, folder, prefix](const std::string& made) {
            const std::string name = sys::lastPathComponent(made);
            if (name.rfind(prefix, 0) != 0) return false;
            movedFrom = folder;
            movedTo = folder + ".moved-aside-race";
            fs::rename(folder, movedTo);
            fs::create_directory_symlink(outside, folder);
            raced = sys::joinPath(outside, name);
            sys::createDirectory(raced);
            sys::writeFile(sys::joinPath(raced, planted), "racer's");
            return true;
        };
    };
    // Everything outside the home, with its kind, bytes and time of change.
    const auto outsideNow = [&] {
        std::vector<std::string> entries;
        const auto add = [&](const std::string& path) {
            struct stat st {};
            lstat(path.c_str(), &st);
            entries.push_back(path + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                              std::to_string(st.st_mtim.tv_nsec) + " " +
                              (S_ISREG(st.st_mode) ? sys::readFile(path).value_or("") : ""));
        };
        add(outside);
        for (const auto& entry : fs::recursive_directory_iterator(outside)) add(entry.path());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const struct {
        const char* what;
        std::function<void()> damage;
        std::string mended;  // moved aside and made again
        std::string logged;
        bool whileRunning = false;  // the damage done after the launch
        bool saved = true;          // the answer gets its folder
        bool scored = true;
        std::function<bool(const std::string&)> race = nullptr;  // as the answer and scoring make folders
    } rows[] = {
        {"real folders", [] {}, "", ""},
        {"tmp a symlink out of the home",
         [&] { replaceWith(tmp, [&] { fs::create_directory_symlink(outside, tmp); }); }, tmp,
         tmp + " was a symlink"},
        {"hmmtmp a symlink out of the home",
         [&] { replaceWith(work, [&] { fs::create_directory_symlink(outside, work); }); }, work,
         work + " was a symlink"},
        {"tmp a file", [&] { replaceWith(tmp, [&] { sys::writeFile(tmp, "x"); }); }, tmp, tmp + " was not a folder"},
        {"hmmtmp a file", [&] { replaceWith(work, [&] { sys::writeFile(work, "x"); }); }, work,
         work + " was not a folder"},
        {"HmmData a symlink to a model folder out of the home", [&] { modelsOut(true); }, models,
         models + " was a symlink"},
        {"HmmData a symlink to a folder out of the home", [&] { modelsOut(false); }, models,
         models + " was a symlink"},
        {"HmmData a file", [&] { replaceWith(models, [&] { sys::writeFile(models, "x"); }); }, models,
         models + " was not a folder"},
        {"tmp a symlink that cannot be moved aside",
         [&] {
             takeEveryNameAside(tmp);
             replaceWith(tmp, [&] { fs::create_directory_symlink(outside, tmp); });
         },
         "", tmp + " is a symlink, and cannot be moved aside", false, false},
        {"hmmtmp a symlink that cannot be moved aside",
         [&] {
             takeEveryNameAside(work);
             replaceWith(work, [&] { fs::create_directory_symlink(outside, work); });
         },
         "", work + " is a symlink, and cannot be moved aside", false, true, false},
        {"tmp turned into a symlink while the app runs",
         [&] { replaceWith(tmp, [&] { fs::create_directory_symlink(outside, tmp); }); }, tmp,
         tmp + " was a symlink", true},
        {"hmmtmp turned into a symlink while the app runs",
         [&] { replaceWith(work, [&] { fs::create_directory_symlink(outside, work); }); }, "",
         "no working folder for a scoring under " + work, true, true, false},
        {"tmp swapped for a symlink as an answer makes its folder", [] {}, "", "", true, true, true,
         swapAsMade(tmp, "answer-")},
        {"hmmtmp swapped for a symlink as a scoring makes its folder", [] {}, "", "", true, true, true,
         swapAsMade(work, "run-")},
    };
    PrivateFolder::beforeLockForTesting = raceOnce;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const testsupport::FifoGuard guard({home.path(), outside}, std::chrono::seconds(20));
        launch("1.0");
        QNLocalSpeechEngine::shareEngine().waitForSweep();
        sys::removeItem(outside);
        sys::createDirectory(outside);
        plant(outside);
        for (const std::string& folder : {tmp, work, models}) {
            for (const std::string& name : sys::listDirectory(sys::deletingLastPathComponent(folder)))
                if (name.find(".moved-aside-") != std::string::npos)
                    sys::removeItem(sys::joinPath(sys::deletingLastPathComponent(folder), name));
        }
        for (const std::string& folder : {tmp, work}) {
            replaceWith(folder, [&] { sys::createDirectory(folder); });
            plant(folder);
        }
        // A half copy beside the model folder whose mark is a FIFO: the
        // launch's own sweep, on its thread, must not block on it.
        const std::string half = sys::joinPath(sys::deletingLastPathComponent(models), "HmmData.partial-Fifo01");
        sys::createDirectory(half);
        mkfifo(sys::joinPath(half, std::string(PrivateFolder::kMarkFile)).c_str(), 0600);
        const int held = open(sys::joinPath(tmp, kept[0]).c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        if (!row.whileRunning) row.damage();
        const auto before = outsideNow();

        testsupport::LogLines log;
        launch("1.0");
        QNLocalSpeechEngine::shareEngine().waitForSweep();
        if (row.whileRunning) row.damage();
        const auto whileRunning = outsideNow();
        close(held);
        for (const char* name : {gone[0], gone[1], kept[0], kept[1]})
            EXPECT_EQ(sys::readFile(sys::joinPath(outside, std::string(name) + "/test.wav")), "x") << name;
        if (row.logged.empty()) {
            EXPECT_FALSE(sys::fileExists(sys::joinPath(tmp, gone[0])));
            EXPECT_FALSE(sys::fileExists(sys::joinPath(work, gone[1])));
            for (const char* name : kept) EXPECT_TRUE(sys::fileExists(sys::joinPath(tmp, name))) << name;
            EXPECT_TRUE(sys::fileExists(sys::joinPath(work, kept[3])));
        }
        EXPECT_TRUE(sys::fileExists(half));
        raced.clear();
        const auto outsideChanged = fs::last_write_time(outside);
        gRace = row.race;
        const auto answer = QNLocalSpeechEngine::newAnswer();
        if (row.saved) {
            ASSERT_TRUE(answer->folder);
            // Where the answer's folder is now: in tmp/, or where a racer
            // moved tmp/.
            const std::string folder = answer->folder->path();
            const std::string now = sys::joinPath(movedFrom == tmp ? movedTo : tmp, sys::lastPathComponent(folder));
            EXPECT_EQ(folder.rfind(tmp + "/", 0), 0u) << folder;
            ASSERT_TRUE(sys::copyItem(speechtest::sampleRecording(), answer->wav));
            EXPECT_TRUE(sys::fileExists(sys::joinPath(now, QNLocalSpeechEngine::kAnswerFileName))) << now;
        } else {
            EXPECT_FALSE(answer->folder);
            EXPECT_FALSE(sys::writeFile(answer->wav, "x")) << "the recording is not saved: " << answer->wav;
        }
        const std::string wav = row.saved ? answer->wav : speechtest::sampleRecording();
        const auto text = QNLocalSpeechEngine::shareEngine().getFeedback(speechtest::kSampleText, wav, 0);
        if (row.scored) {
            EXPECT_EQ(parsed(text).value("status", -1), 0) << text.value_or("");
        } else {
            EXPECT_EQ(text, ScoreResult(0, kErrWorkFilesNotWritten).toJson());
            EXPECT_EQ(noticeOf(text), QNAnswerNotice::kNotSaved);
        }
        gRace = nullptr;
        if (!raced.empty()) {
            EXPECT_EQ(sys::listDirectory(raced), std::vector<std::string>{planted}) << "nothing written where the link leads";
            EXPECT_EQ(sys::readFile(sys::joinPath(raced, planted)), "racer's");
            sys::removeItem(raced);
            fs::last_write_time(outside, outsideChanged);  // the racer's own folder leaves no trace
            fs::remove(movedFrom);
            fs::rename(movedTo, movedFrom);
            movedFrom.clear();
        }
        if (!row.logged.empty()) {
            EXPECT_TRUE(log.any(row.logged)) << row.logged;
        }
        if (!row.mended.empty()) {
            int aside = 0;
            for (const std::string& name : sys::listDirectory(sys::deletingLastPathComponent(row.mended)))
                aside += name.rfind(sys::lastPathComponent(row.mended) + ".moved-aside-", 0) == 0;
            EXPECT_EQ(aside, 1) << "what was there is kept beside";
        }
        if (row.saved && row.scored) {
            EXPECT_TRUE(sys::isWritableRealFolder(tmp));
            EXPECT_TRUE(sys::isWritableRealFolder(work));
        }
        EXPECT_EQ(outsideNow(), before) << "nothing outside removed, moved or written";
        EXPECT_EQ(whileRunning, before);
        EXPECT_FALSE(guard.released()) << "a sweep blocked on a FIFO";
    }
    PrivateFolder::beforeLockForTesting = nullptr;
    sys::removeItem(outside);
}

TEST_F(QNLocalSpeechEngineTest, ACancelledScoringThatHasNotStartedNeverRuns) {
    auto& engine = QNLocalSpeechEngine::shareEngine();
    const std::string wav = placeRecording();
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    int completions = 0;
    auto op = engine.getFeedbackComplete(speechtest::kSampleText, wav, 0,
                                         [&](const std::optional<std::string>&) { ++completions; });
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
        // The scorer's JSON text of an error result.
        const auto text = engine.getFeedback(speechtest::kSampleText, wav, type);
        EXPECT_EQ(text, ScoreResult(QNLocalSpeechEngine::ScoreProviderType(type), kErrNoModelFolder).toJson()) << type;
        EXPECT_EQ(noticeOf(text), QNAnswerNotice::kNotSaved) << type;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.any("no model folder at ")) << "the log says why";
}

}  // namespace
