/*
 * Keeps a local copy of the learner's portrait and shows it. saveHeaderImg downloads the picture
 * into a temporary file, moves it into place and records its relative path in the user defaults;
 * loadPortrait later reads that same setting and chooses between the default picture, a web
 * address and a local file. The list of running downloads owns them and prevents two for one file.
 */
#include "app/QNHeadImage.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/QNSessionKeys.h"
#include "kit/ImageHelper.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpDownload.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace {

constexpr const char* kHeadImageFolder = "/lorixDB/";
constexpr auto kHeadImageTimeout = std::chrono::seconds(10);

// Downloads in flight with the file each one fills.
struct HeadDownload {
    std::shared_ptr<sys::HttpDownload> download;
    std::string finalPath;
};

std::vector<HeadDownload>& headDownloads() {
    static sys::Shared<std::vector<HeadDownload>> downloads("QNHeadImage", [](std::vector<HeadDownload>& all) {
        for (const auto& d : all) d.download->cancel();
        all.clear();
    });
    return *downloads;
}

std::string storedText(const char* key) { return sys::UserDefaults::standard().stringForKey(key).value_or(""); }

bool containsHttp(const std::string& s) {
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("http") != std::string::npos;
}

bool hasParentPart(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Whole path parts are compared: "a/../b" is caught, while "a..b/c" is an ordinary name
        // and passes.
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> QNHeadImage::relativePath(const std::string& id) {
    // The id becomes a file name, so the character check keeps slashes out and the file inside the
    // folder. An id of "ab-12" gives "/lorixDB/ab-12.png".
    if (id.empty() || id == "." || id == ".." || id.size() > 128) return std::nullopt;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return std::nullopt;
    return std::string(kHeadImageFolder) + id + ".png";
}

bool QNHeadImage::saveHeaderImg() {
    const std::string address = storedText(kImageURLBigKey);
    const auto relative = relativePath(storedText(kQNUserIDKey));
    auto url = sys::Url::parse(address);
    if (!relative || !url || !url->isAbsolute()) return false;
    const std::string documents = sys::documentsDirectory();
    const std::string finalPath = documents + *relative;
    // Drops the four characters of ".png": "ab-12.png" is first written as "ab-12_temp.png", so
    // loadPortrait does not meet a partly written file.
    const std::string tempPath = finalPath.substr(0, finalPath.size() - 4) + "_temp.png";
    // Both would write the same temporary file, and the first to finish
    // would move the other's half-written file into place: the one running
    // already fetches this learner's picture.
    for (const auto& d : headDownloads())
        if (d.finalPath == finalPath) return true;
    sys::createDirectory(documents + kHeadImageFolder);
    sys::HttpRequest request(*url);
    request.timeout = kHeadImageTimeout;
    auto download = sys::HttpDownload::create(std::move(request), tempPath);
    download->setResumable(false);
    // The download stores its completion, so a strong pointer in there would keep the download
    // alive through itself.
    std::weak_ptr<sys::HttpDownload> weak = download;
    download->setCompletion([weak, tempPath, finalPath, relative](const sys::HttpResponse& response) {
        if (!response.error && response.status >= 200 && response.status < 300) {
            // Done after a 2xx reply only, so a failed download leaves the former picture and
            // setting alone. The old file goes first to free the name for the move.
            sys::removeItem(finalPath);
            sys::moveItem(tempPath, finalPath);
            auto& defaults = sys::UserDefaults::standard();
            // The path is stored without the Documents directory, whose location can change
            // between installs; storedPicturePath puts the current one in front.
            defaults.setObject(*relative, kLocalImageBigKey);
            defaults.synchronize();
        }
        auto& all = headDownloads();
        // This strong pointer keeps the download alive while its entry, the list's owning
        // reference, is erased. The removal also follows a failure, so a later call can try again.
        auto self = weak.lock();
        all.erase(std::remove_if(all.begin(), all.end(), [&](const HeadDownload& d) { return d.download == self; }),
                  all.end());
    });
    // Listed before start, so the completion finds its entry however early it runs.
    headDownloads().push_back({download, finalPath});
    download->start();
    return true;
}

std::size_t QNHeadImage::downloadsInFlight() { return headDownloads().size(); }

void QNHeadImage::loadPortrait(const std::shared_ptr<ui::ImageView>& view) {
    const std::string local = storedText(kLocalImageBigKey);
    if (local.empty()) return view->setImage(ui::Image::imageNamed(kDefaultPortrait));
    if (containsHttp(local)) {
        // The placeholder stays if the address does not parse, the request fails or the data is no
        // image.
        view->setImage(ui::Image::imageNamed(kWebPlaceholder));
        auto url = sys::Url::parse(local);
        if (!url || !url->isAbsolute()) return;
        // The request does not keep the view alive; a reply for a view that is gone is dropped.
        std::weak_ptr<ui::ImageView> weak = view;
        sys::HttpRequest request(*url);
        request.timeout = kHeadImageTimeout;
        sys::HttpClient::shared().send(std::move(request), [weak](const sys::HttpResponse& response) {
            auto target = weak.lock();
            if (!target || response.error || response.status < 200 || response.status >= 300) return;
            if (auto image = ui::Image::imageWithData(response.body)) target->setImage(image);
        });
        return;
    }
    const auto path = storedPicturePath(local);
    // With a refused path or an unreadable file the view keeps the image it had.
    if (!path) return;
    if (auto image = qn_ImageWithContentsOfFile(*path)) view->setImage(image);
}

std::optional<std::string> QNHeadImage::storedPicturePath(const std::string& local) {
    // A stored path: our own file below Documents, never one that climbs out.
    if (local.empty() || hasParentPart(local)) return std::nullopt;
    return sys::joinPath(sys::documentsDirectory(), local);
}
