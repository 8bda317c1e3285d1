#pragma once
// The account service against the loopback server: the account host
// "acc.doroz.com" is mapped to 127.0.0.1 and set as the account host.
#include <gtest/gtest.h>

#include <string>

#include "app/QNAuthServer.h"
#include "app/QNAuthServerURL.h"
#include "app/QNCredentialStore.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/app/AppServerFixture.h"

namespace apptest {

inline constexpr const char* kAccountHost = "acc.doroz.com";
inline constexpr const char* kLoginPath = "/login/acc/login";
inline constexpr const char* kRPPath = "/login/acc/rp";
inline constexpr const char* kPollPath = "/login/acc/poll";
inline constexpr const char* kCqPath = "/login/acc/co/cq";

class AuthServerTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        sys::HttpClient::shared().mapHost(kAccountHost, "127.0.0.1");
        sys::UserDefaults::standard().setObject(server.urlWithHost(kAccountHost, "/"),
                                                QNAuthServerURL::kAccountHostKey);
        sys::HttpClient::shared().cookieStore()->clear();
    }
    void TearDown() override {
        sys::HttpClient::shared().cookieStore()->clear();
        AppServerTest::TearDown();
    }

    QNAuthServer& auth() { return QNAuthServer::sharedInstance(); }
    std::string stored(const char* key) { return sys::UserDefaults::standard().stringForKey(key).value_or("<none>"); }
    std::string credential(const char* key) { return QNCredentialStore::stringForKey(key).value_or("<none>"); }

    // A login reply of the service for a user.
    static testsupport::HttpTestServer::Reply loginReply(const nlohmann::json& body,
                                                         testsupport::HttpTestServer::Headers cookies = {}) {
        return {200, body.dump(), "application/json", std::move(cookies)};
    }
};

// The same with a key window of the main screen's size whose root screen
// presents the screen under test (the screens size themselves to the main
// screen).
class AuthScreenTest : public AuthServerTest {
protected:
    void SetUp() override {
        AuthServerTest::SetUp();
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>(ui::Screen::bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

}  // namespace apptest
