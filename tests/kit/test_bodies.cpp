// Form bodies, byte for byte.
#include <gtest/gtest.h>

#include "kit/MutableDataHelper.h"

namespace {
// Building from the iterator range keeps zero bytes, which a C string would cut off; the multipart
// test has one in its data.
std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
}  // namespace

TEST(FormBodies, UrlEncoded) {
    EXPECT_EQ(text(dataRFC1738WithDictionary({{"q", "a b"}})), "q=a%20b");
    EXPECT_EQ(text(dataRFC1738WithDictionary({})), "");
    // Reserved characters are escaped in names as well as values, and é becomes its two UTF-8
    // bytes, C3 A9. An empty value still keeps its name and equals sign. A space is %20 and not a
    // plus.
    EXPECT_EQ(text(dataRFC1738WithDictionary({{"k&", "v=é"}, {"z", ""}})), "k%26=v%3D%C3%A9&z=");
}

TEST(FormBodies, MultipartTextThenFiles) {
    ui::Image image(1, 1);
    image.fill(ui::Color::white());
    const auto png = image.pngData();
    // A zero, a byte that is not valid UTF-8 and a line break: file data must pass through
    // unescaped and uncut.
    const std::vector<uint8_t> raw{0x00, 0xff, '\r', '\n'};
    const FormDictionary form{{"photo", std::make_shared<ui::Image>(image)},
                              {"method", std::string("score")},
                              {"voice", raw},
                              {"text", std::string("hello world")}};
    const std::string B = "0722pie7k6j8e4kz1h83ld8p1wza5xGM6SB16JL98JG";
    ASSERT_EQ(B.size(), 43u);
    // The body opens with its own Content-Type line, ahead of the first delimiter. Text fields
    // come before all files, even though photo is listed first in the form. Images go out as PNG,
    // and raw bytes get a different part type.
    const std::string want = "Content-Type: multipart/form-data; boundary=" + B + "\r\n" +
                             "--" + B + "\r\n" +
                             "Content-Disposition: form-data; name=\"method\"\r\n\r\nscore\r\n" +
                             "--" + B + "\r\n" +
                             "Content-Disposition: form-data; name=\"text\"\r\n\r\nhello world\r\n" +
                             "--" + B + "\r\n" +
                             "Content-Disposition: form-data; name=\"photo\"; filename=\"file\"\r\n" +
                             "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n" + text(png) +
                             "\r\n" +
                             "--" + B + "\r\n" +
                             "Content-Disposition: form-data; name=\"voice\"; filename=\"file\"\r\n" +
                             "Content-Type: Multipart/alternative\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                             text(raw) + "\r\n" +
                             "--" + B + "--\r\n";
    EXPECT_EQ(text(dataRFC2045WithDictionary(form)), want);
    // An empty form still yields the opening line and the closing delimiter, not an empty body.
    EXPECT_EQ(text(dataRFC2045WithDictionary({})),
              "Content-Type: multipart/form-data; boundary=" + B + "\r\n--" + B + "--\r\n");
    // A field name is written as the caller gave it.
    EXPECT_EQ(text(dataRFC2045WithDictionary({{"a\"b", std::string("v")}})),
              "Content-Type: multipart/form-data; boundary=" + B + "\r\n--" + B +
                  "\r\nContent-Disposition: form-data; name=\"a\"b\"\r\n\r\nv\r\n--" + B + "--\r\n");
}
