/*
 * Stores the caller's two blocks and the update description in one shared object, then picks at
 * most one alert from the description's version and hot-fix flag. The tag put on the alert is the
 * link between the two halves: alertView reads it back to decide which block a button runs. A
 * later call replaces the blocks, so they belong to the latest description.
 */
#include "app/QNAppUpdateAlert.h"

#include <cctype>
#include <string>

#include "platform/sys/JsonField.h"
#include "platform/sys/Log.h"
#include "platform/sys/Shared.h"

namespace {

// A flag as the server may send it: true/false, a number, or a text
// ("1", "YES", "true").
bool flagOf(const nlohmann::json& info, const char* key) {
    // The first character that is not white space decides a text: " yes" and "1" are true, "01"
    // and "on" are false, and an empty text is false.
    auto it = info.find(key);
    if (it == info.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) {
        for (char c : it->get<std::string>()) {
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
    }
    return false;
}

std::string withVersion(const char* format, const std::string& version) {
    std::string text = format;
    // Only the first "%@" is filled in, so with version "2.1" the optional message reads
    // "有新版本2.1,是否更新？".
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, version);
    return text;
}

}  // namespace

QNAppUpdateAlert& QNAppUpdateAlert::shareInstance() {
    static sys::Shared<QNAppUpdateAlert> instance("QNAppUpdateAlert", [](QNAppUpdateAlert&) { resetForTesting(); },
                                                  [] { return std::shared_ptr<QNAppUpdateAlert>(new QNAppUpdateAlert); });
    return *instance;
}

void QNAppUpdateAlert::resetForTesting() {
    auto& self = shareInstance();
    self.updateAlert.reset();
    self.didSuccess = nullptr;
    self.didFail = nullptr;
    self.updateInfo = nullptr;
}

void QNAppUpdateAlert::initUpdateAlertWithUpdateVersion(const nlohmann::json& info, bool isShowLatest,
                                                        std::function<void()> success, std::function<void()> fail) {
    // Blocks and description are replaced before any check, so a call that shows nothing still
    // drops the earlier ones.
    didSuccess = std::move(success);
    didFail = std::move(fail);
    updateInfo = info;
    if (info.is_null()) return;
    const std::string version = sys::keyText(info, kVersionKey).value_or("");
    if (!info.is_object() || version.empty()) {
        sys::logWarn("update alert: no version in the update description, nothing shown");
        return;
    }

    std::shared_ptr<ui::AlertView> alert;
    if (version == kLatestVersion) {
        if (!isShowLatest) return;
        alert = std::make_shared<ui::AlertView>(sys::keyText(info, kLatestTitleKey).value_or(""), kLatestMessage,
                                                kOKButton, std::vector<std::string>{});
        alert->tag = kTagLatest;
    } else if (flagOf(info, kIsHotFixKey)) {
        // The cancel title is empty here, and alertView takes index 0 as agreement under this tag.
        alert = std::make_shared<ui::AlertView>(sys::keyText(info, kDescriptionKey).value_or(""),
                                                withVersion(kRequiredMessage, version), "",
                                                std::vector<std::string>{kUpdateButton});
        alert->tag = kTagRequired;
    } else {
        alert = std::make_shared<ui::AlertView>(sys::keyText(info, kDescriptionKey).value_or(""),
                                                withVersion(kOptionalMessage, version), kCancelButton,
                                                std::vector<std::string>{kUpdateButton});
        alert->tag = kTagOptional;
    }
    // The alert being shown is the one whose answer runs the blocks.
    alert->onClick = [](ui::AlertView& a, int index) { QNAppUpdateAlert::shareInstance().alertView(a, index); };
    // Held here so that the alert outlives this call.
    updateAlert = alert;
    alert->show();
}

void QNAppUpdateAlert::alertView(ui::AlertView& alert, int buttonIndex) {
    // The block is copied before it runs, because it may start another update check that replaces
    // didSuccess or didFail while it is still executing.
    std::function<void()> block;
    if (alert.tag == kTagLatest) return;
    if (buttonIndex == 1) block = didSuccess;
    else if (buttonIndex == 0) block = alert.tag == kTagRequired ? didSuccess : didFail;
    if (block) block();
}
