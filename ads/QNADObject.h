#pragma once
// Records of the boot ad reply: one ad object with its image ads. Every
// field is text as the server sent it (numbers are taken as their text).
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QNADItem {
public:
    // Fields filled by name from one element of the reply's "ads".
    explicit QNADItem(const nlohmann::json& dictionary);

    std::string advId;
    std::string startTime;  // milliseconds since 1970, as text
    std::string endTime;    // same form
    std::string advType;
    std::string mimeSrc;
    std::string startLink;
    std::string link;
    std::string entity;
    std::string path;  // local image file; empty until the image is on disk
    std::string title;
    std::string desc;

    // The window bounds in seconds since 1970 (0 for text that is no number).
    double startSeconds() const;
    double endSeconds() const;
    // True when advId is safe to name a file in the image folder: letters,
    // digits, "_" and "-" only, at most 64 of them.
    bool hasFileSafeId() const;
};

class QNADObject {
public:
    // Fields filled by name; "ads" becomes the items (none when it is not an
    // array). Creates the image folder when it is missing.
    explicit QNADObject(const nlohmann::json& dictionary);

    std::string bannerType;
    std::string refreshTimeFast;
    std::string refreshTimeSlow;
    std::string adsShowInterval;
    std::string maxShowNumPerDay;
    std::string adsShowFastInterval;
    std::string mimeWidth;
    std::string mimeHeight;
    std::string memberId;
    std::vector<std::shared_ptr<QNADItem>> ads;

    // The folder of the ad images under the downloaded resources.
    static std::string imageFolder();
    // Where the image of an item with this id lives.
    static std::string imagePath(const std::string& advId);
};
