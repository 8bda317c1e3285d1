/*
 * Checks how the progress of an upload is kept on disk, in two layers. BLSFileRecorder stores
 * bytes under a key as one file in a folder. BLSResumeRecord uses such a recorder to save size,
 * offset, modification time and context as JSON, and returns them only if they fit the file about
 * to be uploaded. A record that does not fit is left in place, while one that cannot be read is
 * deleted.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SocialContact/storage/BLSFileRecorder.h"
#include "SocialContact/storage/BLSResumeRecord.h"
#include "platform/sys/Files.h"
#include "tests/support/AppHome.h"
#include "tests/support/Bytes.h"

namespace {

using testsupport::bytesOf;

class BLSResumeRecordTest : public testsupport::AppTest {
protected:
    // Neither "records" nor "deep" is created by the test, so the recorder has to create the whole
    // path.
    std::string folder() const { return home.path() + "/records/deep"; }
    std::shared_ptr<BLSFileRecorder> store(bool encode = false) {
        sys::Error error;
        auto recorder = BLSFileRecorder::fileRecorderWithFolder(folder(), encode, &error);
        EXPECT_TRUE(recorder) << error.message;
        return recorder;
    }
};

TEST_F(BLSResumeRecordTest, FileRecorderKeepsOneFilePerKey) {
    auto recorder = store();
    EXPECT_TRUE(sys::directoryExists(folder()));
    // set and del return an error that is empty on success, so EXPECT_FALSE means here that the
    // call worked. For get it means that nothing is stored under the key.
    EXPECT_FALSE(recorder->set("voice.mp3", bytesOf("abc")));
    EXPECT_TRUE(sys::fileExists(folder() + "/voice.mp3"));
    EXPECT_EQ(recorder->get("voice.mp3"), bytesOf("abc"));
    EXPECT_FALSE(recorder->get("other"));
    EXPECT_FALSE(recorder->del("voice.mp3"));
    EXPECT_FALSE(recorder->get("voice.mp3"));

    // With encoding on, the file name is the Base64 form of the key, so "key" becomes "a2V5".
    // removeKey works without a recorder and needs the same folder and flag to arrive at that
    // name.
    auto encoded = store(true);
    EXPECT_FALSE(encoded->set("key", bytesOf("1")));
    EXPECT_TRUE(sys::fileExists(folder() + "/a2V5"));
    BLSFileRecorder::removeKey("key", folder(), true);
    EXPECT_FALSE(sys::fileExists(folder() + "/a2V5"));

    EXPECT_NE(recorder->description().find(", dir: " + folder() + ">"), std::string::npos);

    // A plain file stands where a parent folder would be needed, so the folder cannot be created:
    // the result is null and the error is filled in.
    sys::writeFile(home.path() + "/plainfile", "x");
    sys::Error error;
    EXPECT_FALSE(BLSFileRecorder::fileRecorderWithFolder(home.path() + "/plainfile/sub", &error));
    EXPECT_EQ(error.domain, BLSFileRecorder::kErrorDomain);
}

TEST_F(BLSResumeRecordTest, KeysNeverLeaveTheFolder) {
    // "?>?" has "Pz4/" as Base64, whose "/" would name a subfolder.
    for (bool encode : {false, true}) {
        auto recorder = store(encode);
        // Each key must get a file of its own. "%2F" is included because it already looks like an
        // escaped slash and must not be confused with one.
        for (std::string key : {"a/b", "../escape", "..", ".", "%2F", "?>?"}) {
            EXPECT_FALSE(recorder->set(key, bytesOf(key))) << key;
            EXPECT_EQ(recorder->get(key), bytesOf(key)) << key;
        }
        // Six keys must leave exactly six entries; fewer would mean that two keys share a file or
        // that one landed elsewhere. Both passes use the same folder, which is why it is emptied
        // at the end of each.
        EXPECT_EQ(sys::listDirectory(folder()).size(), 6u);
        EXPECT_FALSE(sys::fileExists(home.path() + "/records/escape"));
        for (std::string key : {"a/b", "../escape", "..", ".", "%2F", "?>?"}) EXPECT_FALSE(recorder->del(key)) << key;
        EXPECT_TRUE(sys::listDirectory(folder()).empty());
    }
}

TEST_F(BLSResumeRecordTest, RecordRoundTripsForTheSameFile) {
    auto recorder = store();
    // The fields are size, offset, modification time and context. Writing does not compare offset
    // and size, so this record is stored although 393216 is larger than 500.
    BLSResumeRecord::record(recorder, "k", {500, 393216, 1700000000, "ctx-1"});
    const auto text = recorder->get("k");
    ASSERT_TRUE(text);
    const auto json = nlohmann::json::parse(text->begin(), text->end());
    EXPECT_EQ(json, (nlohmann::json{{"size", 500}, {"offset", 393216}, {"modify_time", 1700000000}, {"context", "ctx-1"}}));
    // The JSON is written over several lines, not as one compact line.
    EXPECT_NE(std::string(text->begin(), text->end()).find('\n'), std::string::npos);

    // The offset is above the size here: rejected.
    EXPECT_FALSE(BLSResumeRecord::recoveryFromRecord(recorder, "k", 500, 1700000000));
    BLSResumeRecord::record(recorder, "k", {500, 300, 1700000000, "ctx-1"});
    const auto restored = BLSResumeRecord::recoveryFromRecord(recorder, "k", 500, 1700000000);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->offset, 300u);
    EXPECT_EQ(restored->context, "ctx-1");

    BLSResumeRecord::removeRecord(recorder, "k");
    EXPECT_FALSE(recorder->get("k"));
}

TEST_F(BLSResumeRecordTest, NothingIsWrittenAtOffsetZeroOrWithoutStoreOrKey) {
    auto recorder = store();
    // Each of the three calls lacks one thing: progress, a key or a recorder. They are ignored
    // without a crash, and reading without a recorder or key simply finds nothing.
    BLSResumeRecord::record(recorder, "k", {500, 0, 1, "c"});
    BLSResumeRecord::record(recorder, "", {500, 10, 1, "c"});
    BLSResumeRecord::record(nullptr, "k", {500, 10, 1, "c"});
    EXPECT_TRUE(sys::listDirectory(folder()).empty());
    EXPECT_FALSE(BLSResumeRecord::recoveryFromRecord(nullptr, "k", 500, 1));
    EXPECT_FALSE(BLSResumeRecord::recoveryFromRecord(recorder, "", 500, 1));
}

TEST_F(BLSResumeRecordTest, MismatchedRecordsAreIgnoredAndKept) {
    auto recorder = store();
    struct Case {
        const char* name;
        std::string json;
    };
    // The upload has size 500 and modification time 7, and each row departs from a fitting record
    // in a single point. The offset 501 is one past the end of the file.
    const Case cases[] = {
        {"size differs", R"({"size":501,"offset":10,"modify_time":7,"context":"c"})"},
        {"modification time differs", R"({"size":500,"offset":10,"modify_time":8,"context":"c"})"},
        {"no context", R"({"size":500,"offset":10,"modify_time":7})"},
        {"no offset", R"({"size":500,"modify_time":7,"context":"c"})"},
        {"offset beyond size", R"({"size":500,"offset":501,"modify_time":7,"context":"c"})"},
        {"negative offset", R"({"size":500,"offset":-1,"modify_time":7,"context":"c"})"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(recorder->set("k", bytesOf(c.json)));
        EXPECT_FALSE(BLSResumeRecord::recoveryFromRecord(recorder, "k", 500, 7)) << c.name;
        // The record stays on disk, since it can be read and merely does not fit this file.
        EXPECT_TRUE(recorder->get("k")) << c.name;
    }
}

TEST_F(BLSResumeRecordTest, UnreadableRecordIsDeleted) {
    auto recorder = store();
    // The second text is valid JSON but not an object, and it is treated like text that is no JSON
    // at all.
    for (const char* text : {"not json", "[1,2]"}) {
        ASSERT_FALSE(recorder->set("k", bytesOf(text)));
        EXPECT_FALSE(BLSResumeRecord::recoveryFromRecord(recorder, "k", 500, 7)) << text;
        EXPECT_FALSE(recorder->get("k")) << text;
    }
}

}  // namespace
