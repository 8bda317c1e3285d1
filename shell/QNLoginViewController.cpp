/*
 * Runs three ways of signing in that meet in the same closing steps. The chat and social logins
 * try the installed app through its kit and fall back to a presented login screen, while the mail
 * login opens a screen of its own. A token from a kit goes on to the auth server, and the other
 * two report back to this screen as their delegate. The closing steps read the account from
 * storage, so it must be stored before they run. viewDidLoad has to come first, because it
 * registers the auth delegate and creates the buttons.
 */
#include "shell/QNLoginViewController.h"

#include "app/QNCredentialStore.h"
#include "app/QNHeadImage.h"
#include "app/SunFallServerAPI.h"
#include "app/QNAppSettings.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"

namespace {

constexpr const char* kHintText = "This is not an English learning app.\nThis is a new world.";
constexpr const char* kServerPath = "sns";
constexpr const char* kServerMethod = "login";
// Height and gap together set the step from one login button to the next: 56 + 40 = 96.
constexpr double kLoginButtonWidth = 192, kLoginButtonHeight = 56, kLoginButtonGap = 40;

// An account value, from the credential file or the defaults as it is kept.
std::string storedValue(const char* key) {
    // A key lives in one of two stores, and the credential store decides which. An absent value
    // becomes an empty string, so callers need no null case.
    if (QNCredentialStore::isCredentialKey(key)) return QNCredentialStore::stringForKey(key).value_or("");
    return sys::UserDefaults::standard().stringForKey(key).value_or("");
}

}  // namespace

std::shared_ptr<ChatAppLoginKit> QNLoginViewController::tencentOAuth() {
    // The kit sits behind a heap pointer that is not freed, so it lasts until the process ends.
    // The app id is read on the first call only, and a later change of settings does not reach the
    // kit.
    static auto& kit = *new auto(std::make_shared<ChatAppLoginKit>(QNAppSettings::qqAppId()));
    return kit;
}

std::shared_ptr<SocialNetworkLoginKit> QNLoginViewController::getWeiboInstance() {
    static auto& kit = *new auto(std::make_shared<SocialNetworkLoginKit>(
        QNAppSettings::weiboAppKey(), QNAppSettings::weiboAppSecret(), QNAppSettings::weiboRedirectURL()));
    return kit;
}

std::shared_ptr<QNLoginViewController> QNLoginViewController::self() {
    // shared_from_this needs a shared_ptr that already owns the screen, so this must not be called
    // from a constructor.
    return std::static_pointer_cast<QNLoginViewController>(shared_from_this());
}

// Builds one login button, adds it to the view and returns it for the caller to attach an action.
// It is centred across: a view 320 wide gives a left edge of (320 - 192) / 2 = 64.
std::shared_ptr<ui::Button> QNLoginViewController::createCommonLoginButton(double top, const char* normal,
                                                                           const char* pressed, const char* title) {
    auto b = ui::Button::create();
    const double W = view()->bounds().size.width;
    b->setFrame({(W - kLoginButtonWidth) / 2, top, kLoginButtonWidth, kLoginButtonHeight});
    b->setBackgroundImage(stretchedImageNamed("btn_green"));
    b->setBackgroundImage(stretchedImageNamed("btn_gray_56"),
                          ui::StateDisabled);
    b->setImage(ui::Image::imageNamed(normal));
    b->setImage(ui::Image::imageNamed(pressed), ui::StateHighlighted);
    b->setTitle(title);
    b->setTitle(title, ui::StateHighlighted);
    b->setTitleColor(ui::Color::white());
    b->titleLabel()->setFont(ui::Font::systemFont(14));
    // Equal and opposite insets move the icon 12 to the left without changing its size.
    b->imageEdgeInsets = {0, -12, 0, 12};
    view()->addSubview(b);
    return b;
}

