#pragma once
// Preference keys, kept as one JSON object per file. Every change is written
// through at once (atomically), so nothing set is lost when the process ends;
// a new instance on the same file reads the values back. Processes on one
// home share the file key by key (JsonObjectFile): a set or a removal
// changes only its key, and every read sees what others wrote.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/JsonObjectFile.h"

namespace sys {

class UserDefaults {
public:
    // The app's standard defaults: home/Library/Preferences/<bundle id>.json.
    static UserDefaults& standard();
    // A named suite; an app-group suite (its name starts with "group.") lives
    // in that group's shared container so the widget sees it too.
    static UserDefaults& suite(const std::string& name);
    // Defaults kept in the given file (read now if it exists).
    explicit UserDefaults(std::string filePath);

    // The stored value, else the registered one, else null.
    nlohmann::json objectForKey(const std::string& key) const;
    // True when the key is stored (registered values do not count).
    bool hasKey(const std::string& key) const;
    // Text value; numbers are given as their text; nullopt otherwise.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // true for true, non-zero numbers and the texts "YES", "true" or a non-zero number.
    bool boolForKey(const std::string& key) const;
    // Whole number (0 when absent or not a number or numeric text).
    long long integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    // The value when it is an array / an object, else null.
    nlohmann::json arrayForKey(const std::string& key) const;
    nlohmann::json dictionaryForKey(const std::string& key) const;
    // Bytes stored with setData.
    std::optional<std::vector<std::uint8_t>> dataForKey(const std::string& key) const;

    // Store value (a null value removes the key).
    void setObject(const nlohmann::json& value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setInteger(long long value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setFloat(float value, const std::string& key);
    void setData(const std::vector<std::uint8_t>& bytes, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Values answered for keys that are not stored; never written to the file.
    void registerDefaults(const nlohmann::json& values);
    // Reads see what other instances and processes wrote without it. Writes
    // the changes that could not be written before (they hold here until
    // one can, or another process changes the file); false when the file
    // cannot be read, or some are still not written or were dropped.
    bool synchronize();
    // Stored and registered values together (stored ones win).
    nlohmann::json dictionaryRepresentation() const;
    // The backing file.
    std::string filePath() const;

    // Test-only: point the standard defaults and every suite at the current
    // home and read them again; registered values are dropped.
    static void resetForTesting();

private:
    nlohmann::json lookupLocked(const std::string& key) const;

    mutable std::mutex m_;
    // Read again as it changes, so reads change it too.
    mutable JsonObjectFile file_;
    nlohmann::json registered_ = nlohmann::json::object();
};

}  // namespace sys
