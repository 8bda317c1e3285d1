/*
 * Builds the mail login form and runs its sign-in. Edits of the account field go through complete,
 * whose rows become tipsArr, the data behind the suggestion list. Tapping the login button checks
 * both fields, then addOperation carries the blocking login call to a serial queue and brings the
 * result back to the main queue, where a message is shown and, on success, the screen closes and
 * the delegate is told. Callbacks stored in the views hold the controller weakly, while a running
 * login holds it strongly until it has finished.
 */
#include "app/QNHalLoginViewController.h"

#include <cmath>
#include <map>

#include "app/AppHooks.h"
#include "app/MailDomains.h"
#include "app/QNAuthServer.h"
#include "app/QNAuthServerURL.h"
#include "kit/ColorHelper.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/ViewControllerProgressHUD.h"
#include "platform/sys/Device.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Image.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace {
constexpr const char* kLoginTitle = "Halvern通行证登录";
constexpr double kInset = 8;
}  // namespace

ui::Rect InsetsTextField::textRectForBounds(const ui::Rect& b) const {
    // A field 304 points wide gives its text 288, starting 8 in. The max keeps the width from
    // going negative in a field narrower than 16.
    return {b.origin.x + kInset, b.origin.y, std::max(0.0, b.size.width - 2 * kInset), b.size.height};
}

sys::DispatchQueue& QNHalLoginViewController::loginQueue() {
    // One queue serves each instance of the screen, so logins run one after another. The reference
    // to a heap object is never destroyed, so a block still running at exit does not meet a dead
    // queue.
    static auto& queue =
        *new auto(sys::DispatchQueue::createSerial("com.mirelo.sunfall.halvernLogin", sys::QueuePriority::High));
    return *queue;
}

void QNHalLoginViewController::addOperation(std::function<void()> operation, std::function<void()> begin,
                                            std::function<void()> finish) {
    // Each stage queues the next, so finish cannot start before the operation has returned. That
    // order also lets the operation hand its result to finish through shared data without a lock.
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
    static const auto& messages = *new std::map<std::string, std::string>{
        {QNAuthServer::kPasswordError, "密码错误"},    {QNAuthServer::kUsernameError, "用户不存在"},
        {QNAuthServer::kAccountLocked, "账户被锁定"},  {QNAuthServer::kMoreTimesError, "登录错误超过6次"},
        {QNAuthServer::kServerError, "服务器错误"},
    };
    // The lookup goes by the error's message text, not its code, so a new login error needs an
    // entry here under exactly the string the account service sets. Until then the learner sees
    // the general failure text.
    auto it = messages.find(error.message);
    return it == messages.end() ? kFailedText : it->second;
}

const std::vector<std::string>& QNHalLoginViewController::mailArr() {
    using namespace maildomains;
    static const auto& domains = *new std::vector<std::string>{
        kHalvern, kHalvernNet, kHalvernCn, "halvern.com.cn", "halvern.net.cn", "halvern.org", "halvern.org.cn",
        "halvern.cc", kOtherCom, kOtherNet, "example.org",
    };
    return domains;
}

QNHalLoginViewController::Completion QNHalLoginViewController::complete(const std::string& text) {
    const size_t at = text.find('@');
    if (text.empty()) return {{}, text};
    if (at == 0) return {{}, ""};
    if (at == std::string::npos) {
        Completion c{{}, text};
        for (const auto& d : mailArr()) c.rows.push_back(text + "@" + d);
        return c;
    }
    // Here at is the first "@". If it is also the last character, as in "ann@", the name is
    // complete and the whole domain list fits. Otherwise an earlier "@" exists, and "ann@b@" is
    // cut back to "ann@b".
    if (text.back() == '@') {
        // A second "@" typed right after the first is taken back.
        if (at != text.size() - 1) return {{}, text.substr(0, text.size() - 1)};
        Completion c{{}, text};
        for (const auto& d : mailArr()) c.rows.push_back(text + d);
        return c;
    }
    const std::string name = text.substr(0, at);
    const size_t next = text.find('@', at + 1);
    // The typed part ends at a second "@" if there is one: "ann@exa@x" gives "exa". A second "@"
    // at the very end never gets this far, as the branch above has cut it.
    const std::string typed = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    Completion c{{}, text};
    // The prefix test is case-sensitive, and a domain typed in full still matches itself, so its
    // row stays in the list.
    for (const auto& d : mailArr())
        if (d.rfind(typed, 0) == 0) c.rows.push_back(name + "@" + d);
    return c;
}

void QNHalLoginViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto v = view();
    v->setFrame(ui::Screen::bounds());
    const double W = v->bounds().size.width, H = v->bounds().size.height;
    v->setBackgroundColor(colorWithHex(palette::kPageGrey));
    loginCon = std::make_shared<ui::View>(v->bounds());
    loginCon->setBackgroundColor(ui::Color::clear());
    v->addSubview(loginCon);

    // The callbacks below are stored in views that this controller owns; a strong pointer in them
    // would form a cycle and keep the screen alive for good. shared_from_this needs the controller
    // to be held by a shared_ptr before its view loads.
    std::weak_ptr<QNHalLoginViewController> weak =
        std::static_pointer_cast<QNHalLoginViewController>(shared_from_this());
    // Taps count once, when the finger lifts.
    auto touch = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (g.state() != ui::GestureState::Ended) return;
        if (auto self = weak.lock()) self->touchOnView();
    });
    // Lets a touch still reach the buttons, fields and list inside loginCon, although the
    // recognizer sits on their parent.
    touch->cancelsTouchesInView = false;
    loginCon->addGestureRecognizer(touch);

    closeButton = ui::Button::create();
    closeButton->setFrame({W - 48, 0, 48, 48});
    closeButton->setImage(ui::Image::imageNamed("pron_close"));
    closeButton->setImage(ui::Image::imageNamed("pron_close_pressed"), ui::StateHighlighted);
    closeButton->layer().cornerRadius = 10;
    closeButton->setClipsToBounds(true);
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

    // Must exist before makeField runs, because that lambda gives the same bar to both fields.
    keyboardBar = QNKeyboardDoneBar::create([weak] {
        if (auto self = weak.lock()) self->dismissKeyBoard();
    });

    auto makeField = [&](double top, const std::string& placeholder, const ui::Color& textColor) {
        auto f = std::make_shared<InsetsTextField>(ui::Rect{8, top, W - 16, 43});
        f->placeholder = placeholder;
        f->setTextColor(textColor);
        f->setFont(ui::Font::systemFont(14));
        f->setBackgroundColor(ui::Color::white());
        f->layer().borderWidth = 1;
        f->layer().borderColor = ui::Color::white();
        f->layer().cornerRadius = 4;
        f->clearButtonMode = ui::TextFieldViewMode::Always;
        // From system 7 on the caret takes the field's tint: black here.
        if (sys::Device::current().systemVersionNumber() >= 7) f->tintColor = ui::Color::black();
        f->inputAccessoryView = keyboardBar;
        f->onBeginEditing = [weak](ui::TextField& field) {
            if (auto self = weak.lock()) self->textFieldDidBeginEditing(field);
        };
        f->onEndEditing = [weak](ui::TextField&) {
            if (auto self = weak.lock()) self->fieldDidEndEditing();
        };
        loginCon->addSubview(f);
        return f;
    };
    accountField = makeField(135, kLoginTitle, colorWithHex(0x5FC20F));
    accountField->addTarget(ui::EditingChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->textFieldDidChange();
    });
    passwordField = makeField(193, "密码", ui::Color::black());
    // Secure from the start: a password is never shown, not even before the
    // first end of editing.
    passwordField->secureTextEntry = true;

    noteTip = std::make_shared<ui::Label>(ui::Rect{0, H - 80, 20, 20});
    noteTip->setHidden(true);
    loginCon->addSubview(noteTip);

    loginBtn = ui::Button::create();
    loginBtn->setFrame({(W - 145) / 2, 290, 145, 48});
    loginBtn->setTitle("登录");
    loginBtn->titleLabel()->setFont(ui::Font::systemFont(18));
    loginBtn->setTitleColor(ui::Color::white());
    for (auto [name, state] : {std::pair{"login_btn_activated", ui::StateNormal},
                               std::pair{"login_btn_disabled", ui::StateDisabled},
                               std::pair{"login_btn_pressed", ui::StateHighlighted}})
        loginBtn->setBackgroundImage(stretchableImageByCenter(*ui::Image::imageNamed(name)), state);
    // Both fields start empty; fieldDidEndEditing enables the button later.
    loginBtn->setEnabled(false);
    loginBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->halvernLogin();
    });
    loginCon->addSubview(loginBtn);

    auto makeLink = [&](const ui::Rect& frame, const char* text, int colour, ui::TextAlignment alignment,
                        void (QNHalLoginViewController::*action)()) {
        auto link = std::make_shared<ui::Label>(frame);
        link->setText(text);
        link->setTextColor(colorWithHex(colour));
        link->setFont(ui::Font::systemFont(14));
        link->setTextAlignment(alignment);
        link->setUserInteractionEnabled(true);
        // Both links share this code through the member pointer. It is captured by value, since
        // makeLink's parameters are gone by the time of a tap.
        link->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak, action](ui::GestureRecognizer& g) {
            if (g.state() != ui::GestureState::Ended) return;
            if (auto self = weak.lock()) ((*self).*action)();
        }));
        loginCon->addSubview(link);
        return link;
    };
    registerLabel = makeLink({(W - 70) / 2, H - 80, 70, 20}, kRegisterTitle, 0x6B6B6B, ui::TextAlignment::Center,
                             &QNHalLoginViewController::registerAccount);
    findPwdLabel = makeLink({8, 240, 70, 20}, kFindPasswordText, 0x5FC20F, ui::TextAlignment::Left,
                            &QNHalLoginViewController::findPwd);

    const ui::Rect a = accountField->frame();
    // The account field spans 135 to 178, so the list runs from 180 to 300, over the password
    // field at 193 and the top of the login button at 290. It is therefore added last, to lie
    // above them, and starts hidden.
    mailTableView = std::make_shared<ui::TableView>(ui::Rect{a.minX(), a.maxY() + 2, a.width(), kTipListHeight});
    mailTableView->layer().cornerRadius = 5;
    mailTableView->setBackgroundColor(ui::Color::rgba(0.5, 0.5, 0.5));
    mailTableView->setHidden(true);
    auto self = std::static_pointer_cast<QNHalLoginViewController>(shared_from_this());
    mailTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    mailTableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    loginCon->addSubview(mailTableView);
}