void QNLoginViewController::viewDidLoad() {
    setTitle(kTitle);
    QNViewController::viewDidLoad();
    // The auth server is shared, so its delegate is the login screen that loaded last.
    QNAuthServer::sharedInstance().delegate = std::static_pointer_cast<QNAuthServerDelegate>(self());
    auto v = view();
    v->setBackgroundColor(XColorWithGray(230));
    const double W = v->bounds().size.width, H = v->bounds().size.height;
    // On a screen less than 500 high, such as 480, the first button starts 32 below the bar
    // instead of 64, and the check box sits 96 above the bottom edge instead of 112.
    const bool small = ui::Screen::bounds().size.height < 500;
    // The screen owns its buttons, so a strong pointer in their actions would form a cycle and
    // keep the screen alive. Locking the weak pointer also holds the screen for as long as the
    // action runs.
    std::weak_ptr<QNLoginViewController> weak = self();
    auto on = [weak](void (QNLoginViewController::*action)()) {
        return [weak, action](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*action)();
        };
    };

    // Each button is placed from the bottom of the one before, so the order of creation matters.
    // With a bar height of 64 on a small screen the tops are 96, 192 and 288.
    qqButton = createCommonLoginButton(qnNavigationBarHeight() + (small ? 32 : 64), "QQ_normal", "qq_press", kChatTitle);
    qqButton->addTarget(ui::TouchUpInside, on(&QNLoginViewController::qqLogin));
    sinaButton = createCommonLoginButton(bottom(*qqButton) + kLoginButtonGap, "Sina_normal", "sina_press", kSocialTitle);
    sinaButton->addTarget(ui::TouchUpInside, on(&QNLoginViewController::sinaLogin));
    halButton = createCommonLoginButton(bottom(*sinaButton) + kLoginButtonGap, "Halvern_normal", "Halvern_press",
                                        kHalvernTitle);
    halButton->addTarget(ui::TouchUpInside, on(&QNLoginViewController::halLogin));

    checkButton = ui::Button::create();
    checkButton->setTitle(kTermsTitle);
    checkButton->setTitle(kTermsTitle, ui::StateSelected);
    checkButton->titleLabel()->setFont(ui::Font::systemFont(12));
    checkButton->setTitleColor(XColorWithGray(91));
    checkButton->setTitleColor(XColorWithGray(91), ui::StateSelected);
    checkButton->setImage(ui::Image::imageNamed("unselect_small"));
    checkButton->setImage(ui::Image::imageNamed("selected_small"), ui::StateSelected);
    checkButton->imageEdgeInsets = {0, -8, 0, 8};
    checkButton->sizeToFit();
    setTop(*checkButton, H - (small ? 96 : 112));
    // The box starts ticked to match the login buttons, which nothing has disabled yet.
    // checkButtonAction keeps the two in step from here on.
    checkButton->setSelected(true);
    checkButton->addTarget(ui::TouchUpInside, on(&QNLoginViewController::checkButtonAction));
    v->addSubview(checkButton);

    rulesButton = ui::Button::create();
    rulesButton->setTitle(kTermsLinkTitle);
    rulesButton->setTitleColor(XColorWithHex(palette::kBrandGreen));
    rulesButton->titleLabel()->setFont(ui::Font::systemFont(12));
    rulesButton->sizeToFit();
    // Centres the box and the link as a pair, so both must be sized first. With W 320, a link 100
    // wide and a box 110 wide, the box starts at 51 and the link at 169, which ends at 269 and
    // leaves 51 on the right.
    setLeft(*checkButton, (W - width(*rulesButton) - width(*checkButton) - 8) / 2);
    // The height is set before the vertical centring below, which depends on it.
    setHeight(*rulesButton, 40);
    setLeft(*rulesButton, right(*checkButton) + 8);
    setCenterY(*rulesButton, centerY(*checkButton));
    rulesButton->addTarget(ui::TouchUpInside, on(&QNLoginViewController::rulesButtonAction));
    v->addSubview(rulesButton);

    hintLabel = std::make_shared<ui::Label>();
    hintLabel->setBackgroundColor(ui::Color::clear());
    hintLabel->setFont(ui::Font::systemFont(10));
    hintLabel->setNumberOfLines(2);
    hintLabel->setTextColor(XColorWithHex(palette::kHintText));
    hintLabel->setTextAlignment(ui::TextAlignment::Center);
    hintLabel->setText(kHintText);
    x_sizeToFit(*hintLabel);
    setCenterX(*hintLabel, W / 2);
    setBottom(*hintLabel, H - 40);
    v->addSubview(hintLabel);

    mascot = std::make_shared<ui::ImageView>(ui::Image::imageNamed("lorix_login"));
    setBottom(*mascot, H);
    setRight(*mascot, W - 16);
    v->addSubview(mascot);
}

void QNLoginViewController::checkButtonAction() {
    // The tick is flipped first, and the login buttons then follow its new value, so none can be
    // pressed while the terms are unticked.
    checkButton->setSelected(!checkButton->selected());
    for (const auto& b : {qqButton, sinaButton, halButton}) b->setEnabled(checkButton->selected());
}

void QNLoginViewController::rulesButtonAction() { openURL(routes::kRules); }

void QNLoginViewController::presentThirdLogin(const std::string& type) {
    // The member keeps the presented screen, and a later call replaces it. The type tells that
    // screen which service to use, "qq" or "sina" from the callers here.
    thirdLoginVC = std::make_shared<QNThirdLoginViewController>(type);
    thirdLoginVC->delegate = std::static_pointer_cast<QNThirdLoginViewControllerDelegate>(self());
    auto nav = ui::NavigationController::createWithRoot(thirdLoginVC);
    nav->navigationBar()->backgroundImage = ui::Image::imageNamed("background_navigation.png");
    presentViewController(nav, true);
}

