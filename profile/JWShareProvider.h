#pragma once
// Shares a web page (title, description, picture, link) through the share
// kit's sheet, for the community pages' share requests. The per-target data
// is set afresh for each share, since every share of the app overwrites it.
#include <string>

namespace ui {
class ViewController;
}

class JWShareProvider {
public:
    // The parent company's messenger targets.
    static constexpr const char* kMessengerSession = "messengersession";
    static constexpr const char* kMessengerCircle = "messengercircle";
    static constexpr const char* kDefaultImage = "ShareIcon";

    // Presents the sheet over the controller, on the main thread: at once
    // with the app's icon when there is no image URL, else after the picture
    // has been read on a background queue as every share picture is
    // (QNShareKit::pictureAt), with the loading overlay meanwhile; no
    // picture when it cannot be read. The share's outcome is not reported.
    static void share(const std::string& title, const std::string& description, const std::string& imageURL,
                      const std::string& link, ui::ViewController& controller);
};
