#pragma once
// Shared pieces of the speech tests: a loopback scoring server whose
// replies the test releases one by one, bounded waits that serve the main
// loop without moving the virtual clock, and a recording to score.
#include "app/QNCredentialStore.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/QNSessionKeys.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "scoring/EngineLog.h"
#include "scoring/ModelFolderCheck.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNNetSpeechEngine.h"
#include "speech/QNSpeechEngine.h"
#include "tests/support/AppHome.h"
#include "tests/support/ScoreModelFixture.h"
#include "tests/support/HttpTestServer.h"

namespace speechtest {

// A maker host name that the client sends to the loopback server.
inline constexpr const char* kScoringHost = "speech.mirelo.com";
inline constexpr const char* kScoringPath = "/m.a";
// The bundled sample recording and its text.
inline constexpr const char* kSampleText = "good morning how are you";

inline std::string sampleRecording() {
    return sys::joinPath(sys::Bundle::main().resourcePath(), "samples/good_morning.wav");
}

// The app bundle the speech tests run on: the generated model folder and a
// recording of the sample text made for it, written once per test program
// and removed at its end, so no test depends on the shipped models.
inline const std::string& fixtureBundle() {
    struct Bundle {
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("sunfall-speech-bundle-" + std::to_string(::getpid()));
        Bundle() {
            std::ostringstream quiet;
            setEngineLog(&quiet);
            std::filesystem::create_directories(dir / "samples");
            const std::string models = (dir / QNLocalSpeechEngine::kBundleModelFolder).string();
            scoremodelfixture::WriteScoreModelFolder(models);
            // With its manifest, as the shipped folder has it.
            ModelFolderCheck::writeManifest(models + "/");
            scoremodelfixture::WriteRecording((dir / "samples/good_morning.wav").string(), kSampleText);
            setEngineLog(nullptr);
        }
        ~Bundle() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static const Bundle bundle;
    static const std::string path = bundle.dir.string();
    return path;
}

// Points the app's bundle at the fixture bundle (again after a restart,
// which resets it).
inline void useFixtureBundle() { sys::Bundle::main().setResourcePath(fixtureBundle()); }

// Serves the main loop (what is due now only: the virtual clock stands
// still) until pred holds or a real-time bound passes.
inline bool serveUntil(const std::function<bool()>& pred,
                       std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!sys::MainLoop::shared().runOnce()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds the server's replies until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Waits until opened (bounded, so a failed test never hangs the server).
    void wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Temporary home on the virtual clock with the scoring server on loopback.
class SpeechTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    Gate gate;
    std::ostringstream engineLog_;

    void SetUp() override {
        useFixtureBundle();
        setEngineLog(&engineLog_);
        server.start();
        sys::HttpClient::shared().mapHost(kScoringHost, "127.0.0.1");
        sys::UserDefaults::standard().setObject(server.urlWithHost(kScoringHost, "/"),
                                                QNNetSpeechEngine::kScoringHostKey);
    }
    void TearDown() override {
        gate.open();
        // Scorings still queued or running hand their results to the main loop.
        QNLocalSpeechEngine::globalQueue().setSuspended(false);
        serveUntil([] { return QNLocalSpeechEngine::globalQueue().operationCount() == 0; });
        serveUntil([] { return sys::MainLoop::shared().pendingCount() == 0; }, std::chrono::seconds(20));
        setEngineLog(nullptr);
    }

    // Serves the main loop until the device's scoring of the current request
    // has finished and handed its result over (which, online, then waits
    // out the network's grace on the virtual clock).
    static bool localScoringDone() {
        const bool done = serveUntil([] {
            auto op = QNSpeechEngine::sharedInstance().localOperation();
            return op && op->isFinished();
        });
        serveUntil([] { return false; }, std::chrono::milliseconds(50));
        return done;
    }

    // Replies with body after the gate opens.
    void replyWhenOpened(int status, std::string body) {
        server.route("POST", kScoringPath, [this, status, body](const testsupport::HttpTestServer::Request&) {
            gate.wait();
            return testsupport::HttpTestServer::Reply(status, body, "application/json");
        });
    }

    // Session values live in the credential file; a row starts with none.
    static void storeSession(bool sess, bool login) {
        QNCredentialStore::removeAll();
        if (sess) QNCredentialStore::setObject("sess-value", kQNSessionKey);
        if (login) QNCredentialStore::setObject("login-value", kQNLoginKey);
    }

    // The sample recording as the recorder leaves it: test.wav and test.mp3
    // in the model folder's recording folder.
    static std::string placeRecording(const std::string& name = "test") {
        const std::string folder = QNLocalSpeechEngine::modalDic();
        sys::createDirectory(folder);
        const std::string wav = sys::joinPath(folder, name + ".wav");
        sys::removeItem(wav);
        sys::copyItem(sampleRecording(), wav);
        sys::writeFile(sys::joinPath(folder, name + ".mp3"), mp3Bytes());
        return wav;
    }
    static std::string mp3Path(const std::string& name = "test") {
        return sys::joinPath(QNLocalSpeechEngine::modalDic(), name + ".mp3");
    }
    // Stands for the MP3 recording: the server only carries the bytes.
    static std::string mp3Bytes() { return std::string("\xFF\xFB\x90\x64", 4) + std::string(200, '\x5A'); }
};

}  // namespace speechtest
