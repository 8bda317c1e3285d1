/*
 * Uploads a post's voice recording and picture in turn and builds the mark-up that carries their
 * addresses. Each uploader's answer is posted to the main queue before the next step starts, and
 * the result struct is handed along by value, gathering one address per finished upload.
 */
#include "SocialContact/SCAttachmentUpload.h"

#include <cstdio>

#include "SocialContact/SCAudioUploader.h"
#include "SocialContact/SCImageUploader.h"
#include "platform/sys/MainLoop.h"

namespace {

void uploadPicture(const std::shared_ptr<ui::Image>& image, SCUploadedAttachments uploaded, SCAttachmentsCompletion done) {
    SCImageUploader::sharedInstance().uploadImage(
        image, [uploaded, done](const std::optional<std::string>& url, bool ok) mutable {
            // The uploaders may answer on their own queues.
            sys::post([uploaded, done, url, ok]() mutable {
                // A failed picture still reports the voice address already gathered.
                if (!ok) return done(false, uploaded);
                uploaded.imageURL = url;
                done(true, uploaded);
            });
        });
}

}  // namespace

void SCUploadAttachments(const std::string& recordPath, const std::shared_ptr<ui::Image>& image,
                         SCAttachmentsCompletion done) {
    if (recordPath.empty()) {
        if (image) return uploadPicture(image, {}, std::move(done));
        // With nothing to upload, success is still posted, so done takes the same route as after
        // an upload.
        return sys::post([done] { done(true, {}); });
    }
    SCAudioUploader::uploadAudio(recordPath, [image, done](const std::optional<std::string>& url, bool ok) {
        sys::post([image, done, url, ok] {
            SCUploadedAttachments uploaded;
            if (!ok) return done(false, uploaded);
            uploaded.voiceURL = url;
            // The voice address travels along in uploaded, so the picture step completes the same
            // result.
            if (image) return uploadPicture(image, uploaded, done);
            done(true, uploaded);
        });
    });
}

std::string SCPostContent(const std::string& text, const std::optional<std::string>& imageURL,
                          const std::optional<std::string>& voiceURL, double audioDurationSeconds) {
    std::string content = text;
    if (imageURL) content += "<br/><img src=\"" + *imageURL + "\"/>";
    if (voiceURL) {
        char length[64];
        // Seconds become milliseconds with one decimal: 2.5 gives "2500.0".
        std::snprintf(length, sizeof length, "%.1f", audioDurationSeconds * 1000);
        content += "<br/><audio src=\"" + *voiceURL + "\" data-length=\"" + length + "\"/>";
    }
    return content;
}
