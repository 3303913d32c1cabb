/*
 * Tests the typed base class through small objects that keep one text in an ObjectInfo message.
 * The first part sends the object through a buffer and a stream of frames, the second through
 * files in a folder made for the test. A successful read goes through Recall and replaces the
 * text; a failed one must leave the object as it was, and the metadata too where a test presets
 * it.
 */
#include "Storage/TypedStorableObjectBase.h"

#include "Storage/ObjectInfo.pb.h"
#include "core/Storage/ObjectTestSupport.h"

#include <unistd.h>

#include <filesystem>

namespace Quorvane {
namespace {

using namespace Testing;

// Stores its name text in an ObjectInfo message.
class InfoObject : public TypedStorableObjectBase<ZarnProtocolMessage::ObjectInfo, ServerObject> {
public:
    using TypedStorableObjectBase::TypedStorableObjectBase;
    int GetStorageVersion() override { return 2; }
    void Store(ZarnProtocolMessage::ObjectInfo& message) const override { message.set_name(mText); }
    void Recall(const ZarnProtocolMessage::ObjectInfo& message) override { mText = message.name(); }
    std::string mText;
};

using TypedStorableTest = ObjectTest;

TEST_F(TypedStorableTest, BufferAndStreamRoundTrip)
{
    InfoObject source("Source");
    source.mText = "Lead";
    // The storage type name follows from the message type in the template argument, not from the
    // object's name "Source".
    EXPECT_STREQ(source.GetStorageTypeName(), "ObjectInfo");
    EXPECT_EQ(source.GetStorageVersion(), 2);
    EXPECT_TRUE(source.IsStorable());

    std::string buffer;
    ASSERT_TRUE(source.WriteToBuffer(buffer));
    InfoObject copy("Copy");
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.mText, "Lead");

    std::string bytes;
    CodedStreamOutput out(bytes);
    // Each write appends one frame with the text of that moment, so the change to "Pad" does not
    // reach the frame already written. The reads below return the frames in the same order, and a
    // third read finds none and fails.
    source.WriteToStream(out);
    source.mText = "Pad";
    source.WriteToStream(out);
    CodedStreamInput in(bytes);
    ASSERT_TRUE(copy.ReadFromStream(in));
    EXPECT_EQ(copy.mText, "Lead");
    ASSERT_TRUE(copy.ReadFromStream(in));
    EXPECT_EQ(copy.mText, "Pad");
    EXPECT_FALSE(copy.ReadFromStream(in));
    EXPECT_NE(source.DebugString().find("Pad"), std::string::npos);
}

TEST_F(TypedStorableTest, BadInputLeavesTheObjectUnchanged)
{
    InfoObject object("Object");
    object.mText = "kept";
    // A field header with a length far past the end.
    EXPECT_FALSE(object.ReadFromBuffer(std::string("\x12\x7f", 2)));
    EXPECT_EQ(object.mText, "kept");

    // A frame that claims more bytes than are left.
    const std::string frame("\xff\xff\xff\x7f\x12\x01x", 7);
    CodedStreamInput in(frame);
    EXPECT_FALSE(object.ReadFromStream(in));
    // The four length bytes claim far more than the three bytes behind them. The failed read must
    // not consume the length either: the position is 0, not 4.
    EXPECT_EQ(in.Position(), 0u);
    EXPECT_EQ(object.mText, "kept");
}

} // namespace
} // namespace Quorvane

namespace Quorvane {
namespace {

class TypedStorableFileTest : public Testing::ObjectTest {
protected:
    TypedStorableFileTest()
    {
        // The process id and the test name keep the folders of test processes running side by side
        // apart. Google Test sets current_test_info() before it constructs the fixture, so it can
        // be used here.
        mFolder = std::filesystem::temp_directory_path() /
            ("typed-storable-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mFolder);
    }
    ~TypedStorableFileTest() override { std::filesystem::remove_all(mFolder); }
    std::filesystem::path mFolder;
};

// The version is a constructor argument, so one class can play the writer of a file as well as an
// older or newer reader of it.
class VersionedInfoObject : public TypedStorableObjectBase<ZarnProtocolMessage::ObjectInfo, ServerObject> {
public:
    VersionedInfoObject(const char* name, int version) : TypedStorableObjectBase(name), mVersion(version) {}
    int GetStorageVersion() override { return mVersion; }
    void Store(ZarnProtocolMessage::ObjectInfo& message) const override { message.set_name(mText); }
    void Recall(const ZarnProtocolMessage::ObjectInfo& message) override { mText = message.name(); }
    int mVersion;
    std::string mText;
};

TEST_F(TypedStorableFileTest, FileRoundTripWithMetadataAndRefusals)
{
    const auto path = mFolder / "object.bin";
    VersionedInfoObject source("Source", 2);
    source.mText = "stored";
    ZarnProtocolMessage::ObjectInfo info;
    info.set_name("meta");
    ASSERT_TRUE(source.WriteToFile(path, &info));

    VersionedInfoObject copy("Copy", 2);
    ZarnProtocolMessage::ObjectInfo readInfo;
    ASSERT_TRUE(copy.ReadFromFile(path, &readInfo));
    EXPECT_EQ(copy.mText, "stored");
    EXPECT_EQ(readInfo.name(), "meta");

    // Another storage version, older or newer, is refused and changes nothing.
    for (const int version : {1, 3}) {
        // The file holds version 2, so 1 and 3 are its neighbours on both sides. The versions have
        // to be equal; a newer reader does not accept an older file.
        VersionedInfoObject other("Other", version);
        other.mText = "kept";
        EXPECT_FALSE(other.ReadFromFile(path, nullptr)) << version;
        EXPECT_EQ(other.mText, "kept");
    }
    // Metadata asked of a file without it.
    const auto bare = mFolder / "bare.bin";
    ASSERT_TRUE(source.WriteToFile(bare, nullptr));
    copy.mText = "kept";
    readInfo.set_name("kept");
    // The object in this file is readable, and the sole obstacle is the metadata asked for. The
    // absence must be noticed before the object is recalled, or its text would be "stored" here.
    EXPECT_FALSE(copy.ReadFromFile(bare, &readInfo));
    EXPECT_EQ(copy.mText, "kept");
    EXPECT_EQ(readInfo.name(), "kept");
    // A missing file.
    EXPECT_FALSE(copy.ReadFromFile(mFolder / "missing.bin", nullptr));
    EXPECT_EQ(copy.mText, "kept");
}

TEST_F(TypedStorableFileTest, WriteIntoAMissingFolderCreatesIt)
{
    VersionedInfoObject source("Source", 0);
    source.mText = "deep";
    const auto path = mFolder / "no" / "such" / "object.bin";
    // Two folder levels are missing, so creating just the last one would not be enough.
    ASSERT_TRUE(source.WriteToFile(path, nullptr));
    VersionedInfoObject copy("Copy", 0);
    ASSERT_TRUE(copy.ReadFromFile(path, nullptr));
    EXPECT_EQ(copy.mText, "deep");
}

} // namespace
} // namespace Quorvane
