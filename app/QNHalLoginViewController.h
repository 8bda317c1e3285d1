#pragma once
// The mail-account login screen: a mail address and a password, signed in
// through the account service's password login on one serial login queue,
// its errors turned into short messages. The password field hides what is
// typed from the moment it is made.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/QNRoutes.h"
#include "kit/XViewController.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Error.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

class QNHalLoginViewControllerDelegate {
public:
    virtual ~QNHalLoginViewControllerDelegate() = default;
    virtual void halvernLoginSuccess() {}
};

// A text field whose text sits 8 points in from either side.
class InsetsTextField : public ui::TextField {
public:
    using ui::TextField::TextField;
    ui::Rect textRectForBounds(const ui::Rect& bounds) const;
};

class QNHalLoginViewController : public QNViewController {
public:
    static constexpr const char* kRoute = routes::kHalvernLogin;
    static constexpr const char* kEmptyNameText = "用户名不能为空";
    static constexpr const char* kEmptyPasswordText = "密码不能为空";
    static constexpr const char* kSuccessText = "登录成功";
    static constexpr const char* kFailedText = "登录失败";

    void viewDidLoad() override;

    // The message the learner sees for a login error.
    static std::string messageForError(const sys::Error& error);

    // Begin on the main queue, the operation on the serial login queue, then
    // finish on the main queue; any block may be empty.
    static void addOperation(std::function<void()> operation, std::function<void()> begin,
                             std::function<void()> finish);
    static sys::DispatchQueue& loginQueue();

    void halvernLogin();
    void leaveFromLogin();
    void dismissKeyBoard();

    std::shared_ptr<QNHalLoginViewControllerDelegate> loginDelegate;
    std::shared_ptr<InsetsTextField> accountField, passwordField;
    std::shared_ptr<ui::Button> loginBtn, closeButton;
    std::shared_ptr<ui::View> loginCon;
    std::shared_ptr<ui::Label> titleLabel;
    // The last message shown (for tests and the screenshot).
    std::string lastToast;

private:
    void showToast(const std::string& text, double seconds = 1);
    void fieldDidEndEditing();
    void handleLoginSucessFull();
};
