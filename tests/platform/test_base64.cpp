// The one Base64 codec: both alphabets, every fill, and what decoding refuses.
#include <gtest/gtest.h>

#include "platform/sys/Base64.h"

using sys::Base64Alphabet;

TEST(Base64Test, EncodesEveryFillInBothAlphabetsAndDecodesBack) {
    struct Case {
        std::string bytes, standard, urlSafe;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg=="},
        {"fo", "Zm8=", "Zm8="},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff", "+/8=", "-_8="},
        {"?>?", "Pz4/", "Pz4_"},
        {std::string("\0\x01\xfe\xff", 4), "AAH+/w==", "AAH-_w=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::base64Encode(c.bytes), c.standard);
        EXPECT_EQ(sys::base64Encode(c.bytes, Base64Alphabet::kUrlSafe), c.urlSafe);
        EXPECT_EQ(sys::base64Decode(c.standard), c.bytes);
        EXPECT_EQ(sys::base64Decode(c.urlSafe, Base64Alphabet::kUrlSafe), c.bytes);
    }
    // Each alphabet refuses the other's two characters, a broken group and
    // fill anywhere but at the end.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm=v", "Zm9v!"}) EXPECT_FALSE(sys::base64Decode(bad)) << bad;
    EXPECT_FALSE(sys::base64Decode("-_8="));
    EXPECT_FALSE(sys::base64Decode("+/8=", Base64Alphabet::kUrlSafe));
}
