#pragma once
// A page's "chooseImage": the learner picks the source ("拍照" or "相册")
// and a photo, and the page gets a URL it can show: a file URL under
// "QNKImages" in the temporary folder for a camera photo, an
// "assets-library" URL for a library photo. The photo URL protocol serves
// pages exactly the library photos handed out this way in this session.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Error.h"
#include "platform/sys/Url.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/WebView.h"

class QNK;
namespace ui {
class ViewController;
}

class QNKAssetImageProtocol {
public:
    static constexpr const char* kScheme = "assets-library";
    using Loaded = ui::WebSchemeResponse;
    // Serves the scheme to every web view's pages; more calls change nothing.
    static void registerClass();
    static bool canInitWithRequest(const sys::Url& url);
    // The photo's PNG, or the "localhost" 404 error for any other address.
    static std::optional<Loaded> startLoading(const sys::Url& url, sys::Error* error = nullptr);
    // Hands out an address for a photo; only such addresses are served.
    static std::string registerImage(const std::shared_ptr<ui::Image>& image);
    static void resetForTesting();

private:
    static std::map<std::string, std::shared_ptr<ui::Image>>& handedOut();
};

class QNKImagePicker : public ui::ImagePickerControllerDelegate,
                       public std::enable_shared_from_this<QNKImagePicker> {
public:
    using Response = std::function<void(const nlohmann::json&)>;
    static constexpr const char* kImagesFolder = "QNKImages";

    static std::shared_ptr<QNKImagePicker> sharedInstance();
    void choseImage(const std::shared_ptr<ui::ViewController>& viewController, std::weak_ptr<QNK> bridge,
                    Response response);
    void clickedButtonAtIndex(int index);
    void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                            const ui::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    // Removes the camera photos (at the app's end).
    static void applicationWillTerminate();

private:
    void answer(const nlohmann::json& answer);
    Response callBack_;
    std::weak_ptr<QNK> jsBridge_;
    std::weak_ptr<ui::ViewController> viewController_;
    ui::ImagePickerSourceType source_ = ui::ImagePickerSourceType::PhotoLibrary;
};
