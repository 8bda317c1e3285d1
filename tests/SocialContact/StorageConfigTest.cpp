/*
 * Checks the storage client's configuration, its upload options and its text and time helpers
 * against fixed values, with no server involved. The configuration is shared by the whole process,
 * so the fixture resets it around each test. The lookup and statistics addresses are derived from
 * one host, which can come from a replaced configuration or from a user setting. The helpers are
 * called directly and keep nothing between the checks.
 */
#include <gtest/gtest.h>

#include "SocialContact/storage/BLSBase64.h"
#include "SocialContact/storage/BLSHmacSha1.h"
#include "SocialContact/storage/BLSMd5.h"
#include "SocialContact/storage/BLSTimeUtils.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "SocialContact/storage/BLSUploadOption.h"
#include "SocialContact/storage/BLSUrlCode.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"

namespace {

class StorageConfigTest : public testsupport::AppTest {
protected:
    // Resetting before and after keeps a host set by one test from showing up in the next,
    // whatever order they run in.
    void SetUp() override { BLSUploadManager::resetForTesting(); }
    void TearDown() override { BLSUploadManager::resetForTesting(); }
};

TEST_F(StorageConfigTest, DefaultsAndDerivedUrlsFollowTheLookupHost) {
    const BLSConfig& conf = BLSUploadManager::globalConf();
    EXPECT_EQ(conf.BLSSoTimeout, 30u);
    EXPECT_EQ(conf.BLSRefreshInterval, 7200u);
    EXPECT_EQ(conf.BLSChunkSize, 0x20000u);
    EXPECT_EQ(conf.BLSMoniterInterval, 120u);
    EXPECT_EQ(conf.BLSRetryCount, 2u);
    EXPECT_TRUE(conf.BLSLbsHost.starts_with("http://"));
    // ASSERT and not EXPECT, because the next check indexes the first element.
    ASSERT_EQ(BLSConfig::uploaderDefaultHosts().size(), 1u);
    EXPECT_TRUE(BLSConfig::uploaderDefaultHosts()[0].starts_with("http://"));

    // globalConf() hands out a const reference, so a change is made on a copy and installed as a
    // whole.
    BLSConfig replaced = conf;
    replaced.BLSLbsHost = "http://127.0.0.1:8123";
    BLSUploadManager::setGlobalConf(replaced);
    EXPECT_EQ(BLSUploadManager::globalConf().lbsUrl(), "http://127.0.0.1:8123/lbs?version=1.0");
    EXPECT_EQ(BLSUploadManager::globalConf().statUrl(), "http://127.0.0.1:8123/stat/sdk?version=1.0");
}

TEST_F(StorageConfigTest, LookupHostIsASetting) {
    // The setting is written after the reset and before this test first asks for the
    // configuration.
    sys::UserDefaults::standard().setObject("http://10.0.0.9:81", BLSConfig::kLbsHostKey);
    EXPECT_EQ(BLSUploadManager::globalConf().lbsUrl(), "http://10.0.0.9:81/lbs?version=1.0");
}

TEST_F(StorageConfigTest, FilterKeepsOnlyNonEmptyMetaPairs) {
    EXPECT_FALSE(BLSUploadOption::filteParam(std::nullopt));
    // One pair survives: b has an empty value, x-other lacks the prefix, and X-BLS-META-c shows
    // that the prefix is matched by case.
    const auto kept = BLSUploadOption::filteParam(BLSUploadOption::Metas{
        {"x-bls-meta-a", "1"}, {"x-bls-meta-b", ""}, {"x-other", "2"}, {"X-BLS-META-c", "3"}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (BLSUploadOption::Metas{{"x-bls-meta-a", "1"}}));

    // The constructor applies the same filter. Losing every pair leaves an empty map, not an
    // absent one.
    BLSUploadOption option("audio/mpeg", nullptr, BLSUploadOption::Metas{{"x-bls-meta-b", ""}}, nullptr);
    EXPECT_TRUE(option.metas()->empty());
    EXPECT_FALSE(option.priv_isCancelled());
    bool cancel = false;
    // The callback captures the flag by reference and is asked on each call, so a later change
    // takes effect. Without a callback the option counts as not cancelled.
    BLSUploadOption cancellable(std::nullopt, nullptr, std::nullopt, [&] { return cancel; });
    EXPECT_FALSE(cancellable.priv_isCancelled());
    cancel = true;
    EXPECT_TRUE(cancellable.priv_isCancelled());
}

TEST_F(StorageConfigTest, TextHelpers) {
    EXPECT_EQ(BLSBase64::encodeString("hello world"), "aGVsbG8gd29ybGQ=");
    // The bits of fb ff split into 62, 63 and 60, which are "+", "/" and "8" in the standard
    // alphabet; one "=" fills the group.
    EXPECT_EQ(BLSBase64::encodeData({0xfb, 0xff}), "+/8=");
    EXPECT_EQ(BLSBase64::decodeString("aGVsbG8gd29ybGQ="), "hello world");
    EXPECT_EQ(BLSBase64::decodeString("5L2g5aW9"), "你好");
    // Empty input decodes to an empty string, while malformed input, such as padding in the
    // middle, gives no value.
    EXPECT_EQ(BLSBase64::decodeString(""), "");
    EXPECT_FALSE(BLSBase64::decodeString("not base64!"));
    EXPECT_FALSE(BLSBase64::decodeString("a=bc"));

    EXPECT_EQ(BLSMd5::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The digest equals that of "abc": hashing ends at the first zero byte, and the "x" after it
    // has no effect.
    EXPECT_EQ(BLSMd5::getMD5WithData({'a', 'b', 'c', 0, 'x'}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(BLSMd5::getMD5WithData({'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");

    // The slash is escaped as well, so this suits a single value and not a whole path.
    EXPECT_EQ(BLSUrlCode::urlEncode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(BLSUrlCode::urlEncode("!*'();:@&=+$,?%#[]\"-_.~语"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%3F%25%23%5B%5D%22-_.~%E8%AF%AD");

    // RFC 4231 test case 2.
    EXPECT_EQ(BLSHmacSha1::hmacsha1("what do ya want for nothing?", "Jefe"),
              "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
}

TEST_F(StorageConfigTest, CurrentMilFollowsTheProcessClock) {
    const auto before = BLSTimeUtils::currentMil();
    advanceSeconds(2.5);
    // The difference can be exact because only advanceSeconds moves the clock: 2.5 seconds are
    // 2500 milliseconds.
    EXPECT_EQ(BLSTimeUtils::currentMil() - before, 2500);
}

}  // namespace
