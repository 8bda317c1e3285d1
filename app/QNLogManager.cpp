/*
 * Passes usage events, page views and level results on to the shared analytics kit, silently
 * dropping an empty event name in logLabel (and so in log) and a missing page name.
 */
#include "app/QNLogManager.h"

#include "app/QNAnalyticsKit.h"

void QNLogManager::log(const std::string& event) { logLabel(event, std::nullopt); }

void QNLogManager::logLabel(const std::string& event, const std::optional<std::string>& label) {
    if (event.empty()) return;
    QNAnalyticsKit::shared().eventLabel(event, label);
}

void QNLogManager::logAttributes(const std::string& event, const nlohmann::json& attributes) {
    QNAnalyticsKit::shared().eventAttributes(event, attributes);
}

void QNLogManager::beginView(const std::optional<std::string>& page) {
    // Only a missing name is skipped; an empty string still reaches the kit. endView tests the
    // same way, so the begin and end of a page are passed on or skipped together.
    if (page) QNAnalyticsKit::shared().beginLogPageView(*page);
}

void QNLogManager::endView(const std::optional<std::string>& page) {
    if (page) QNAnalyticsKit::shared().endLogPageView(*page);
}

void QNLogManager::startLevel(const std::string& level) { QNAnalyticsKit::shared().startLevel(level); }
void QNLogManager::finishLevel(const std::string& level) { QNAnalyticsKit::shared().finishLevel(level); }
void QNLogManager::failLevel(const std::string& level) { QNAnalyticsKit::shared().failLevel(level); }