void QNHalLoginViewController::textFieldDidChange() {
    // Hiding first means that the early return below, taken when there is nothing to offer, leaves
    // no outdated list on screen.
    mailTableView->setHidden(true);
    const std::string text = accountField->text();
    auto completion = complete(text);
    // Written back just when complete changed the text, so ordinary typing does not reset the
    // field's content.
    if (completion.edit != text) accountField->setText(completion.edit);
    if (completion.rows.empty()) return;
    // Up to three rows the list fits them, and keeps that height after.
    if (text.find('@') != std::string::npos && text.back() != '@' && completion.rows.size() <= 3) {
        auto f = mailTableView->frame();
        // Two rows make 60 points. The height set at creation, 120, shows four rows at once and
        // the rest by scrolling.
        f.size.height = kTipRowHeight * double(completion.rows.size());
        mailTableView->setFrame(f);
    }
    // The table reads its row count and texts from tipsArr, so the new rows must be in place
    // before reloadData.
    tipsArr = std::move(completion.rows);
    mailTableView->setHidden(false);
    mailTableView->reloadData();
}

std::shared_ptr<ui::TableViewCell> QNHalLoginViewController::tableViewCellForRow(ui::TableView& table,
                                                                                 ui::IndexPath ip) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) cell = ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    // A reused cell still carries its former row's text, so text and font are set on each call. at
    // throws for a row outside tipsArr, which holds as long as the array changes together with a
    // reload.
    cell->textLabel()->setText(tipsArr.at(size_t(ip.row)));
    cell->textLabel()->setFont(ui::Font::systemFont(14));
    return cell;
}

void QNHalLoginViewController::tableViewDidSelectRow(ui::TableView&, ui::IndexPath ip) {
    // The row holds the full address, name included, so it replaces the field's text instead of
    // being appended. Focus then goes straight to the password.
    accountField->setText(tipsArr.at(size_t(ip.row)));
    mailTableView->setHidden(true);
    passwordField->becomeFirstResponder();
}

