#pragma once
// The practice cards of a mission file. Each entry of the file's "items"
// becomes one card model of the class its "type" names in the type map; the
// subclasses (QNCardCHOS.h and its neighbours) carry the type's own fields.
//
// Text fields are absent (nullopt) when the entry lacks the key; fields the
// file holds "as is" keep the JSON value unchanged (null when absent).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cards/QNCardDelegate.h"
#include "kit/XObject.h"

// A list of part models; absent when the entry's value is not an array.
template <class T>
using QNPartList = std::optional<std::vector<std::shared_ptr<T>>>;

class QNCardBase : public XObject {
public:
    using Factory = std::function<std::shared_ptr<QNCardBase>()>;

    std::optional<std::string> id;
    // The mission id once loaded by the card manager; its first two parts
    // name the card's lesson and level.
    std::optional<std::string> lid;
    std::optional<std::string> missionName;
    std::optional<std::string> type;
    std::optional<std::string> check;
    // Explanation or knowledge point of the card.
    std::optional<std::string> evaluation;
    std::optional<std::string> lead;
    std::optional<std::string> question;
    std::weak_ptr<QNCardDelegate> delegate;

    // "type" text -> maker of the model class; one map for the process.
    static const std::map<std::string, Factory>& classMap();

    // The model of the entry's type filled from the entry; nullptr when the
    // entry is not a dictionary or its type is not in the map.
    static std::shared_ptr<QNCardBase> cardWithDictionary(const nlohmann::json& entry);

    // Reads the base fields; subclasses read theirs after calling this.
    void updateWithDictionary(const nlohmann::json& entry) override;

    // The name of the view class that shows the card (empty for the base).
    virtual std::string viewClass() const { return {}; }
    // Short name used in analytics event names (the class name for the base).
    virtual std::string cardName() const;

    // A media file named by the mission file (audio, or a picture in the
    // "image" folder), inside the mission's folder of the lesson data. Empty
    // when the name is not a plain file name (a separator, "." or "..") or
    // the card has no mission id: a name from the file never leaves the
    // mission's folder.
    std::string mediaPath(const std::string& name) const;
    std::string imagePath(const std::string& name) const;

    // Chinese titles of the card's level and lesson rows in the lesson
    // database; absent while there is no such row (then asked again).
    std::optional<std::string> levelName();
    std::optional<std::string> lessonName();

protected:
    // Entry reading helpers.
    static std::optional<std::string> readText(const nlohmann::json& entry, const char* key);
    static nlohmann::json takeAsIs(const nlohmann::json& entry, const char* key);
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> readList(const nlohmann::json& entry, const char* key) {
        return XObject::arrayWithDicionaryArray<T>(takeAsIs(entry, key));
    }
    template <class T>
    static std::shared_ptr<T> elementAt(const std::optional<std::vector<std::shared_ptr<T>>>& list, std::size_t i) {
        return list && i < list->size() ? (*list)[i] : nullptr;
    }

private:
    std::optional<std::string> titleOfRow(std::size_t keptParts, std::optional<std::string>& cache);
    std::optional<std::string> levelName_;
    std::optional<std::string> lessonName_;
};
