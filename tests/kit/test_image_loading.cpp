// Pictures from the network in image views: placeholder first, the picture
// from a loopback server, the cache on the next load, and the latest load
// winning on a reused view.
#include <gtest/gtest.h>

#include "kit/ImageViewWebImage.h"
#include "kit/XImageCache.h"
#include "platform/ui/Canvas.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

std::string pictureOf(const ui::Color& c) {
    ui::Image image(2, 2);
    {
        ui::Canvas canvas(image, true);
        canvas.fillRect(ui::Rect(0, 0, 2, 2), c);
    }
    const auto png = image.pngData();
    return std::string(png.begin(), png.end());
}

class ImageLoadingTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    ui::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    void SetUp() override {
        server.start();
        server.route("GET", "/red.png", testsupport::HttpTestServer::Reply(200, pictureOf(red), "image/png"));
        server.route("GET", "/blue.png",
                     testsupport::HttpTestServer::Reply(200, pictureOf(blue), "image/png", {},
                                                        std::chrono::milliseconds(100)));
        server.route("GET", "/text", testsupport::HttpTestServer::Reply(200, "not a picture"));
    }
    void TearDown() override { x_sharedImageCache().removeAllObjects(); }
};

TEST_F(ImageLoadingTest, PlaceholderThenPictureThenCacheAndTheLatestLoadWins) {
    auto view = std::make_shared<ui::ImageView>();
    auto placeholder = std::make_shared<ui::Image>(1, 1);
    x_setImageWithURL(view, server.url("/red.png"), placeholder);
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->image() != placeholder; }));
    EXPECT_EQ(view->image()->pixelAt(0, 0), red);
    // From the cache at once, with no request.
    auto again = std::make_shared<ui::ImageView>();
    x_setImageWithURL(again, server.url("/red.png"), placeholder);
    EXPECT_EQ(again->image()->pixelAt(0, 0), red);
    EXPECT_EQ(server.requestsTo("/red.png").size(), 1u);

    // A slow picture asked first loses to the one asked after it.
    auto reused = std::make_shared<ui::ImageView>();
    x_setImageWithURL(reused, server.url("/blue.png"));
    x_setImageWithURL(reused, server.url("/text"), placeholder);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.requestsTo("/blue.png").size() == 1; }));
    testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reused->image(), placeholder);  // not blue, and no picture in the text
}

}  // namespace
