#pragma once
// The social share kit the app hands its shares to. There is no share
// service here, so the kit keeps, in memory, the per-platform data set for
// the next share and every sheet it was asked to present, where tests (and a
// debugging session) read them back.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QNShareKit {
public:
    // Platform targets.
    static constexpr const char* kSina = "sina";
    static constexpr const char* kWeChatTimeline = "wxtimeline";
    static constexpr const char* kWeChatSession = "wxsession";
    static constexpr const char* kQQ = "qq";
    static constexpr const char* kQzone = "qzone";
    // The targets of the app's own sheets, in the order they are listed.
    static inline const auto& kAppSheetTargets =
        *new std::vector<std::string>{kSina, kWeChatTimeline, kWeChatSession, kQQ};

    // One presented sheet.
    struct Sheet {
        std::string text;
        std::vector<unsigned char> image;  // empty: no picture
        std::vector<std::string> targets;
        std::string appKey;
    };

    static QNShareKit& shared();

    // A sheet's picture read from its address (QNSharePicture: one short
    // deadline for the whole read and a cap on its size); empty when it
    // cannot be read.
    static std::vector<unsigned char> pictureAt(const std::string& url);

    // Per-platform data of the next share ("url", "text", ...): merged into
    // what the target already holds.
    void setPlatformData(const std::string& target, const nlohmann::json& data);
    nlohmann::json platformData() const;

    void presentSheet(Sheet sheet);
    std::vector<Sheet> sheets() const;

    void resetForTesting();

private:
    QNShareKit() = default;
    mutable std::mutex m_;
    nlohmann::json data_ = nlohmann::json::object();
    std::vector<Sheet> sheets_;
};
