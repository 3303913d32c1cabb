/*
 * Checks that an object can be written to and read back from a stored file, which is the "Zarn"
 * magic, a framed FileInfo header and then the payload frames in header order. ExtraObject is the
 * object under test. BuildFile makes images whose header and frames agree, while FileWith leaves
 * magic, format version and frames open so that faulty files can be made. The images go through
 * the file, collection, image and stream reads. Where a failed read must change nothing, the
 * object is preset with "kept" and compared afterwards.
 */
#include "Storage/StoredObjectFile.h"

#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/TypedStorableObjectBase.h"
#include "core/Storage/ObjectTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace Quorvane {
namespace {

using ZarnProtocolMessage::FileInfo;
using ZarnProtocolMessage::ObjectInfo;
using ZarnProtocolMessage::PayloadInfo;

// Stores its text in a PayloadInfo ("PayloadInfo", storage version 3) and
// keeps a second text in an extra payload ("Extra", version 5).
class ExtraObject : public TypedStorableObjectBase<PayloadInfo, ServerObject> {
public:
    using TypedStorableObjectBase::TypedStorableObjectBase;
    int GetStorageVersion() override { return 3; }
    void Store(PayloadInfo& message) const override { message.set_type(mText); }
    void Recall(const PayloadInfo& message) override { mText = message.type(); }

