#pragma once
// A temporary app home on virtual time with a loopback server that answers
// for the maker's host name "sunfall.mirelo.com" (mapped to 127.0.0.1), set
// as the app server in the settings.
#include <gtest/gtest.h>

#include <string>

#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace apptest {

// Asks the server to close each connection after its reply, so that stopping
// the server does not wait for the shared client's idle connections.
inline void closeConnections() {
    sys::HttpClient::shared().addInterceptor([](sys::HttpRequest& r) { r.headers.set("Connection", "close"); });
}

inline constexpr const char* kMakerHost = "sunfall.mirelo.com";

class AppServerTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        server.start();
        closeConnections();
        sys::HttpClient::shared().mapHost(kMakerHost, "127.0.0.1");
        sys::UserDefaults::standard().setObject(server.urlWithHost(kMakerHost, "/"), QNServerConfig::kProductWebHostKey);
    }
    void TearDown() override { server.stop(); }

    void signIn(const std::string& sess = "s1", const std::string& login = "l1") {
        auto& d = sys::UserDefaults::standard();
        d.setObject(sess, kQNSessionKey);
        d.setObject(login, kQNLoginKey);
        d.setObject("u1", kQNUserIDKey);
    }

    // Pumps the main loop until done() or a bound.
    template <class F>
    bool waitFor(F done) {
        return testsupport::pumpUntil([&] { return done(); }, std::chrono::seconds(20));
    }

    testsupport::HttpTestServer server;
};

}  // namespace apptest
