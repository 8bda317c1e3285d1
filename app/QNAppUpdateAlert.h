#pragma once
// Turns an update description from the server into an alert: the installed
// version is current, a new version may be installed, or one must be. The
// answer runs the success block (update) or the fail block (not now).
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/ui/AlertView.h"

class QNAppUpdateAlert {
public:
    static constexpr const char* kVersionKey = "version";
    static constexpr const char* kIsHotFixKey = "isHotFix";
    static constexpr const char* kDescriptionKey = "description";
    static constexpr const char* kLatestTitleKey = "提示";
    static constexpr const char* kLatestVersion = "lastest";
    static constexpr const char* kLatestMessage = "Sunfall已是最新版";
    static constexpr const char* kRequiredMessage = "已有新版本%@，请更新";
    static constexpr const char* kOptionalMessage = "有新版本%@,是否更新？";
    static constexpr const char* kOKButton = "确定";
    static constexpr const char* kCancelButton = "取消";
    static constexpr const char* kUpdateButton = "更新";
    enum Tag { kTagLatest = 0, kTagOptional = 1, kTagRequired = 2 };

    static QNAppUpdateAlert& shareInstance();

    // Shows the alert for the update dictionary; nothing for null (or
    // anything that is not a dictionary with a text or number "version"),
    // nor for an up-to-date one unless isShowLatest.
    void initUpdateAlertWithUpdateVersion(const nlohmann::json& updateInfo, bool isShowLatest,
                                          std::function<void()> success, std::function<void()> fail);
    // The answer to the alert: which block runs depends on its tag.
    void alertView(ui::AlertView& alert, int buttonIndex);

    std::shared_ptr<ui::AlertView> updateAlert;
    std::function<void()> didSuccess;
    std::function<void()> didFail;
    nlohmann::json updateInfo;

    static void resetForTesting();

private:
    QNAppUpdateAlert() = default;
};
