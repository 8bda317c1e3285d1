// Images read by name from the resource folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/ImageUtils.h"
#include "platform/sys/Bundle.h"
#include "tests/support/AppHome.h"

using namespace ui;

class ImageUtilsTest : public testsupport::AppTest {};

TEST_F(ImageUtilsTest, ImageNamedReadsTheResourceFolderOrAnswersNone) {
    const auto res = std::filesystem::path(home.path()) / "res";
    std::filesystem::create_directories(res / "img");
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // anything reads it. Binary mode keeps the PNG bytes from newline translation.
    const auto write = [&](const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    Image red(3, 2);
    red.fill(Color::rgba(1, 0, 0));
    write(res / "red.png", red.pngData());
    write(res / "img" / "icon@2x.png", Image(4, 4).pngData());
    // The right extension with content that can't be decoded.
    write(res / "text.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
    sys::Bundle::main().setResourcePath(res.string());

    auto image = ImageUtils::imageNamed("red.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(image->pixelAt(2, 1), Color::rgba(1, 0, 0));
    auto icon = ImageUtils::imageNamed("img/icon@2x.png");
    ASSERT_TRUE(icon);
    // The scale comes from "@2x" in the name.
    EXPECT_EQ(icon->scale(), 2);
    // In turn: an empty name, a name whose extension is not filled in, an absent file, the
    // undecodable one and a folder. Each must give no image.
    for (const char* missing : {"", "red", "blue.png", "text.png", "img"}) EXPECT_FALSE(ImageUtils::imageNamed(missing)) << missing;
}
