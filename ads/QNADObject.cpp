/*
 * Builds the ad records from a parsed reply and derives the place of each image from the item's
 * id. A field that cannot be read becomes an empty string, so an empty JSON object gives a valid
 * ad object without items. Because the id goes into the path unchanged, callers check
 * hasFileSafeId() before they use imagePath().
 */
#include "ads/QNADObject.h"

#include <cstdlib>

#include "app/QNFileManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"

namespace {

constexpr const char* kImageFolderName = "ADS";
constexpr const char* kImageExtension = ".jpg";
constexpr std::size_t kMaxIdLength = 64;

double millisTextToSeconds(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    double ms = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it finds no number. Text after a leading number is
    // ignored: "1500" and "1500x" both give 1.5.
    if (end == text.c_str()) return 0;
    return ms / 1000.0;
}

}  // namespace

QNADItem::QNADItem(const nlohmann::json& d)
    : advId(sys::keyText(d, "advId").value_or("")),
      startTime(sys::keyText(d, "startTime").value_or("")),
      endTime(sys::keyText(d, "endTime").value_or("")),
      advType(sys::keyText(d, "advType").value_or("")),
      mimeSrc(sys::keyText(d, "mimeSrc").value_or("")),
      startLink(sys::keyText(d, "startLink").value_or("")),
      link(sys::keyText(d, "link").value_or("")),
      entity(sys::keyText(d, "entity").value_or("")),
      title(sys::keyText(d, "title").value_or("")),
      desc(sys::keyText(d, "desc").value_or("")) {}

double QNADItem::startSeconds() const { return millisTextToSeconds(startTime); }
double QNADItem::endSeconds() const { return millisTextToSeconds(endTime); }

// Dots and slashes fail the test, so an id such as "../x" cannot lead out of the image folder.
bool QNADItem::hasFileSafeId() const {
    // An empty id would name the bare file ".jpg", shared by all items without an id.
    if (advId.empty() || advId.size() > kMaxIdLength) return false;
    for (char c : advId) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

QNADObject::QNADObject(const nlohmann::json& d)
    : bannerType(sys::keyText(d, "bannerType").value_or("")),
      refreshTimeFast(sys::keyText(d, "refreshTimeFast").value_or("")),
      refreshTimeSlow(sys::keyText(d, "refreshTimeSlow").value_or("")),
      adsShowInterval(sys::keyText(d, "adsShowInterval").value_or("")),
      maxShowNumPerDay(sys::keyText(d, "maxShowNumPerDay").value_or("")),
      adsShowFastInterval(sys::keyText(d, "adsShowFastInterval").value_or("")),
      mimeWidth(sys::keyText(d, "mimeWidth").value_or("")),
      mimeHeight(sys::keyText(d, "mimeHeight").value_or("")),
      memberId(sys::keyText(d, "memberId").value_or("")) {
    if (d.is_object()) {
        auto it = d.find("ads");
        if (it != d.end() && it->is_array()) {
            // The array order is kept, and getAds() depends on it when several windows overlap.
            for (const auto& element : *it) ads.push_back(std::make_shared<QNADItem>(element));
        }
    }
    // Done on every construction, so the folder is in place before downloadAds() asks for images
    // to be saved there.
    auto folder = imageFolder();
    if (!sys::directoryExists(folder)) sys::createDirectory(folder, false);
}

std::string QNADObject::imageFolder() { return QNResourcesDirectory() + "/" + kImageFolderName; }

std::string QNADObject::imagePath(const std::string& advId) { return imageFolder() + "/" + advId + kImageExtension; }
