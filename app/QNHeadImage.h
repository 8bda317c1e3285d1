#pragma once
// The learner's head image: after a login (and at each start of a signed-in
// learner) the picture at "imageurl_big" is fetched into
// Documents/lorixDB/<userid>.png and "localImg_big" then names that file;
// the portrait views (profile page, profile button) read "localImg_big":
// a web address, a stored file, or the app's own picture when empty.
//
// The user id comes from the account service and names a file, so only an
// id of letters, digits, "-", "_" and "." (not "." or "..") is used; a
// stored path is read only below Documents, never with a ".." part.
#include <memory>
#include <optional>
#include <string>

namespace ui {
class ImageView;
}

class QNHeadImage {
public:
    static constexpr const char* kImageURLBigKey = "imageurl_big";
    static constexpr const char* kLocalImageBigKey = "localImg_big";
    static constexpr const char* kDefaultPortrait = "portraitbig.png";
    static constexpr const char* kWebPlaceholder = "portraitbig";

    // "/lorixDB/<id>.png" (below Documents); nothing for an unusable id.
    static std::optional<std::string> relativePath(const std::string& userId);
    // Starts the download; false when there is no address or no usable id.
    // On success the file replaces the previous one and "localImg_big"
    // names it; a failure changes nothing.
    static bool saveHeaderImg();
    // Downloads still running (for tests).
    static std::size_t downloadsInFlight();

    // Sets the portrait from "localImg_big"; a web address is fetched and
    // shown when it arrives, the placeholder meanwhile.
    static void loadPortrait(const std::shared_ptr<ui::ImageView>& view);
    // The file a stored "localImg_big" path names below Documents; nothing
    // for a path with a ".." part, which could climb out.
    static std::optional<std::string> storedPicturePath(const std::string& local);
};
