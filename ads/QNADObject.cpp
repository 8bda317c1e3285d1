#include "ads/QNADObject.h"

#include <cstdlib>

#include "app/QNFileManager.h"
#include "platform/sys/Files.h"

namespace {

constexpr const char* kImageFolderName = "ADS";
constexpr const char* kImageExtension = ".jpg";
constexpr std::size_t kMaxIdLength = 64;

std::string textField(const nlohmann::json& d, const char* key) {
    if (!d.is_object()) return {};
    auto it = d.find(key);
    if (it == d.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
    if (it->is_number_float()) return it->dump();
    return {};
}

double millisTextToSeconds(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    double ms = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return 0;
    return ms / 1000.0;
}

}  // namespace

QNADItem::QNADItem(const nlohmann::json& d)
    : advId(textField(d, "advId")),
      startTime(textField(d, "startTime")),
      endTime(textField(d, "endTime")),
      advType(textField(d, "advType")),
      mimeSrc(textField(d, "mimeSrc")),
      startLink(textField(d, "startLink")),
      link(textField(d, "link")),
      entity(textField(d, "entity")),
      title(textField(d, "title")),
      desc(textField(d, "desc")) {}

double QNADItem::startSeconds() const { return millisTextToSeconds(startTime); }
double QNADItem::endSeconds() const { return millisTextToSeconds(endTime); }

bool QNADItem::hasFileSafeId() const {
    if (advId.empty() || advId.size() > kMaxIdLength) return false;
    for (char c : advId) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

QNADObject::QNADObject(const nlohmann::json& d)
    : bannerType(textField(d, "bannerType")),
      refreshTimeFast(textField(d, "refreshTimeFast")),
      refreshTimeSlow(textField(d, "refreshTimeSlow")),
      adsShowInterval(textField(d, "adsShowInterval")),
      maxShowNumPerDay(textField(d, "maxShowNumPerDay")),
      adsShowFastInterval(textField(d, "adsShowFastInterval")),
      mimeWidth(textField(d, "mimeWidth")),
      mimeHeight(textField(d, "mimeHeight")),
      memberId(textField(d, "memberId")) {
    if (d.is_object()) {
        auto it = d.find("ads");
        if (it != d.end() && it->is_array()) {
            for (const auto& element : *it) ads.push_back(std::make_shared<QNADItem>(element));
        }
    }
    auto folder = imageFolder();
    if (!sys::directoryExists(folder)) sys::createDirectory(folder, false);
}

std::string QNADObject::imageFolder() { return QNResourcesDirectory() + "/" + kImageFolderName; }

std::string QNADObject::imagePath(const std::string& advId) { return imageFolder() + "/" + advId + kImageExtension; }
