#include "app/QNHalLoginViewController.h"

#include <map>

#include "app/QNAuthServer.h"
#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "kit/ViewControllerProgressHUD.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace {
constexpr const char* kLoginTitle = "Halvern通行证登录";
constexpr double kInset = 8;
}  // namespace

ui::Rect InsetsTextField::textRectForBounds(const ui::Rect& b) const {
    return {b.origin.x + kInset, b.origin.y, std::max(0.0, b.size.width - 2 * kInset), b.size.height};
}

sys::DispatchQueue& QNHalLoginViewController::loginQueue() {
    static auto queue = sys::DispatchQueue::createSerial("com.mirelo.sunfall.halvernLogin", sys::QueuePriority::High);
    return *queue;
}

void QNHalLoginViewController::addOperation(std::function<void()> operation, std::function<void()> begin,
                                            std::function<void()> finish) {
    sys::post([operation = std::move(operation), begin = std::move(begin), finish = std::move(finish)] {
        if (begin) begin();
        loginQueue().async([operation, finish] {
            if (operation) operation();
            sys::post([finish] {
                if (finish) finish();
            });
        });
    });
}

std::string QNHalLoginViewController::messageForError(const sys::Error& error) {
    static const std::map<std::string, std::string> messages = {
        {QNAuthServer::kPasswordError, "密码错误"},    {QNAuthServer::kUsernameError, "用户不存在"},
        {QNAuthServer::kAccountLocked, "账户被锁定"},  {QNAuthServer::kMoreTimesError, "登录错误超过6次"},
        {QNAuthServer::kServerError, "服务器错误"},
    };
    auto it = messages.find(error.message);
    return it == messages.end() ? kFailedText : it->second;
}

void QNHalLoginViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto v = view();
    v->setFrame(ui::Screen::bounds());
    const double W = v->bounds().size.width;
    v->setBackgroundColor(colorWithHex(palette::kPageGrey));
    loginCon = std::make_shared<ui::View>(v->bounds());
    loginCon->setBackgroundColor(ui::Color::clear());
    v->addSubview(loginCon);

    std::weak_ptr<QNHalLoginViewController> weak =
        std::static_pointer_cast<QNHalLoginViewController>(shared_from_this());

    closeButton = ui::Button::create();
    closeButton->setFrame({W - 48, 0, 48, 48});
    closeButton->setTitle("×");
    closeButton->setTitleColor(colorWithHex(0x939393));
    closeButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->leaveFromLogin();
    });
    loginCon->addSubview(closeButton);

    titleLabel = std::make_shared<ui::Label>(ui::Rect{0, 80, W, 30});
    titleLabel->setText(kLoginTitle);
    titleLabel->setTextColor(colorWithHex(0x939393));
    titleLabel->setFont(ui::Font::systemFont(20));
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    loginCon->addSubview(titleLabel);

    auto makeField = [&](double top, const std::string& placeholder) {
        auto f = std::make_shared<InsetsTextField>(ui::Rect{8, top, W - 16, 43});
        f->placeholder = placeholder;
        f->setTextColor(colorWithHex(0x5FC20F));
        f->setFont(ui::Font::systemFont(14));
        f->setBackgroundColor(ui::Color::white());
        f->clearButtonMode = 3;
        f->onEndEditing = [weak](ui::TextField&) {
            if (auto self = weak.lock()) self->fieldDidEndEditing();
        };
        loginCon->addSubview(f);
        return f;
    };
    accountField = makeField(135, kLoginTitle);
    passwordField = makeField(135 + 43 + 12, "密码");
    // Secure from the start: a password is never shown, not even before the
    // first end of editing.
    passwordField->secureTextEntry = true;

    loginBtn = ui::Button::create();
    loginBtn->setFrame({8, 135 + 2 * (43 + 12), W - 16, 44});
    loginBtn->setTitle("登录");
    loginBtn->setBackgroundColor(colorWithHex(palette::kBrandGreen));
    loginBtn->setTitleColor(ui::Color::white());
    loginBtn->setEnabled(false);
    loginBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->halvernLogin();
    });
    loginCon->addSubview(loginBtn);
}

void QNHalLoginViewController::fieldDidEndEditing() {
    loginBtn->setEnabled(!(accountField->text().empty() && passwordField->text().empty()));
}

void QNHalLoginViewController::dismissKeyBoard() {
    accountField->resignFirstResponder();
    passwordField->resignFirstResponder();
    auto f = view()->frame();
    f.origin.y = 0;
    view()->setFrame(f);
}

void QNHalLoginViewController::leaveFromLogin() { dismissViewControllerAnimated(false); }

void QNHalLoginViewController::showToast(const std::string& text, double seconds) {
    lastToast = text;
    showHint(*this, text, seconds);
}

void QNHalLoginViewController::halvernLogin() {
    dismissKeyBoard();
    if (accountField->text().empty()) return showToast(kEmptyNameText);
    if (passwordField->text().empty()) return showToast(kEmptyPasswordText);
    const std::string name = accountField->text(), pass = passwordField->text();
    auto self = std::static_pointer_cast<QNHalLoginViewController>(shared_from_this());
    auto error = std::make_shared<std::optional<sys::Error>>();
    addOperation([name, pass, error] { *error = QNAuthServer::sharedInstance().loginWithUserName(name, pass); },
                 [self] { showLoading(*self, true); },
                 [self, error] {
                     ui::ProgressHUD::hideAllHUDsForView(self->view(), false);
                     if (*error) return self->showToast(messageForError(**error));
                     self->showToast(kSuccessText);
                     sys::postAfter(sys::seconds(0.5), [self] { self->handleLoginSucessFull(); });
                 });
}

void QNHalLoginViewController::handleLoginSucessFull() {
    auto delegate = loginDelegate;
    dismissViewControllerAnimated(true, [delegate] {
        if (delegate) delegate->halvernLoginSuccess();
    });
}
