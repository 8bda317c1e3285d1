/*
 * Lets the user choose a photo from the camera or the library and answers the page with an address
 * for it. The choice sheet leads to the system picker, whose delegate calls come back here, and
 * the answer is given once the picker has been dismissed. Camera photos are written as PNG files,
 * while library photos stay in memory in a table of generated addresses, from which the scheme
 * handler serves them to web views.
 */
#include "SocialContact/bridge/QNKImagePicker.h"

#include <cstdio>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "kit/StringUUID.h"

// Each entry holds its image strongly, so an address goes on working after the picker is gone,
// until resetForTesting() empties the table.
std::map<std::string, std::shared_ptr<ui::Image>>& QNKAssetImageProtocol::handedOut() {
    static auto& images = *new std::map<std::string, std::shared_ptr<ui::Image>>();
    return images;
}

void QNKAssetImageProtocol::registerClass() {
    // The handler passes no error object, so an unknown address simply comes back as an empty
    // result.
    ui::WebView::registerSchemeHandler(kScheme, [](const sys::Url& url) { return startLoading(url); });
}

bool QNKAssetImageProtocol::canInitWithRequest(const sys::Url& url) { return url.hasScheme(kScheme); }

std::optional<QNKAssetImageProtocol::Loaded> QNKAssetImageProtocol::startLoading(const sys::Url& url,
                                                                                  sys::Error* error) {
    // The whole address must match, query included; the same path with another id is not found. An
    // address registered with a null image is answered as unknown too.
    auto it = handedOut().find(url.string());
    if (it == handedOut().end() || !it->second) {
        if (error) *error = sys::Error{"localhost", 404, "not a photo handed out by the picker"};
        return std::nullopt;
    }
    return Loaded{"image/png", it->second->pngData()};
}

std::string QNKAssetImageProtocol::registerImage(const std::shared_ptr<ui::Image>& image) {
    // A fresh UUID makes each address unique, so the same photo chosen twice gets two. The text
    // must read the same after sys::Url has parsed it, because startLoading() looks it up by
    // url.string().
    const std::string url = std::string(kScheme) + "://asset/asset.PNG?id=" + stringWithUUID() + "&ext=PNG";
    handedOut()[url] = image;
    return url;
}

void QNKAssetImageProtocol::resetForTesting() { handedOut().clear(); }

std::shared_ptr<QNKImagePicker> QNKImagePicker::sharedInstance() {
    // The picker must live in a shared_ptr, since weak_from_this() is used for the sheet, the
    // delegate and the dismissals.
    static auto& picker = *new auto(std::make_shared<QNKImagePicker>());
    return picker;
}

void QNKImagePicker::choseImage(const std::shared_ptr<ui::ViewController>& viewController, std::weak_ptr<QNK> bridge,
                                Response response) {
    callBack_ = std::move(response);
    jsBridge_ = std::move(bridge);
    viewController_ = viewController;
    auto sheet = std::make_shared<ui::AlertView>("图片来源", "", "取消", std::vector<std::string>{"拍照", "相册"},
                                                 ui::AlertView::Kind::ActionSheet);
    std::weak_ptr<QNKImagePicker> weak = weak_from_this();
    sheet->onClick = [weak](ui::AlertView& alert, int index) {
        auto self = weak.lock();
        if (!self) return;
        // Buttons read 拍照 (0), 相册 (1), 取消 (2), whatever the sheet's order.
        const std::string& title = alert.buttons.at(static_cast<size_t>(index));
        self->clickedButtonAtIndex(title == "拍照" ? 0 : title == "相册" ? 1 : 2);
    };
    sheet->show();
}

// Gives one answer per request: the callback is taken out before it is called, so a new request
// made from inside it keeps its own callback.
void QNKImagePicker::answer(const nlohmann::json& value) {
    if (!callBack_) return;
    auto callback = std::move(callBack_);
    callBack_ = nullptr;
    callback(value);
}

// Takes 0 for the camera, 1 for the library and 2 for cancel. Cancelling the sheet and losing the
// host view controller both answer 1001.
void QNKImagePicker::clickedButtonAtIndex(int index) {
    if (index == 2) {
        jsBridge_.reset();
        return answer({{"code", 1001}});
    }
    auto host = viewController_.lock();
    if (!host) return answer({{"code", 1001}});
    auto picker = std::make_shared<ui::ImagePickerController>();
    // Kept in a member because the delegate call, which comes later, must know the source to
    // decide how the photo is handed out.
    source_ = index == 1 ? ui::ImagePickerSourceType::PhotoLibrary : ui::ImagePickerSourceType::Camera;
    picker->sourceType = source_;
    picker->delegate = weak_from_this();
    host->presentViewController(picker, true);
}

void QNKImagePicker::imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                                        const ui::ImagePickerInfo& info) {
    // Stays empty when there is no image or the camera file could not be written, and is then
    // answered as 1002.
    std::string url;
    if (info.originalImage && source_ != ui::ImagePickerSourceType::Camera) {
        url = QNKAssetImageProtocol::registerImage(info.originalImage);
    } else if (info.originalImage) {
        const std::string folder = sys::temporaryDirectory() + "/" + kImagesFolder;
        sys::createDirectory(folder, true);
        char name[64];
        // Named by the time in seconds to two decimals, such as "1700000000.12.png".
        std::snprintf(name, sizeof name, "%.2f.png",
                      std::chrono::duration<double>(sys::Clock::now().time_since_epoch()).count());
        const auto png = info.originalImage->pngData();
        const std::string path = folder + "/" + name;
        if (sys::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())))
            url = sys::Url::fromFilePath(path).string();
    }
    std::weak_ptr<QNKImagePicker> weak = weak_from_this();
    // The answer waits for the dismissal to finish, so the page does not act while the picker
    // still covers it. The address is captured by value, as this call has returned by then.
    picker.dismissViewControllerAnimated(true, [weak, url] {
        auto self = weak.lock();
        if (!self) return;
        self->answer(url.empty() ? nlohmann::json{{"code", 1002}}
                                 : nlohmann::json{{"code", 1000}, {"localIds", nlohmann::json::array({url})}});
    });
}

// Backing out of the picker itself answers 1000 with an empty list, unlike cancelling the source
// sheet, which answers 1001.
void QNKImagePicker::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    std::weak_ptr<QNKImagePicker> weak = weak_from_this();
    picker.dismissViewControllerAnimated(true, [weak] {
        if (auto self = weak.lock()) self->answer({{"code", 1000}, {"localIds", nlohmann::json::array()}});
    });
}

// Only camera photos leave files behind; library photos live in the table and go with the process.
void QNKImagePicker::applicationWillTerminate() {
    sys::removeItem(sys::temporaryDirectory() + "/" + kImagesFolder);
}
