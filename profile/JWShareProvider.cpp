/*
 * Hands a web page to the shared QNShareKit: the data for the targets goes in first, then one
 * sheet with the description, picture and target list is presented. Both ways through share end in
 * presentShareSheet and differ in where the picture comes from: the app bundle, or a URL read off
 * the main thread.
 */
#include "profile/JWShareProvider.h"

#include <memory>
#include <vector>

#include "app/QNServerConfig.h"
#include "kit/ViewControllerProgressHUD.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/ViewController.h"
#include "profile/QNShareKit.h"

namespace {

void presentShareSheet(const std::string& description, std::vector<unsigned char> image) {
    QNShareKit::Sheet sheet;
    sheet.appKey = QNServerConfig::feedbackAppKey();
    sheet.text = description;
    sheet.image = std::move(image);
    sheet.targets = {QNShareKit::kSina,           QNShareKit::kQQ,
                     QNShareKit::kWeChatSession,  QNShareKit::kWeChatTimeline,
                     JWShareProvider::kMessengerSession, JWShareProvider::kMessengerCircle};
    QNShareKit::shared().presentSheet(std::move(sheet));
}

// The first name that resolves and can be read wins, the @2x file ahead of the plain one. When
// neither does, the sheet's image is left empty.
std::vector<unsigned char> bundledShareIcon() {
    auto& bundle = sys::Bundle::main();
    for (const char* name : {"ShareIcon@2x", "ShareIcon"}) {
        const std::string path = bundle.pathForResource(name, "png", "images");
        if (path.empty()) continue;
        if (auto bytes = sys::readFile(path)) return {bytes->begin(), bytes->end()};
    }
    return {};
}

}  // namespace

void JWShareProvider::share(const std::string& title, const std::string& description, const std::string& imageURL,
                            const std::string& link, ui::ViewController& controller) {
    auto& kit = QNShareKit::shared();
    kit.setPlatformData(QNShareKit::kQQ, {{"messageType", 0}, {"url", link}, {"title", title}});
    kit.setPlatformData(QNShareKit::kWeChatSession, {{"messageType", 4}, {"url", link}, {"title", title}});
    kit.setPlatformData(QNShareKit::kWeChatTimeline, {{"messageType", 4}, {"url", link}, {"title", title}});
    kit.setPlatformData(QNShareKit::kSina, {{"text", description}});
    kit.setPlatformData(kMessengerSession, {{"url", link}});
    kit.setPlatformData(kMessengerCircle, {{"url", link}});

    if (imageURL.empty()) return presentShareSheet(description, bundledShareIcon());
    showLoading(controller, true);
    std::weak_ptr<ui::ViewController> weak = controller.weak_from_this();
    // The strings are copied into the block because share may have returned before it runs.
    sys::DispatchQueue::global().async([weak, description, imageURL] {
        std::vector<unsigned char> image = QNShareKit::pictureAt(imageURL);
        // Capturing image by reference needs postSync to return only after the block has run. If
        // the controller has gone meanwhile, only the overlay step is skipped and the sheet still
        // comes up.
        sys::MainLoop::shared().postSync([weak, description, &image] {
            if (auto vc = weak.lock()) hideLoading(*vc, true);
            presentShareSheet(description, std::move(image));
        });
    });
}
