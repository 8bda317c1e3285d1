// Bitmap images of the ui layer: PNG and JPEG decoding and encoding,
// pixels, caps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>
#include <zlib.h>

#include "platform/sys/Bundle.h"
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

// A bundle picture has its size at once and its pixels when first used:
// the file's pixels, or transparent ones where its data does not decode.
TEST(UiImage, BundlePicturesDecodeOnFirstUse) {
    const auto dir = std::filesystem::temp_directory_path() / ("ui_image_named_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "images");
    Image red(3, 2);
    red.fill(Color{1, 0, 0, 1});
    auto png = red.pngData();
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / "images" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("red.png", png);
    png.resize(png.size() - 20);  // the pixel data cut short, the header whole
    write("cut.png", png);
    sys::Bundle::main().setResourcePath(dir.string());

    const auto image = Image::imageNamed("red");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(image->pixelHeight(), 2);
    const auto copy = image->stretchableImageWithLeftCapWidth(1, 1);
    EXPECT_EQ(image->pixels(), red.pixels());
    EXPECT_EQ(copy->pixels(), red.pixels());
    EXPECT_EQ(image->pixelAt(2, 1).redByte(), 255);

    const auto cut = Image::imageNamed("cut");
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->isPlaceholder());
    EXPECT_EQ(cut->pixels(), std::vector<uint8_t>(3 * 2 * 4, 0));
    sys::Bundle::main().resetForTesting();
    std::filesystem::remove_all(dir);
}

namespace {

void expectNear(const Color& c, int r, int g, int b, const char* where) {
    EXPECT_NEAR(c.redByte(), r, 8) << where;
    EXPECT_NEAR(c.greenByte(), g, 8) << where;
    EXPECT_NEAR(c.blueByte(), b, 8) << where;
    EXPECT_EQ(c.alphaByte(), 255) << where;
}

// 16 x 8: the left half red, the right half blue.
Image twoColours() {
    Image image(16, 8);
    image.fill(Color{1, 0, 0, 1});
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) {
            uint8_t* p = &image.mutablePixels()[size_t(y * 16 + x) * 4];
            p[0] = 0;
            p[2] = 255;
        }
    return image;
}

}  // namespace

TEST(UiImage, JpegDecodesToItsSizeAndColours) {
    const auto jpeg = twoColours().jpegData(90);
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(twoColours().jpegData(90), jpeg) << "the same pixels, the same bytes";
    const auto back = Image::imageWithData(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 16);
    EXPECT_EQ(back->pixelHeight(), 8);
    EXPECT_EQ(back->scale(), 1);
    expectNear(back->pixelAt(2, 4), 255, 0, 0, "left");
    expectNear(back->pixelAt(13, 4), 0, 0, 255, "right");

    // The start of a JPEG and then nothing that decodes.
    EXPECT_EQ(Image::imageWithData({jpeg.begin(), jpeg.begin() + 20}), nullptr);
    EXPECT_EQ(Image::imageWithData({0xFF, 0xD8, 0xFF, 0x00, 0x01}), nullptr);
}

TEST(UiImage, JpegFilesTakeTheScaleOfTheirNames) {
    const auto dir = std::filesystem::temp_directory_path() / ("ui_image_jpeg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&dir](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    const auto image = Image::imageWithContentsOfFile(write("photo@2x.jpg", twoColours().jpegData(80)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (Size{8, 4}));
    // The bytes decide, not the name: a PNG named ".jpg" still shows.
    EXPECT_TRUE(Image::imageWithContentsOfFile(write("named.jpg", Image(3, 3).pngData())));
    std::filesystem::remove_all(dir);
}

namespace {

void putBigEndian(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = uint8_t(value >> (8 * (size - 1 - i)));
}

// A 1 x 1 PNG whose header announces another size: a few dozen bytes,
// whatever they claim.
std::vector<uint8_t> pngAnnouncing(uint32_t width, uint32_t height) {
    auto png = Image(1, 1).pngData();
    putBigEndian(png, 16, width, 4);
    putBigEndian(png, 20, height, 4);
    // The header chunk's CRC covers its type and data.
    putBigEndian(png, 29, uint32_t(crc32(0, png.data() + 12, 17)), 4);
    return png;
}

// The JPEG written again as a progressive one, its coefficients as they
// are: its decoder holds the whole picture's while the scans refine them.
std::vector<uint8_t> progressive(const std::vector<uint8_t>& jpeg) {
    jpeg_error_mgr errors;
    jpeg_decompress_struct in;
    in.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    jpeg_compress_struct out;
    out.err = &errors;
    jpeg_create_compress(&out);
    unsigned char* written = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&out, &written, &length);
    jpeg_copy_critical_parameters(&in, &out);
    jpeg_simple_progression(&out);
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    std::vector<uint8_t> bytes(written, written + length);
    std::free(written);
    return bytes;
}

// A small JPEG whose frame header (baseline or progressive) announces
// another size.
std::vector<uint8_t> jpegAnnouncing(uint16_t width, uint16_t height, std::vector<uint8_t> jpeg = twoColours().jpegData(90)) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            putBigEndian(jpeg, i + 5, height, 2);
            putBigEndian(jpeg, i + 7, width, 2);
            break;
        }
    return jpeg;
}

}  // namespace

TEST(UiImage, PicturesLargerThanTheCapAreUnreadable) {
    const auto dir = std::filesystem::temp_directory_path() / ("ui_image_cap_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "images");
    sys::Bundle::main().setResourcePath(dir.string());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool reads;  // only its header is read here: the size is taken, nothing decoded
    };
    const Case cases[] = {
        {"png_at_cap", pngAnnouncing(4096, 4096), true},
        {"png_wide", pngAnnouncing(4097, 4096), false},
        {"png_tall", pngAnnouncing(1, Image::kMaxPixels + 1), false},
        {"png_huge", pngAnnouncing(100000, 100000), false},
        {"jpeg_wide", jpegAnnouncing(4097, 4096), false},
        {"jpeg_huge", jpegAnnouncing(65000, 65000), false},
        // Refused before its decoding starts, which would set aside memory
        // for every pixel (12 GB) first.
        {"jpeg_progressive_huge", jpegAnnouncing(65000, 65000, progressive(twoColours().jpegData(90))), false},
    };
    for (const auto& c : cases) {
        const auto file = dir / "images" / (std::string(c.name) + ".png");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const auto named = Image::imageNamed(c.name);
        ASSERT_TRUE(named) << c.name;
        EXPECT_EQ(named->isPlaceholder(), !c.reads) << c.name;
        if (c.reads) {
            EXPECT_EQ(named->pixelWidth() * named->pixelHeight(), int(Image::kMaxPixels)) << c.name;
            continue;
        }
        EXPECT_EQ(Image::imageWithData(c.bytes), nullptr) << c.name;
        EXPECT_EQ(Image::imageWithContentsOfFile(file.string()), nullptr) << c.name;
    }
    sys::Bundle::main().resetForTesting();
    std::filesystem::remove_all(dir);
}
