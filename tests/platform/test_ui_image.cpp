// Bitmap images of the ui layer: PNG and JPEG decoding and encoding, GIF
// decoding into animated images, pixels, caps, and the pictures tests keep
// for a look.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>
#include <zlib.h>

#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/ui/Image.h"
#include "tests/support/AppHome.h"
#include "tests/support/Pixels.h"
#include "tools/imagegen/GifWriter.h"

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

// Red, green and blue, and index 3 transparent.
const std::vector<uint32_t> kRgb{0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
constexpr int kSeeThrough = 3;

imagegen::GifFrame gifFrame(int left, int top, int width, int height, std::vector<uint8_t> indices, int delay,
                            int disposal, bool interlaced = false) {
    return imagegen::GifFrame{left, top, width, height, std::move(indices), delay, disposal, interlaced};
}

// Four frames on a 4 x 4 canvas, each laid on what the one before left:
// 1. all red for 0.1 s, left in place;
// 2. green over (1, 1)-(2, 2), its bottom right pixel transparent, for
//    0.25 s, then its rectangle cleared to transparent;
// 3. a column at x 3, interlaced: stored as rows 0, 2, 1, 3, showing red,
//    green, blue, red from the top; no delay; then the canvas put back as
//    it was before it;
// 4. blue at (0, 0) for 0.05 s.
std::vector<uint8_t> fourFrames() {
    return imagegen::gifBytes(4, 4, kRgb, kSeeThrough,
                              {gifFrame(0, 0, 4, 4, std::vector<uint8_t>(16, 0), 10, DISPOSE_DO_NOT),
                               gifFrame(1, 1, 2, 2, {1, 1, 1, kSeeThrough}, 25, DISPOSE_BACKGROUND),
                               gifFrame(3, 0, 1, 4, {0, 2, 1, 0}, 0, DISPOSE_PREVIOUS, true),
                               gifFrame(0, 0, 1, 1, {2}, 5, DISPOSE_DO_NOT)});
}

}  // namespace

TEST(UiImage, GifFramesAreLaidInTurnWithTheirDelays) {
    const auto bytes = fourFrames();
    ASSERT_FALSE(bytes.empty());
    const auto image = Image::imageWithData(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->images().size(), 4u);
    EXPECT_EQ(image->frameDurations(), (std::vector<double>{0.1, 0.25, 0.1, 0.05}));
    EXPECT_DOUBLE_EQ(image->duration(), 0.5);
    EXPECT_EQ(image->size(), (Size{4, 4}));
    EXPECT_EQ(image->pixels(), image->images()[0]->pixels()) << "the image itself is its first frame";

    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, clear = Color::clear();
    struct Pixel {
        std::size_t frame;
        int x, y;
        Color colour;
    };
    const Pixel pixels[] = {
        {0, 0, 0, red},   {0, 3, 3, red},
        {1, 1, 1, green}, {1, 2, 1, green}, {1, 2, 2, red}, {1, 0, 0, red},
        {2, 1, 1, clear}, {2, 3, 0, red},   {2, 3, 1, green}, {2, 3, 2, blue}, {2, 3, 3, red}, {2, 0, 3, red},
        {3, 0, 0, blue},  {3, 1, 1, clear}, {3, 3, 1, red},   {3, 3, 2, red},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image->images()[p.frame]->pixelAt(p.x, p.y), p.colour) << "frame " << p.frame << " at " << p.x << ", " << p.y;

    const std::pair<double, std::size_t> times[] = {{0, 0}, {0.12, 1}, {0.36, 2}, {0.47, 3}, {0.52, 0}, {1.2, 1}};
    for (const auto& [seconds, frame] : times) EXPECT_EQ(image->frameIndexAt(seconds), frame) << seconds;

    // One frame is a still image.
    const auto still = Image::imageWithData(imagegen::gifBytes(2, 1, kRgb, -1, {gifFrame(0, 0, 2, 1, {2, 1}, 0, 0)}));
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->images().empty());
    EXPECT_EQ(still->pixelAt(1, 0), green);

    // Damaged: nothing of it shows.
    const std::vector<uint8_t> damaged[] = {
        {bytes.begin(), bytes.begin() + bytes.size() / 2},  // cut in a frame
        {bytes.begin(), bytes.end() - 1},                   // no end mark
        {bytes.begin(), bytes.begin() + 8},                 // half a screen description
    };
    for (const auto& d : damaged) EXPECT_EQ(Image::imageWithData(d), nullptr) << d.size() << " bytes";
}

