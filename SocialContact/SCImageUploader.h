#pragma once
// Uploads a picture to the image host as a multipart form. The host answers
// with a 302 redirect whose "Location" is the picture's address; the
// redirect itself is not followed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SocialContact/SCUploadCompletion.h"

namespace sys {
class HttpTask;
}
namespace ui {
class Image;
}

class SCImageUploader {
public:
    static SCImageUploader& sharedInstance();

    // Each answers the request in flight; complete runs exactly once, on the
    // main queue. Any other answer than the 302 with an http(s) "Location",
    // a plain success among them, is a failure.
    std::shared_ptr<sys::HttpTask> uploadImage(const std::shared_ptr<ui::Image>& image, SCUploadCompletion complete);
    // The file's bytes, whatever their format, go as "image.png".
    std::shared_ptr<sys::HttpTask> uploadImagePath(const std::string& path, SCUploadCompletion complete);
    std::shared_ptr<sys::HttpTask> uploadImageData(std::vector<std::uint8_t> data, SCUploadCompletion complete);

    // The upload URL under the image host.
    static std::string uploadURL();
};
