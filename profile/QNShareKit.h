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

    // One presented sheet.
    struct Sheet {
        std::string text;
        std::vector<unsigned char> image;  // empty: no picture
        std::vector<std::string> targets;
        std::string appKey;
    };

    static QNShareKit& shared();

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