TEST(UiImage, BundleGifsTakeTheScaleOfTheirNames) {
    const auto dir = std::filesystem::temp_directory_path() / ("ui_image_gif_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "images");
    const auto bytes = fourFrames();
    std::ofstream(dir / "images" / "spin@2x.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    sys::Bundle::main().setResourcePath(dir.string());
    const auto image = Image::imageNamed("spin.gif");
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isPlaceholder());
    EXPECT_EQ(image->name(), "spin.gif");
    EXPECT_EQ(image->size(), (Size{2, 2}));
    ASSERT_EQ(image->images().size(), 4u);
    for (const auto& frame : image->images()) EXPECT_EQ(frame->scale(), 2);
    sys::Bundle::main().resetForTesting();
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

// A 1 x 1 GIF whose screen description announces another size.
std::vector<uint8_t> gifAnnouncing(uint16_t width, uint16_t height) {
    auto gif = imagegen::gifBytes(1, 1, kRgb, -1, {gifFrame(0, 0, 1, 1, {0}, 0, 0)});
    gif[6] = uint8_t(width & 0xFF);
    gif[7] = uint8_t(width >> 8);
    gif[8] = uint8_t(height & 0xFF);
    gif[9] = uint8_t(height >> 8);
    return gif;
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
        {"gif_wide", gifAnnouncing(4097, 4096), false},
        // Each frame is a whole canvas of pixels: three of half the cap.
        {"gif_frames_beyond", imagegen::gifBytes(4096, 2048, kRgb, -1,
                                                 {gifFrame(0, 0, 1, 1, {0}, 0, 0), gifFrame(0, 0, 1, 1, {1}, 0, 0),
                                                  gifFrame(0, 0, 1, 1, {2}, 0, 0)}),
         false},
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

// A picture a test keeps for a look goes into the folder SUNFALL_TEST_SHOTS
// names, made where it is missing; where no folder can be made there, or
// the picture cannot be written, the test fails naming it and why.
TEST(UiImage, KeptPicturesGoIntoTheirFolderOrFailNamingIt) {
    testsupport::ScopedAppHome home;
    const char* set = std::getenv("SUNFALL_TEST_SHOTS");
    const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    const std::string there = sys::joinPath(home.path(), "there"), file = sys::joinPath(home.path(), "a-file");
    ASSERT_TRUE(sys::createDirectory(there));
    ASSERT_TRUE(sys::writeFile(file, "x"));
    ASSERT_TRUE(sys::createDirectory(sys::joinPath(there, "taken.png")));
    Image image(2, 2);
    const struct {
        const char* what;
        std::string folder, name;
        std::string failure;  // "" for a picture kept
    } rows[] = {
        {"a folder that is there", there, "kept", ""},
        {"a folder not made yet", sys::joinPath(home.path(), "new/shots"), "kept", ""},
        {"a folder under a file", sys::joinPath(file, "shots"), "kept",
         "SUNFALL_TEST_SHOTS names " + sys::joinPath(file, "shots") + ", which is no folder and cannot be made one"},
        {"a folder in the picture's place", there, "taken",
         "cannot keep the picture " + sys::joinPath(there, "taken.png") + ": "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ::setenv("SUNFALL_TEST_SHOTS", row.folder.c_str(), 1);
        if (row.failure.empty()) {
            testsupport::keepPicture(image, row.name);
            EXPECT_TRUE(Image::imageWithContentsOfFile(sys::joinPath(row.folder, row.name + ".png")));
        } else {
            EXPECT_NONFATAL_FAILURE(testsupport::keepPicture(image, row.name), row.failure);
        }
    }
    if (before)
        ::setenv("SUNFALL_TEST_SHOTS", before->c_str(), 1);
    else
        ::unsetenv("SUNFALL_TEST_SHOTS");
}
