// Bitmap images of the ui layer: PNG decoding and encoding, pixels, caps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/Image.h"

using namespace ui;

TEST(UiImage, PngRoundTripKeepsPixels) {
    Image image(3, 2);
    image.fill(Color{1, 0, 0, 1});
    image.mutablePixels()[4 * 4 + 1] = 200;  // one green-ish pixel at (1, 1)
    const auto png = image.pngData();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    const auto back = Image::imageWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 3);
    EXPECT_EQ(back->pixelHeight(), 2);
    EXPECT_EQ(back->pixels(), image.pixels());
    EXPECT_EQ(Image::imageWithData({1, 2, 3}), nullptr);
}

TEST(UiImage, FileScaleAndCaps) {
    const auto dir = std::filesystem::temp_directory_path() / ("ui_image_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto png = Image(4, 6).pngData();
    std::ofstream(dir / "icon@2x.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                               static_cast<std::streamsize>(png.size()));
    const auto image = Image::imageWithContentsOfFile((dir / "icon@2x.png").string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (Size{2, 3}));
    EXPECT_EQ(Image::imageWithContentsOfFile((dir / "missing.png").string()), nullptr);

    const auto capped = image->stretchableImageWithLeftCapWidth(1, 2);
    EXPECT_EQ(capped->leftCapWidth(), 1);
    EXPECT_EQ(capped->topCapHeight(), 2);
    EXPECT_EQ(image->leftCapWidth(), 0);  // the original is untouched
    std::filesystem::remove_all(dir);
}
