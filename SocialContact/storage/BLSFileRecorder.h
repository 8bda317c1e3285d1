#pragma once
// Resume records as one file per record key in a folder.
//
// File names: the key itself, or (with encode) its Base64. A name that could
// leave the folder or name a subfolder is made safe instead: with encode the
// Base64 uses "-" and "_" for "+" and "/"; without it "%" and "/" are
// written "%25" and "%2F" and the names "." and ".." become "%2E" and
// "%2E%2E". Every other key keeps its plain name.
#include <memory>
#include <string>

#include "SocialContact/storage/BLSRecorderDelegate.h"

class BLSFileRecorder : public BLSRecorderDelegate {
public:
    static constexpr const char* kErrorDomain = "storage.recorder";

    // Creates the folder with its missing parents; nothing (and the error in
    // *error when given) when that fails.
    static std::shared_ptr<BLSFileRecorder> fileRecorderWithFolder(const std::string& folder,
                                                                   sys::Error* error = nullptr);
    static std::shared_ptr<BLSFileRecorder> fileRecorderWithFolder(const std::string& folder, bool encodeKey,
                                                                   sys::Error* error = nullptr);
    BLSFileRecorder(std::string folder, bool encodeKey);

    std::optional<sys::Error> set(const std::string& key, const std::vector<std::uint8_t>& data) override;
    std::optional<std::vector<std::uint8_t>> get(const std::string& key) override;
    std::optional<sys::Error> del(const std::string& key) override;

    // Removes a key's file in a folder (same naming); reports nothing.
    static void removeKey(const std::string& key, const std::string& directory, bool encodeKey);
    static std::string pathJoin(const std::string& fileName, const std::string& folder);
    std::string pathOfKey(const std::string& fileName) const { return pathJoin(fileName, directory_); }

    const std::string& directory() const { return directory_; }
    bool encode() const { return encode_; }
    std::string description() const;

    // The file name a record key is kept under.
    static std::string fileNameOfKey(const std::string& key, bool encodeKey);

private:
    std::string directory_;
    bool encode_ = false;
};
