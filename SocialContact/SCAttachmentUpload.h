#pragma once
// The community's attachment uploads before a post or a reply: the voice
// recording first, then the picture, each started when the one before has
// finished. The result arrives on the main queue with the stored addresses
// (nothing for an attachment that was not given), or as a failure at the
// first upload that fails.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Image;
}

struct SCUploadedAttachments {
    std::optional<std::string> voiceURL;
    std::optional<std::string> imageURL;
};

using SCAttachmentsCompletion = std::function<void(bool ok, const SCUploadedAttachments& uploaded)>;

void SCUploadAttachments(const std::string& recordPath, const std::shared_ptr<ui::Image>& image,
                         SCAttachmentsCompletion done);

// A body with its uploaded picture and voice in the community's mark-up:
// the text, then the picture, then the voice (its length in milliseconds).
std::string SCPostContent(const std::string& text, const std::optional<std::string>& imageURL,
                          const std::optional<std::string>& voiceURL, double audioDurationSeconds);
