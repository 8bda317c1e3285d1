/*
 * Uploads a picture as a multipart form and reads its new address from the server's redirect
 * instead of from a response body. The public entry points turn their input into bytes and meet in
 * uploadImageData, which starts sendImageRequest; that calls itself for each further redirect. The
 * completion receives an address with true, or nothing with false.
 */
#include "SocialContact/SCImageUploader.h"

#include "SocialContact/SCServerConfig.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/HttpMultipart.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Image.h"

namespace {

// A picture address goes into the markup of a post: only a plain http(s)
// URL with nothing that could leave an attribute is taken.
bool acceptableLocation(const std::string& location) {
    // A relative address such as /img/1.png is refused as well, since it has no scheme or host.
    if (location.find_first_of("\"'<> \t\r\n") != std::string::npos) return false;
    const auto url = sys::Url::parse(location);
    return url && (url->hasScheme("http") || url->hasScheme("https")) && !url->host().empty();
}

void sendImageRequest(sys::HttpRequest request, int hops, SCUploadCompletion complete,
          const std::shared_ptr<std::shared_ptr<sys::HttpTask>>& current) {
    // Followed automatically, the 302 would be used up by the client and its Location, which is
    // the result, would not be seen here.
    request.followRedirects = false;
    // The request is moved into send, so a copy is kept for building the next hop.
    const sys::HttpRequest original = request;
    *current = sys::HttpClient::shared().send(std::move(request), [original, hops, complete, current](
                                                                        const sys::HttpResponse& r) {
        if (r.error) return complete(std::nullopt, false);
        const auto location = r.headers.get("Location");
        if (r.status == 302 && location) {
            if (acceptableLocation(*location)) return complete(*location, true);
            return complete(std::nullopt, false);
        }
        // Any other redirect is followed, as the connection would follow it.
        if (sys::isFollowedRedirectStatus(r.status) && location && hops < sys::kMaxRedirects) {
            // Location may be relative, so it is resolved against the address of the request just
            // answered.
            if (auto target = original.url.resolve(*location)) {
                sys::HttpRequest next = original;
                next.url = *target;
                // These two go on as a GET without the form, and the Content-Type that described
                // the form goes with it. Other followed statuses send the same method and body
                // again.
                if (r.status == 301 || r.status == 303) {
                    next.method = "GET";
                    next.body.clear();
                    next.headers.remove("Content-Type");
                }
                // hops starts at 0 and is checked against the limit before each follow-up, so at
                // most kMaxRedirects further requests are sent.
                return sendImageRequest(std::move(next), hops + 1, complete, current);
            }
        }
        // Reached by everything else, including a plain 200, a 302 without Location and a redirect
        // past the limit.
        complete(std::nullopt, false);
    });
}

}  // namespace

SCImageUploader& SCImageUploader::sharedInstance() {
    static SCImageUploader uploader;
    return uploader;
}

std::string SCImageUploader::uploadURL() {
    return SCServerConfig::imageHost() + "upload?method=uploadImage&product=lexo&tourl=";
}

std::shared_ptr<sys::HttpTask> SCImageUploader::uploadImage(const std::shared_ptr<ui::Image>& image,
                                                            SCUploadCompletion complete) {
    // A null image becomes empty data and takes the same path as a real one.
    return uploadImageData(image ? image->pngData() : std::vector<std::uint8_t>(), std::move(complete));
}

std::shared_ptr<sys::HttpTask> SCImageUploader::uploadImagePath(const std::string& path,
                                                                SCUploadCompletion complete) {
    const auto bytes = sys::readFile(path);
    return uploadImageData(bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end())
                                 : std::vector<std::uint8_t>(),
                           std::move(complete));
}

std::shared_ptr<sys::HttpTask> SCImageUploader::uploadImageData(std::vector<std::uint8_t> data,
                                                                SCUploadCompletion complete) {
    auto current = std::make_shared<std::shared_ptr<sys::HttpTask>>();
    const auto url = sys::Url::parse(uploadURL());
    if (!url) {
        // Posted instead of called directly, so the caller has its null task back before the
        // failure arrives.
        sys::post([complete] { complete(std::nullopt, false); });
        return nullptr;
    }
    sys::MultipartBody body;
    body.addFile("fileToUpload", "image.png", "image/png", std::move(data));
    sendImageRequest(sys::HttpRequest::multipartPost(*url, body), 0, std::move(complete), current);
    return *current;
}
