/*
 * One process-wide object holds the share data and the sheets behind a single mutex. Readers get
 * copies, so a result stays valid while other threads go on writing.
 */
#include "profile/QNShareKit.h"

#include "app/QNSharePicture.h"
#include "platform/sys/Shared.h"

QNShareKit& QNShareKit::shared() {
    static sys::Shared<QNShareKit> kit("profile.QNShareKit", &QNShareKit::resetForTesting,
                                       [] { return std::shared_ptr<QNShareKit>(new QNShareKit); });
    return *kit;
}

std::vector<unsigned char> QNShareKit::pictureAt(const std::string& address) { return QNSharePicture::at(address); }

void QNShareKit::setPlatformData(const std::string& target, const nlohmann::json& data) {
    std::lock_guard lock(m_);
    auto& slot = data_[target];
    // A new target starts as null and becomes an empty object here, even if data is then ignored.
    // The merge replaces equal keys and keeps the others.
    if (!slot.is_object()) slot = nlohmann::json::object();
    if (data.is_object()) slot.update(data);
}

nlohmann::json QNShareKit::platformData() const {
    std::lock_guard lock(m_);
    return data_;
}

void QNShareKit::presentSheet(Sheet sheet) {
    std::lock_guard lock(m_);
    sheets_.push_back(std::move(sheet));
}

std::vector<QNShareKit::Sheet> QNShareKit::sheets() const {
    std::lock_guard lock(m_);
    return sheets_;
}

void QNShareKit::resetForTesting() {
    std::lock_guard lock(m_);
    data_ = nlohmann::json::object();
    sheets_.clear();
}
