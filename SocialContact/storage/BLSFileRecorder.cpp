/*
 * Keeps upload resume records on disk, one file for each key. The factories create the folder
 * first and then the recorder; set, get and del turn the key into a file name and that into a
 * path. All three depend on encode_ staying the same for a folder, because the other naming would
 * look for a different file.
 */
#include "SocialContact/storage/BLSFileRecorder.h"

#include <cstdio>

#include "platform/sys/Base64.h"
#include "platform/sys/Files.h"

namespace {

enum RecorderError { kCannotCreateFolder = 1, kCannotWrite = 2, kCannotRemove = 3 };

sys::Error recorderError(RecorderError code, const std::string& message) {
    return sys::Error{BLSFileRecorder::kErrorDomain, code, message};
}

}  // namespace

std::shared_ptr<BLSFileRecorder> BLSFileRecorder::fileRecorderWithFolder(const std::string& folder, sys::Error* error) {
    return fileRecorderWithFolder(folder, false, error);
}

std::shared_ptr<BLSFileRecorder> BLSFileRecorder::fileRecorderWithFolder(const std::string& folder, bool encodeKey,
                                                                         sys::Error* error) {
    // The constructor neither creates nor checks the folder, so a recorder built directly needs
    // one that exists. On success *error is left untouched.
    if (!sys::createDirectory(folder, true)) {
        if (error) *error = recorderError(kCannotCreateFolder, "cannot create folder " + folder);
        return nullptr;
    }
    return std::make_shared<BLSFileRecorder>(folder, encodeKey);
}

BLSFileRecorder::BLSFileRecorder(std::string folder, bool encodeKey) : directory_(std::move(folder)), encode_(encodeKey) {}

std::string BLSFileRecorder::fileNameOfKey(const std::string& key, bool encodeKey) {
    if (encodeKey) {
        return sys::base64Encode(key, sys::Base64Alphabet::kUrlSafe);
    }
    // These two hold neither "/" nor "%", so the test below would return them unchanged and the
    // path would name a folder.
    if (key == ".") return "%2E";
    if (key == "..") return "%2E%2E";
    if (key.find_first_of("/%") == std::string::npos) return key;
    std::string name;
    for (char c : key) {
        // Escaping "%" as well keeps different keys in different files: "a/b" becomes "a%2Fb",
        // while a key that is already "a%2Fb" becomes "a%252Fb".
        if (c == '/') name += "%2F";
        else if (c == '%') name += "%25";
        else name += c;
    }
    return name;
}

std::string BLSFileRecorder::pathJoin(const std::string& fileName, const std::string& folder) {
    return folder + "/" + fileName;
}

std::optional<sys::Error> BLSFileRecorder::set(const std::string& key, const std::vector<std::uint8_t>& data) {
    const std::string path = pathOfKey(fileNameOfKey(key, encode_));
    if (!sys::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
        return recorderError(kCannotWrite, "cannot write " + path);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> BLSFileRecorder::get(const std::string& key) {
    auto content = sys::readFile(pathOfKey(fileNameOfKey(key, encode_)));
    // An unreadable record gives nothing, whereas an empty file gives an empty vector; callers can
    // tell the two apart.
    if (!content) return std::nullopt;
    return std::vector<std::uint8_t>(content->begin(), content->end());
}

std::optional<sys::Error> BLSFileRecorder::del(const std::string& key) {
    const std::string path = pathOfKey(fileNameOfKey(key, encode_));
    if (!sys::removeItem(path)) return recorderError(kCannotRemove, "cannot remove " + path);
    return std::nullopt;
}

// Works without a recorder, so encodeKey must match the value the record was written with, or
// another name is tried.
void BLSFileRecorder::removeKey(const std::string& key, const std::string& directory, bool encodeKey) {
    sys::removeItem(pathJoin(fileNameOfKey(key, encodeKey), directory));
}

std::string BLSFileRecorder::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<BLSFileRecorder: ") + address + ", dir: " + directory_ + ">";
}