// Sets the view's top to y rather than shifting it by y, so repeated calls do not add up: a
// negative value lifts the view and 0 puts it back.
void QNHalLoginViewController::moveView(double y, bool animated) {
    auto apply = [this, y] {
        auto f = view()->frame();
        f.origin.y = y;
        view()->setFrame(f);
    };
    if (animated) ui::View::animate(0.3, apply);
    else apply();
}

void QNHalLoginViewController::textFieldDidBeginEditing(ui::TextField& field) {
    // Lift the view so that the field and the completion list under it stay
    // above the keyboard.
    const double e = std::floor(field.frame().minY() + 44 + kTipListHeight - (view()->frame().height() - 246));
    if (e >= 1) moveView(-e, true);
}

void QNHalLoginViewController::endEditing() {
    // Either field may have the focus, so both are asked to give it up.
    accountField->resignFirstResponder();
    passwordField->resignFirstResponder();
}

void QNHalLoginViewController::touchOnView() {
    endEditing();
    moveView(0, true);
}

void QNHalLoginViewController::openServicePage(const std::string& url) {
    endEditing();
    // A link (type 0): the navigator shows the page on the operation page.
    if (auto open = appHooks().openURLAction) open({{"type", 0}, {"url", url}, {"title", kRegisterTitle}});
}

void QNHalLoginViewController::registerAccount() { openServicePage(QNAuthServerURL::registerPage()); }
void QNHalLoginViewController::findPwd() { openServicePage(QNAuthServerURL::retakePasswordPage()); }

void QNHalLoginViewController::fieldDidEndEditing() {
    // Text in one field is enough to enable the button; halvernLogin then names the field that is
    // still empty. This is worked out when editing ends, not on each key.
    loginBtn->setEnabled(!(accountField->text().empty() && passwordField->text().empty()));
    mailTableView->setHidden(true);
}

void QNHalLoginViewController::dismissKeyBoard() {
    // Unlike touchOnView this resets the position without animation, so halvernLogin has the view
    // back in place before it shows a message or the loading sign.
    endEditing();
    moveView(0, false);
}

void QNHalLoginViewController::hideTip() { noteTip->setHidden(true); }

// Closes the screen without telling the delegate, which hears of successful logins alone.
void QNHalLoginViewController::leaveFromLogin() { dismissViewControllerAnimated(false); }

void QNHalLoginViewController::showToast(const std::string& text, double seconds) {
    lastToast = text;
    showHint(*this, text, seconds);
}

void QNHalLoginViewController::halvernLogin() {
    dismissKeyBoard();
    if (accountField->text().empty()) return showToast(kEmptyNameText);
    if (passwordField->text().empty()) return showToast(kEmptyPasswordText);
    // The texts are copied here on the main queue, because the operation runs on the login queue
    // and must not read the fields.
    const std::string name = accountField->text(), pass = passwordField->text();
    auto self = std::static_pointer_cast<QNHalLoginViewController>(shared_from_this());
    // Shared between the two blocks: the operation writes it on the login queue and finish reads
    // it afterwards on the main queue. An empty optional means success.
    auto error = std::make_shared<std::optional<sys::Error>>();
    addOperation([name, pass, error] { *error = QNAuthServer::sharedInstance().loginWithUserName(name, pass); },
                 [self] { showLoading(*self, true); },
                 [self, error] {
                     // The loading sign goes away on both outcomes, before the result is looked
                     // at.
                     ui::ProgressHUD::hideAllHUDsForView(self->view(), false);
                     if (*error) return self->showToast(messageForError(**error));
                     self->showToast(kSuccessText);
                     // The half second lets the success message be seen before the screen goes.
                     // The captured self keeps the controller alive for that time.
                     sys::postAfter(sys::seconds(0.5), [self] { self->handleLoginSucessFull(); });
                 });
}

void QNHalLoginViewController::handleLoginSucessFull() {
    modalTransitionStyle = ui::ModalTransitionCrossDissolve;
    // The completion holds its own copy of the delegate pointer and not the controller, so the
    // delegate can still be told if the controller is released by then. It is told after the
    // dismissal, so it can show another screen.
    auto delegate = loginDelegate;
    dismissViewControllerAnimated(true, [delegate] {
        if (delegate) delegate->halvernLoginSuccess();
    });
}