    void AddExtraPayloads(FileInfo& header) override
    {
        // The entry promises one frame, so the flag must have the same value here and in
        // WriteExtraPayloads. If it changed in between, the header would list a frame that is not
        // there, or a frame would follow that no entry lists.
        if (mWithExtra)
            AddPayload(header, "Extra", 5, 1);
    }
    bool CheckExtraPayload(const FileInfo& header, int index) override
    {
        return header.payload_info(index).type() == "Extra" && header.payload_info(index).version() == 5;
    }
    void WriteExtraPayloads(CodedStreamOutput& out) override
    {
        if (!mWithExtra)
            return;
        PayloadInfo extra;
        extra.set_type(mExtra);
        out.WriteMessage(extra);
    }
    bool ReadExtraPayload(CodedStreamInput& in, const PayloadInfo&) override
    {
        std::string_view bytes;
        PayloadInfo extra;
        // mExtra is assigned after both the frame read and the parse have worked, so a short or
        // malformed frame returns false with the old text in place.
        if (!in.ReadFrame(bytes) || !extra.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
            return false;
        mExtra = extra.type();
        return true;
    }

    std::string mText;
    std::string mExtra;
    bool mWithExtra = false;
};

ObjectInfo Info(const std::string& name)
{
    ObjectInfo info;
    info.set_name(name);
    return info;
}

std::string Serialized(const google::protobuf::MessageLite& message)
{
    return message.SerializeAsString();
}

// PayloadInfo serves here as the object's own message, not as a header entry: its type field
// carries the test text, just as ExtraObject::Store fills it.
PayloadInfo ObjectMessage(const std::string& text)
{
    PayloadInfo message;
    message.set_type(text);
    return message;
}

class StoredObjectFileTest : public Testing::ObjectTest {
protected:
    StoredObjectFileTest()
    {
        mFolder = std::filesystem::temp_directory_path()
            / ("stored-object-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    ~StoredObjectFileTest() override { std::filesystem::remove_all(mFolder); }

    static void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A file of the given payloads (type, version, frames).
    static std::string BuildFile(const std::vector<std::tuple<std::string, int, std::vector<std::string>>>& payloads)
    {
        FileInfo header = NewFileInfo();
        for (const auto& [type, version, frames] : payloads)
            AddPayload(header, type, version, static_cast<int>(frames.size()));
        std::string bytes;
        CodedStreamOutput out(bytes);
        EXPECT_TRUE(WriteFileInfo(header, out));
        // Frames lie back to back with nothing between payloads, so a payload is found by adding
        // up the frame counts listed before it.
        for (const auto& payload : payloads) {
            for (const auto& frame : std::get<2>(payload))
                out.WriteFrame(frame);
        }
        return bytes;
    }

    std::filesystem::path mFolder;
};

TEST_F(StoredObjectFileTest, CollectionFileReadsItemKWithItsInfo)
{
    // Two object payloads, each followed by its metadata, and a last object
    // payload without metadata.
    const auto path = mFolder / "collection";
    WriteBytes(path, BuildFile({
        {"Sample", 0, {"s0", "s1"}},
        {"ObjectInfo", 0, {Serialized(Info("sample 0")), Serialized(Info("sample 1"))}},
        {"PayloadInfo", 3, {Serialized(ObjectMessage("o0")), Serialized(ObjectMessage("o1")), Serialized(ObjectMessage("o2"))}},
        {"ObjectInfo", 0, {Serialized(Info("i0")), Serialized(Info("i1")), Serialized(Info("i2"))}},
        {"PayloadInfo", 3, {Serialized(ObjectMessage("bare"))}},
    }));

    ExtraObject object("Object");
    // Payload 2 starts after 2 + 2 = 4 frames, so item k is frame 4 + k and its metadata in
    // payload 3 is frame 7 + k, counted from 0 after the header. For k = 1 these are frame 5 with
    // "o1" and frame 8 with "i1".
    for (int k = 0; k < 3; ++k) {
        ObjectInfo info;
        ASSERT_TRUE(object.ReadFromCollectionFile(path, 2, k, &info)) << k;
        EXPECT_EQ(object.mText, "o" + std::to_string(k));
        EXPECT_EQ(info.name(), "i" + std::to_string(k));
    }
    ASSERT_TRUE(object.ReadFromCollectionFile(path, 4, 0, nullptr));
    EXPECT_EQ(object.mText, "bare");

    struct Refusal {
        int payload;
        int item;
        bool withInfo;
        const char* why;
    };
    // The item bounds matter because neighbouring frames are readable too: item 3 of payload 2
    // would land on frame 7, the metadata "i0", and item -1 on frame 3, the metadata "sample 1".
    const Refusal refusals[] = {
        {0, 0, false, "payload of another type"},
        {2, 3, true, "item past the payload"},
        {2, -1, false, "negative item"},
        {5, 0, false, "payload past the header"},
        {4, 0, true, "no metadata payload follows"},
    };
    for (const Refusal& r : refusals) {
        object.mText = "kept";
        ObjectInfo info = Info("kept");
        EXPECT_FALSE(object.ReadFromCollectionFile(path, r.payload, r.item, r.withInfo ? &info : nullptr)) << r.why;
        EXPECT_EQ(object.mText, "kept") << r.why;
        EXPECT_EQ(info.name(), "kept") << r.why;
    }

    ExtraObject otherVersion("Other");
    EXPECT_FALSE(otherVersion.ReadFromCollectionFile((mFolder / "missing").string(), 2, 0, nullptr));
}

TEST_F(StoredObjectFileTest, CollectionItemWithCorruptMetadataLeavesTheObjectUnchanged)
{
    const auto path = mFolder / "collection";
    WriteBytes(path, BuildFile({
        {"PayloadInfo", 3, {Serialized(ObjectMessage("o0")), Serialized(ObjectMessage("o1"))}},
        {"ObjectInfo", 0, {Serialized(Info("i0")), std::string("\x12\x7f", 2)}},
    }));
    ExtraObject object("Object");
    object.mText = "kept";
    ObjectInfo info;
    // The object frame of item 1 is fine. Its metadata fails: 0x12 opens a length-delimited field
    // and 0x7f claims 127 bytes with none left. As the text must stay "kept", the object may not
    // be recalled before the metadata has parsed.
    EXPECT_FALSE(object.ReadFromCollectionFile(path, 0, 1, &info));
    EXPECT_EQ(object.mText, "kept");
    ASSERT_TRUE(object.ReadFromCollectionFile(path, 0, 1, nullptr));
    EXPECT_EQ(object.mText, "o1");
}

TEST_F(StoredObjectFileTest, ReplaceObjectInfoInFileWithShorterAndLongerInfo)
{
    const auto path = mFolder / "sub" / "object.program";
    ExtraObject object("Object");
    object.mText = "content";
    object.mExtra = "extra";
    object.mWithExtra = true;
    const ObjectInfo original = Info("a name of medium length");
    ASSERT_TRUE(object.WriteToFile(path, &original));

    // The first name is shorter than the original's 23 characters, so the file must shrink and
    // lose its old tail. The second replaces that single letter by 3000, so the file must grow,
    // and the name's length prefix then takes two bytes instead of one.
    for (const std::string& name : {std::string("s"), std::string(3000, 'L')}) {
        const ObjectInfo info = Info(name);
        ASSERT_TRUE(ReplaceObjectInfoInFile(path, info)) << name.size();
        std::string expected;
        // A fresh serialization is the yardstick: header, object and extra payload must match it
        // byte for byte, not just the replaced metadata.
        ASSERT_TRUE(StoredObjectFile::Serialize(object, expected, &info));
        std::string actual;
        ASSERT_TRUE(StoredFile::ReadFileBytes(path, actual));
        EXPECT_EQ(actual, expected) << "the file ends exactly after the new metadata";

        ExtraObject copy("Copy");
        copy.mWithExtra = true;
        ObjectInfo read;
        ASSERT_TRUE(copy.ReadFromFile(path, &read));
        EXPECT_EQ(read.name(), name);
        EXPECT_EQ(copy.mText, "content");
        EXPECT_EQ(copy.mExtra, "extra");
    }

    // A file without metadata is left as it is.
    const auto bare = mFolder / "bare.program";
    ASSERT_TRUE(object.WriteToFile(bare, nullptr));
    std::string before;
    ASSERT_TRUE(StoredFile::ReadFileBytes(bare, before));
    EXPECT_FALSE(ReplaceObjectInfoInFile(bare, Info("x")));
    std::string after;
    ASSERT_TRUE(StoredFile::ReadFileBytes(bare, after));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(ReplaceObjectInfoInFile(mFolder / "missing", Info("x")));
}

TEST_F(StoredObjectFileTest, ExtraPayloadsRoundTripAndAreChecked)
{
    ExtraObject object("Object");
    object.mText = "main";
    object.mExtra = "side";
    object.mWithExtra = true;
    std::string image;
    const ObjectInfo meta = Info("meta");
    ASSERT_TRUE(StoredObjectFile::Serialize(object, image, &meta));

    ExtraObject copy("Copy");
    ObjectInfo info;
    // mWithExtra stays false in this copy: the flag steers writing alone, and the extra payload is
    // read because the header lists it.
    ASSERT_TRUE(copy.ReadFromFileImage(image, &info));
    EXPECT_EQ(copy.mText, "main");
    EXPECT_EQ(copy.mExtra, "side");
    EXPECT_EQ(info.name(), "meta");

    // Reading without metadata ignores it.
    ExtraObject plain("Plain");
    ASSERT_TRUE(plain.ReadFromFileImage(image, nullptr));
    EXPECT_EQ(plain.mText, "main");

    // An extra payload that CheckExtraPayload refuses stops the read before
    // the object is touched.
    const std::string refused = BuildFile({
        {"PayloadInfo", 3, {Serialized(ObjectMessage("new"))}},
        {"Extra", 6, {Serialized(ObjectMessage("x"))}},
    });
    copy.mText = "kept";
    EXPECT_FALSE(copy.ReadFromFileImage(refused, nullptr));
    EXPECT_EQ(copy.mText, "kept");
}

TEST_F(StoredObjectFileTest, StreamEndsAfterTheLastFrameRead)
{
    ExtraObject object("Object");
    object.mText = "main";
    object.mExtra = "side";
    object.mWithExtra = true;
    const ObjectInfo meta = Info("meta");
    std::string withInfo;
    ASSERT_TRUE(StoredObjectFile::Serialize(object, withInfo, &meta));

    // Bytes after the stored file (a stream carrying more) stay unread.
    const std::string after = "more";
    ExtraObject copy("Copy");
    ObjectInfo info;
    const std::string stream = withInfo + after;
    CodedStreamInput in(stream);
    ASSERT_TRUE(StoredObjectFile::ReadFromFileStream(copy, in, &info));
    EXPECT_EQ(info.name(), "meta");
    EXPECT_EQ(in.Position(), withInfo.size());

    // Without metadata asked for, the stream stops before the metadata frame.
    CodedStreamInput plain(stream);
    ASSERT_TRUE(StoredObjectFile::ReadFromFileStream(copy, plain, nullptr));
    // The metadata is the last frame, a 4-byte length and then the message, so taking both off the
    // file size gives the end of the frame before it. A caller that passes nullptr must step over
    // that frame itself to reach what follows.
    EXPECT_EQ(plain.Position(), withInfo.size() - 4 - meta.ByteSizeLong());
}

// Header refusals at the object level: the object and the metadata stay as
// they were.
struct HeaderCase {
    const char* name;
    std::string file;
    bool withInfo;
};

class StoredObjectRefusalTest : public Testing::ObjectTest, public testing::WithParamInterface<HeaderCase> {};

// Sets magic and format version directly instead of going through NewFileInfo and WriteFileInfo.
// Each entry is listed with one frame whatever the frames argument holds, so two entries with one
// frame give a file that ends too early.
std::string FileWith(int formatVersion, std::vector<std::pair<std::string, int>> payloads, std::string magic = "Zarn",
    std::vector<std::string> frames = {})
{
    FileInfo header;
    header.set_zarn_file_version(formatVersion);
    for (auto& [type, version] : payloads)
        AddPayload(header, type, version, 1);
    std::string bytes(magic);
    CodedStreamOutput out(bytes);
    out.WriteMessage(header);
    // An empty list stands for the default frames, which are written even if the header lists a
    // single payload. In MetadataMissing a readable metadata frame therefore does follow, and the
    // read must still fail because the header does not list it.
    if (frames.empty()) {
        frames.push_back(Serialized(ObjectMessage("new")));
        frames.push_back(Serialized(Info("new")));
    }
    for (const auto& frame : frames)
        out.WriteFrame(frame);
    return bytes;
}

// "Zarn" and a header frame that is not a FileInfo.
std::string UnparsableHeader()
{
    std::string bytes("Zarn");
    // A protobuf tag is a varint, where a set top bit means that another byte follows. It is set
    // in all three bytes, so the tag never ends and the parse fails.
    CodedStreamOutput(bytes).WriteFrame("\xff\xff\xff");
    // Cutting off the second magic puts a valid header and its frames right behind the bad one, so
    // a reader that skipped the bad frame would succeed and be noticed.
    bytes += FileWith(1, {{"PayloadInfo", 3}}).substr(4);
    return bytes;
}

// Payload 0 lists no frame, though one follows.
std::string ObjectPayloadWithoutItems()
{
    FileInfo header = NewFileInfo();
    // The count of 0 must win over the frame that follows; a reader that ignored it would recall
    // "new".
    AddPayload(header, "PayloadInfo", 3, 0);
    std::string bytes;
    CodedStreamOutput out(bytes);
    WriteFileInfo(header, out);
    out.WriteMessage(ObjectMessage("new"));
    return bytes;
}

TEST_P(StoredObjectRefusalTest, LeavesObjectAndInfoUnchanged)
{
    ExtraObject object("Object");
    object.mText = "kept";
    ObjectInfo info = Info("kept");
    EXPECT_FALSE(object.ReadFromFileImage(GetParam().file, GetParam().withInfo ? &info : nullptr));
    EXPECT_EQ(object.mText, "kept");
    EXPECT_EQ(info.name(), "kept");
}

// Versions are tried on both sides of the accepted one: format 0 and 2 around 1, storage 2 and 4
// around ExtraObject's 3. "Zorn" is as long as the real magic, so the frames behind it still line
// up. MetadataCorrupt has a metadata frame that does not parse, while MetadataFrameMissing lists
// one and ends after the object. In both, the object frame is readable and must not be applied.
INSTANTIATE_TEST_SUITE_P(Refusals, StoredObjectRefusalTest,
    testing::Values(HeaderCase{"Empty", "", false}, HeaderCase{"ShortMagic", "Zar", false},
        HeaderCase{"OtherMagic", FileWith(1, {{"PayloadInfo", 3}}, "Zorn"), false},
        HeaderCase{"HeaderDoesNotParse", UnparsableHeader(), false},
        HeaderCase{"FormatVersion0", FileWith(0, {{"PayloadInfo", 3}}), false},
        HeaderCase{"FormatVersion2", FileWith(2, {{"PayloadInfo", 3}}), false},
        HeaderCase{"NoPayload", FileWith(1, {}), false},
        HeaderCase{"OlderStorageVersion", FileWith(1, {{"PayloadInfo", 2}}), false},
        HeaderCase{"NewerStorageVersion", FileWith(1, {{"PayloadInfo", 4}}), false},
        HeaderCase{"OtherType", FileWith(1, {{"Program", 3}}), false},
        HeaderCase{"MetadataMissing", FileWith(1, {{"PayloadInfo", 3}}), true},
        HeaderCase{"ObjectPayloadWithoutItems", ObjectPayloadWithoutItems(), false},
        HeaderCase{"MetadataCorrupt",
            FileWith(1, {{"PayloadInfo", 3}, {"ObjectInfo", 0}}, "Zarn",
                {Serialized(ObjectMessage("new")), std::string("\x12\x7f", 2)}),
            true},
        HeaderCase{"MetadataFrameMissing",
            FileWith(1, {{"PayloadInfo", 3}, {"ObjectInfo", 0}}, "Zarn", {Serialized(ObjectMessage("new"))}), true}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quorvane
