#pragma once
// The mail-account login screen: a mail address and a password, signed in
// through the account service's password login on one serial login queue,
// its errors turned into short messages. While the address is typed a list
// under the field completes its mail domain; two links open the service's
// registration and password pages; the view moves up out of the keyboard's
// way. The password field hides what is typed from the moment it is made.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/QNRoutes.h"
#include "kit/QNKeyboardDoneBar.h"
#include "kit/XViewController.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Error.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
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
    ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
};

class QNHalLoginViewController : public QNViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    static constexpr const char* kRoute = routes::kHalvernLogin;
    static constexpr const char* kEmptyNameText = "用户名不能为空";
    static constexpr const char* kEmptyPasswordText = "密码不能为空";
    static constexpr const char* kSuccessText = "登录成功";
    static constexpr const char* kFailedText = "登录失败";
    static constexpr const char* kRegisterTitle = "注册新账号";
    static constexpr const char* kFindPasswordText = "忘记密码?";
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr double kTipRowHeight = 30;
    static constexpr double kTipListHeight = 120;

    // The domains the completion offers, in order: the service's own mail
    // domains, then three common ones.
    static const std::vector<std::string>& mailArr();
    // The list's rows for the field's text, or none when the list hides;
    // edit is the field's text afterwards (cleared or cut as the rules say).
    struct Completion {
        std::vector<std::string> rows;
        std::string edit;
    };
    static Completion complete(const std::string& text);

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
    // Each edit of the account field.
    void textFieldDidChange();
    void textFieldDidBeginEditing(ui::TextField& field);
    // A touch on the view outside the controls.
    void touchOnView();
    void registerAccount();
    void findPwd();
    // Hides the tip label (nothing shows it).
    void hideTip();

    // The completion list.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(tipsArr.size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& table, ui::IndexPath ip) override;
    double tableViewHeightForRow(ui::TableView&, ui::IndexPath) override { return kTipRowHeight; }
    void tableViewDidSelectRow(ui::TableView& table, ui::IndexPath ip) override;

    std::shared_ptr<QNHalLoginViewControllerDelegate> loginDelegate;
    std::shared_ptr<InsetsTextField> accountField, passwordField;
    std::shared_ptr<ui::Button> loginBtn, closeButton;
    std::shared_ptr<ui::View> loginCon;
    std::shared_ptr<ui::Label> titleLabel, registerLabel, findPwdLabel;
    // A hidden 20-point square label at the foot of the screen.
    std::shared_ptr<ui::Label> noteTip;
    std::shared_ptr<ui::TableView> mailTableView;
    std::vector<std::string> tipsArr;
    // The keyboard's bar over both fields.
    std::shared_ptr<QNKeyboardDoneBar> keyboardBar;
    // The last message shown (for tests and the screenshot).
    std::string lastToast;

private:
    void showToast(const std::string& text, double seconds = 1);
    void fieldDidEndEditing();
    void handleLoginSucessFull();
    void openServicePage(const std::string& url);
    void endEditing();
    void moveView(double y, bool animated);
};