void QNLoginViewController::qqLogin() {
    QNLogManager::log("LoginQQ");
    auto kit = tencentOAuth();
    // The kit is shared by the whole process, so this screen takes over as its delegate before
    // authorising. Otherwise the answer could go elsewhere.
    kit->sessionDelegate = std::static_pointer_cast<ChatAppLoginKitDelegate>(self());
    if (kit->isAppInstalled() && kit->isAppApiSupported())
        kit->authorize({"all"}, false);
    else
        presentThirdLogin("qq");
}

void QNLoginViewController::chatLoginDidLogin(ChatAppLoginKit& kit) {
    QNLogManager::log("LoginInQQ");
    // A kit login is only half way: its token still has to be accepted by the auth server, and the
    // closing steps wait for qnAuthServerLoginSuccessed.
    QNAuthServer::sharedInstance().loginInAuthServerWithToken(kit.accessToken(), kit.openId(), view());
}

void QNLoginViewController::sinaLogin() {
    QNLogManager::log("LoginWeibo");
    auto kit = getWeiboInstance();
    kit->delegate = std::static_pointer_cast<SocialNetworkLoginKitDelegate>(self());
    // A false result means the app login did not start, and the presented login screen takes its
    // place.
    if (!kit->logInUsingApp()) presentThirdLogin("sina");
}

void QNLoginViewController::socialLoginDidLogin(SocialNetworkLoginKit& kit) {
    QNLogManager::log("LoginInWeibo");
    // This service passes no open id, hence the nullopt where the chat login passes one.
    QNAuthServer::sharedInstance().loginInAuthServerWithToken(kit.accessToken(), std::nullopt, view());
}

void QNLoginViewController::halLogin() {
    QNLogManager::log("LoginHalvern");
    // The cast gives null when the route opens nothing or another kind of screen, and then no
    // delegate is set.
    auto screen = std::dynamic_pointer_cast<QNHalLoginViewController>(openURL(QNHalLoginViewController::kRoute));
    if (screen) screen->loginDelegate = std::static_pointer_cast<QNHalLoginViewControllerDelegate>(self());
}

void QNLoginViewController::qnAuthServerLoginSuccessed() {
    QNHeadImage::saveHeaderImg();
    loginToSunFallServer();
    goToCourse();
}

void QNLoginViewController::loginSuccess(const std::shared_ptr<void>&) {
    // On a false result the closing steps are all skipped: no record is sent and the user stays on
    // the login screen.
    if (!QNAuthServer::sharedInstance().requestUserInfoAndCookie()) return;
    QNHeadImage::saveHeaderImg();
    loginToSunFallServer();
    goToCourse();
}

void QNLoginViewController::halvernLoginSuccess() {
    QNLogManager::log("LoginInHalvern");
    loginToSunFallServer();
    goToCourse();
}

nlohmann::json QNLoginViewController::loginRecord() {
    // Each value is unescaped on its own before the record is written: the
    // server reads plain values, and an escaped quote in one value never
    // turns into the record's own syntax.
    auto plain = [](const char* key) {
        const std::string v = storedValue(key);
        // A value that cannot be decoded is used as stored. A stored a%22b becomes a"b here, and
        // dump() later writes its quote escaped, so it stays inside its own field.
        return sys::percentDecode(v).value_or(v);
    };
    std::string type = plain(QNAuthServer::kFromKey);
    // Only "qq" is renamed for the server; other types go out as stored.
    if (type == "qq") type = "cqq-third";
    return {{"userid", plain(QNAuthServer::kUserIdKey)},
            {"LEXO_SESS", plain(QNAuthServer::kSessionKey)},
            {"imageurl_big", plain(QNAuthServer::kImageURLBigKey)},
            {"username", plain(QNAuthServer::kUserNameKey)},
            {"type", type},
            {"LEXO-PC", plain(QNAuthServer::kCredentialKey)},
            {"LEXO_LOGIN", plain(QNAuthServer::kLoginKey)}};
}

void QNLoginViewController::loginToSunFallServer() {
    // The reply is ignored, so a failed call neither stops nor delays the move to the loading
    // screen.
    SunFallServerAPI::loginToSunFallServer(kServerPath, kServerMethod, loginRecord().dump(),
                                           [](bool, const QNServerReply&) {});
}

void QNLoginViewController::goToCourse() {
    // This is a new manager, not the shared instance. The table is created before the user data is
    // added, and the loading screen opens last because its viewDidLoad queues more set-up in the
    // background.
    dataManager = std::make_shared<JWDataManager>();
    dataManager->createTable();
    dataManager->addUserData();
    openWithQueryAnimated(routes::kLoading, nullptr, false);
}
