#pragma once
// The learner's credential values (the account service's credential, the
// session and login cookie values and the kept cookies) live in one file of
// their own, readable and writable by the user only (mode 0600), never in
// the plain user defaults that any backup or diagnostic dump may copy.
//
// Values an older version left in the standard user defaults are moved into
// the file the first time they are read.
//
// As with the user defaults, a change that cannot be written (the file
// made unchangeable, a full disk, its lock held past the wait) is logged
// once and kept: reads here see it, and it goes with the next write, unless
// another process changes the file first (a sign-out above all): then it is
// dropped, never written over that, and said.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QNCredentialStore {
public:
    static constexpr const char* kFileName = "credentials.json";

    // <home>/Library/Preferences/credentials.json
    static std::string filePath();

    // True for the keys kept here rather than in the user defaults.
    static bool isCredentialKey(const std::string& key);

    // The stored value, or null.
    static nlohmann::json objectForKey(const std::string& key);
    // Text value (numbers as text); nothing when absent or not text.
    static std::optional<std::string> stringForKey(const std::string& key);
    // Stores the value; null removes the key. False when the file could not
    // be written.
    static bool setObject(const nlohmann::json& value, const std::string& key);
    static bool removeObjectForKey(const std::string& key);
    // Removes every credential value (and any copy left in the defaults).
    static bool removeAll();
    // Writes the changes that could not be written before; false (errno
    // saying why, see sys::JsonObjectFile::whyUnwritten) when some still
    // cannot be, or were dropped because another process changed the file.
    static bool synchronize();
};
