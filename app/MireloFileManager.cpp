/*
 * Wraps the platform's file calls in static helpers that check their arguments first and answer
 * with false or an empty value on failure. The helpers share no state. Callers that need a reason
 * can pass an error slot to the copy and listing calls, while a download reports only success or
 * failure.
 */
#include "app/MireloFileManager.h"

#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Url.h"

namespace {
constexpr const char* kFileDomain = "MireloFileManager";
}

void MireloFileManager::checkDirectory(const std::string& path) {
    // An existing folder is left as it is, so this can be called before each use of a path.
    if (!path.empty() && !sys::directoryExists(path)) sys::createDirectory(path, true);
}

std::string MireloFileManager::getDocumentDir() { return sys::documentsDirectory(); }
std::string MireloFileManager::getLibraryCacheDir() { return sys::cachesDirectory(); }
std::string MireloFileManager::getLibraryDir() { return sys::libraryDirectory(); }
std::string MireloFileManager::getResourceDir() { return sys::Bundle::main().resourcePath(); }
std::string MireloFileManager::getFileBaseURL() {
    return sys::Url::fromFilePath(sys::joinPath(getResourceDir(), "www")).string();
}

bool MireloFileManager::checkFileExists(const std::string& path) { return !path.empty() && sys::fileExists(path); }

bool MireloFileManager::checkFileExists(const std::string& folder, const std::string& fileName) {
    // Both parts are checked before joining, since a joined path with an empty name could point at
    // the folder itself and be found.
    if (folder.empty() || fileName.empty()) return false;
    return checkFileExists(sys::joinPath(folder, fileName));
}

bool MireloFileManager::deleteFile(const std::string& path) {
    if (!checkFileExists(path)) return false;
    return sys::removeItem(path);
}

bool MireloFileManager::copyFileAtPath(const std::string& source, const std::string& target,
                                       std::optional<sys::Error>* error) {
    // This returns before the error slot is touched; the slot is filled only when the copy itself
    // fails, and success does not clear an old value.
    if (source.empty() || target.empty()) return false;
    const bool ok = sys::copyItem(source, target);
    if (!ok && error) *error = sys::Error{kFileDomain, 1, "could not copy " + source + " to " + target};
    return ok;
}

std::vector<std::string> MireloFileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                      std::optional<sys::Error>* error) {
    // The error is what tells a missing folder from an empty one, as both return an empty list.
    if (!sys::directoryExists(path)) {
        if (error) *error = sys::Error{kFileDomain, 2, "no folder at " + path};
        return {};
    }
    return sys::listDirectory(path);
}

bool MireloFileManager::syncDownloadFile(const std::string& url, const std::string& localDir,
                                         const std::string& fileName) {
    // Every check on the arguments comes before the request, so a bad name or address costs no
    // network traffic.
    if (url.empty() || localDir.empty() || fileName.empty()) return false;
    // A name, not a path: the file stays in localDir.
    if (fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") return false;
    auto parsed = sys::Url::parse(url);
    // A relative address has no host to ask, so it is refused like one that does not parse.
    if (!parsed || !parsed->isAbsolute()) return false;
    const auto reply = sys::HttpClient::shared().sendSync(sys::HttpRequest::get(*parsed));
    // An empty body is data too: it makes an empty file.
    if (!reply.ok()) return false;
    // Reached only after a good reply, so a failed download leaves an earlier file of that name
    // untouched.
    return sys::writeFileAtomically(sys::joinPath(localDir, fileName), reply.text());
}
