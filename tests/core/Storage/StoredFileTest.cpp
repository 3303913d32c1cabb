/*
 * Checks the stored file format from both ends: writing an object with optional metadata, and
 * reading, refusing or patching the result. A file is the four bytes Zarn, a length-prefixed
 * FileInfo header, then one length-prefixed frame per item of each payload the header lists.
 * Payload 0 is the object, and metadata is a later payload of type ObjectInfo. Tests take
 * well-formed files from StoredFile's own writer, and use Header and BuildFile where they need
 * other payload lists or broken content. The tests on disk share a fixture that gives each its own
 * folder.
 */
#include "Storage/StoredFile.h"

#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace Quorvane {
namespace {

using ZarnProtocolMessage::FileInfo;
using ZarnProtocolMessage::ObjectInfo;
using ZarnProtocolMessage::PayloadInfo;

// The tests store a PayloadInfo as "the object": any message will do.
PayloadInfo SampleObject()
{
    PayloadInfo object;
    object.set_type("sample object");
    object.set_version(7);
    object.set_num_items(3);
    return object;
}

ObjectInfo SampleInfo(const std::string& name)
{
    ObjectInfo info;
    info.set_name(name);
    // The length is passed because the bytes contain zeros; without it the string would end after
    // the first four characters.
    info.set_uuid(std::string("Zarn\0\0\0\0\0\x08\0\0\x01\0\0\0", 16));
    info.add_tag("warm");
    return info;
}

std::string SerializeFile(const ObjectInfo* info, std::string_view type = "Performance", int version = 2)
{
    std::string bytes;
    // EXPECT_TRUE rather than ASSERT_TRUE, since the latter only compiles in functions that return
    // void.
    EXPECT_TRUE(StoredFile::Serialize(bytes, type, version, SampleObject(), info));
    return bytes;
}

// Builds a file from an arbitrary header and frames.
std::string BuildFile(const FileInfo& header, const std::vector<std::string>& frames, std::string_view magic = "Zarn")
{
    // Nothing here checks the frames against the header's payload list, so a case can make the two
    // disagree. The header gets a length in front of it just as the frames do.
    std::string bytes(magic);
    CodedStreamOutput out(bytes);
    out.WriteMessage(header);
    for (const auto& frame : frames)
        out.WriteFrame(frame);
    return bytes;
}

// Gives each payload one item, so one frame per payload is a match unless the test changes
// num_items afterwards.
FileInfo Header(int formatVersion, std::vector<std::pair<std::string, int>> payloads)
{
    FileInfo header;
    header.set_zarn_file_version(formatVersion);
    for (auto& [type, version] : payloads) {
        auto* p = header.add_payload_info();
        p->set_type(type);
        p->set_version(version);
        p->set_num_items(1);
    }
    return header;
}

TEST(StoredFileTest, RoundTripsObjectAndMetadata)
{
    const ObjectInfo info = SampleInfo("Strings");
    const std::string bytes = SerializeFile(&info);
    ASSERT_EQ(bytes.substr(0, 4), "Zarn");

    PayloadInfo object;
    ObjectInfo readInfo;
    ASSERT_TRUE(StoredFile::Parse(bytes, {"Performance", 2},
        [&](std::string_view b) { return object.ParseFromArray(b.data(), static_cast<int>(b.size())); }, &readInfo));
    EXPECT_EQ(object.SerializeAsString(), SampleObject().SerializeAsString());
    EXPECT_EQ(readInfo.name(), "Strings");

    // The header lists the object first, under the type and version the caller gave, then the
    // metadata as ObjectInfo with version 0.
    FileInfo header;
    ASSERT_TRUE(StoredFile::ParseHeader(bytes, header));
    ASSERT_EQ(header.payload_info_size(), 2);
    EXPECT_EQ(header.zarn_file_version(), 1);
    EXPECT_EQ(header.payload_info(0).type(), "Performance");
    EXPECT_EQ(header.payload_info(0).version(), 2);
    EXPECT_EQ(header.payload_info(0).num_items(), 1);
    EXPECT_EQ(header.payload_info(1).type(), "ObjectInfo");
    EXPECT_EQ(header.payload_info(1).version(), 0);
}

TEST(StoredFileTest, FileWithoutMetadataReadsAloneButRefusesMetadataRequest)
{
    const std::string bytes = SerializeFile(nullptr);
    int reads = 0;
    auto reader = [&](std::string_view) { ++reads; return true; };
    EXPECT_TRUE(StoredFile::Parse(bytes, {"Performance", 2}, reader, nullptr));
    ObjectInfo info;
    EXPECT_FALSE(StoredFile::Parse(bytes, {"Performance", 2}, reader, &info));
    // Still 1 after two calls: asking for metadata that the file lacks fails before the reader is
    // called.
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(StoredFile::ParseObjectInfo(bytes, info));
}

// A file that Parse must refuse when asked for version 2 of Performance. The bytes come from a
// function, so they are built when the case runs. The name becomes part of the GoogleTest name, so
// it has to be unique and made of letters, digits and underscores. wantInfo asks for the metadata
// as well.
struct RefusalCase {
    const char* name;
    std::function<std::string()> file;
    bool wantInfo;
};

class StoredFileRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StoredFileRefusalTest, RefusesBeforeTheObjectIsRead)
{
    const std::string bytes = GetParam().file();
    // Parse has to check the header, the frame lengths and any metadata asked for before it calls
    // the reader, because a reader may change the caller's object as it goes.
    bool objectRead = false;
    // Filled beforehand, so a refusal that clears or partly overwrites the caller's metadata would
    // show.
    ObjectInfo info = SampleInfo("untouched");
    EXPECT_FALSE(StoredFile::Parse(bytes, {"Performance", 2},
        [&](std::string_view) { objectRead = true; return true; }, GetParam().wantInfo ? &info : nullptr));
    EXPECT_FALSE(objectRead);
    EXPECT_EQ(info.name(), "untouched");
}

// Valid frame contents, so that a file built from them is refused for what the case breaks and not
// for its object.
const std::string kObjectBytes = SampleObject().SerializeAsString();
const std::string kInfoBytes = SampleInfo("x").SerializeAsString();

// Versions are compared for equality: 1 and 3 are both refused where 2 is asked for. In the cases
// that end in true the object is well formed, so the refusal shows that metadata is examined
// before the object is handed over. In MetadataDoesNotParse the two bytes announce a field of 127
// bytes that does not follow.
INSTANTIATE_TEST_SUITE_P(Refusals, StoredFileRefusalTest,
    ::testing::Values(
        RefusalCase{"Empty", [] { return std::string(); }, false},
        RefusalCase{"MissingMagic", [] { return BuildFile(Header(1, {{"Performance", 2}}), {kObjectBytes}, "Zarm"); }, false},
        RefusalCase{"ShortMagic", [] { return std::string("Zar"); }, false},
        RefusalCase{"HeaderDoesNotParse",
            [] {
                std::string b("Zarn");
                // The frame is whole and has the right length, but its content is not a message: a
                // set top bit in a byte says that the number goes on, and no byte here ends it.
                CodedStreamOutput(b).WriteFrame("\xff\xff\xff");
                return b;
            },
            false},
        RefusalCase{"HeaderLengthBeyondEnd", [] { return std::string("Zarn\xff\xff\xff\x7f", 8); }, false},
        RefusalCase{"FormatVersion0", [] { return BuildFile(Header(0, {{"Performance", 2}}), {kObjectBytes}); }, false},
        RefusalCase{"FormatVersion2", [] { return BuildFile(Header(2, {{"Performance", 2}}), {kObjectBytes}); }, false},
        RefusalCase{"NoPayloads", [] { return BuildFile(Header(1, {}), {}); }, false},
        RefusalCase{"OtherType", [] { return BuildFile(Header(1, {{"Program", 2}}), {kObjectBytes}); }, false},
        RefusalCase{"OlderVersion", [] { return BuildFile(Header(1, {{"Performance", 1}}), {kObjectBytes}); }, false},
        RefusalCase{"NewerVersion", [] { return BuildFile(Header(1, {{"Performance", 3}}), {kObjectBytes}); }, false},
        RefusalCase{"MetadataWantedOnePayload", [] { return BuildFile(Header(1, {{"Performance", 2}}), {kObjectBytes}); }, true},
        RefusalCase{"MetadataWantedLastNotObjectInfo",
            [] { return BuildFile(Header(1, {{"Performance", 2}, {"Extra", 0}}), {kObjectBytes, "x"}); }, true},
        RefusalCase{"ObjectFrameTruncated",
            [] {
                std::string b = BuildFile(Header(1, {{"Performance", 2}}), {kObjectBytes});
                // The length in front of the frame now promises one byte more than the file holds.
                b.resize(b.size() - 1);
                return b;
            },
            false},
        RefusalCase{"ObjectLengthLargerThanFile",
            [] {
                std::string b = BuildFile(Header(1, {{"Performance", 2}}), {});
                // Read lowest byte first, this length is 0xfffffff0. Added to the position in 32
                // bits it would wrap round to a small number, so the length has to be compared
                // with the bytes that are left.
                b.append("\xf0\xff\xff\xff", 4);
                return b;
            },
            false},
        RefusalCase{"MetadataFrameMissing",
            [] { return BuildFile(Header(1, {{"Performance", 2}, {"ObjectInfo", 0}}), {kObjectBytes}); }, true},
        RefusalCase{"MetadataDoesNotParse",
            [] { return BuildFile(Header(1, {{"Performance", 2}, {"ObjectInfo", 0}}), {kObjectBytes, "\x0a\x7f"}); }, true},
        RefusalCase{"HugeItemCount",
            [] {
                FileInfo h = Header(1, {{"Performance", 2}});
                // The one frame present is fine, but 2147483647 items cannot fit when each frame
                // takes at least four bytes for its length. The count has to be refused before the
                // object is handed over.
                h.mutable_payload_info(0)->set_num_items(0x7fffffff);
                return BuildFile(h, {kObjectBytes});
            },
            false},
        RefusalCase{"ObjectPayloadListsNoFrame",
            [] {
                FileInfo h = Header(1, {{"Performance", 2}});
                // A frame does follow, but with zero items it belongs to no payload, so there is
                // no object to read.
                h.mutable_payload_info(0)->set_num_items(0);
                return BuildFile(h, {kObjectBytes});
            },
            false},
        RefusalCase{"MetadataPayloadListsNoFrame",
            [] {
                FileInfo h = Header(1, {{"Performance", 2}, {"ObjectInfo", 0}});
                // The metadata payload is listed but has no item, so a request for metadata cannot
                // be met.
                h.mutable_payload_info(1)->set_num_items(0);
                return BuildFile(h, {kObjectBytes});
            },
            true},
        RefusalCase{"NegativeItemCount",
            [] {
                FileInfo h = Header(1, {{"Performance", 2}});
                // The count is a signed field, so it needs a lower bound too; turned into an
                // unsigned size, -1 would be a huge count.
                h.mutable_payload_info(0)->set_num_items(-1);
                return BuildFile(h, {kObjectBytes});
            },
            false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredFileTest, ObjectRefusalLeavesMetadataUntouched)
{
    const ObjectInfo info = SampleInfo("Strings");
    const std::string bytes = SerializeFile(&info);
    ObjectInfo out = SampleInfo("before");
    // File and metadata are well formed and only the reader says no. Metadata reaches the caller
    // only once the object is accepted, which keeps new metadata from ending up beside an old
    // object.
    EXPECT_FALSE(StoredFile::Parse(bytes, {"Performance", 2}, [](std::string_view) { return false; }, &out));
    EXPECT_EQ(out.name(), "before");
}

TEST(StoredFileTest, MiddlePayloadsAreOfferedInOrderAndMayRefuse)
{
    FileInfo h = Header(1, {{"Performance", 2}, {"ExtraA", 0}, {"ExtraB", 0}, {"ObjectInfo", 0}});
    const std::string bytes = BuildFile(h, {kObjectBytes, "a", "b", kInfoBytes});
    std::vector<std::string> seen;
    // Receives the payloads between the object and the metadata, each with its header entry and
    // the bytes of its frame.
    auto accept = [&](const PayloadInfo& p, std::string_view b) {
        seen.push_back(p.type() + ":" + std::string(b));
        return true;
    };
    ObjectInfo info;
    ASSERT_TRUE(StoredFile::Parse(bytes, {"Performance", 2}, [](std::string_view) { return true; }, &info, accept));
    EXPECT_EQ(seen, (std::vector<std::string>{"ExtraA:a", "ExtraB:b"}));
    // A false from the last callback fails the whole call, even though the object was accepted and
    // the metadata is in order.
    EXPECT_FALSE(StoredFile::Parse(bytes, {"Performance", 2}, [](std::string_view) { return true; }, &info,
        [](const PayloadInfo&, std::string_view) { return false; }));
}

TEST(StoredFileTest, ReadsObjectInfoAloneSkippingEarlierMessages)
{
    FileInfo h = Header(1, {{"Performance", 2}, {"Extra", 0}, {"ObjectInfo", 0}});
    // The two frames before the metadata are stepped over by their lengths, so their content does
    // not matter to this reader.
    const std::string bytes = BuildFile(h, {kObjectBytes, "zzz", SampleInfo("Pad").SerializeAsString()});
    ObjectInfo info;
    ASSERT_TRUE(StoredFile::ParseObjectInfo(bytes, info));
    EXPECT_EQ(info.name(), "Pad");
}

TEST(StoredFileTest, PayloadWithoutItemsHasNoFrames)
{
    FileInfo h = Header(1, {{"Performance", 2}, {"Empty", 0}, {"Extra", 0}, {"ObjectInfo", 0}});
    h.mutable_payload_info(1)->set_num_items(0);
    // Four payloads but three frames. If Empty used one up, x would go to it and Extra would be
    // given the metadata's bytes.
    const std::string bytes = BuildFile(h, {kObjectBytes, "x", SampleInfo("meta").SerializeAsString()});
    std::vector<std::string> seen;
    ObjectInfo info;
    ASSERT_TRUE(StoredFile::Parse(bytes, {"Performance", 2}, [](std::string_view) { return true; }, &info,
        [&](const PayloadInfo& p, std::string_view b) {
            seen.push_back(p.type() + ":" + std::string(b));
            return true;
        }));
    EXPECT_EQ(seen, (std::vector<std::string>{"Extra:x"}));
    EXPECT_EQ(info.name(), "meta");

    PayloadInfo payload;
    // Starts at 99, so the 0 below must have been written by the call.
    size_t count = 99;
    ASSERT_TRUE(StoredFile::GetItemCount(payload, count));
    EXPECT_EQ(count, 0u);
}

TEST(StoredFileTest, HeaderOfAnotherFormatVersionIsRefusedByEveryReader)
{
    for (const int formatVersion : {0, 2}) {
        // Apart from the format version these files are well formed, with an object and a metadata
        // frame, so the refusals can only come from the version. The accepted one is 1.
        const std::string bytes
            = BuildFile(Header(formatVersion, {{"Program", 0}, {"ObjectInfo", 0}}), {kObjectBytes, kInfoBytes});
        FileInfo header;
        EXPECT_FALSE(StoredFile::ParseHeader(bytes, header)) << formatVersion;
        ObjectInfo info;
        EXPECT_FALSE(StoredFile::ParseObjectInfo(bytes, info)) << formatVersion;
        std::string type;
        EXPECT_FALSE(ReadStorageTypeNameOfBuffer(bytes, &type)) << formatVersion;
        EXPECT_FALSE(ReadObjectInfoOfBuffer(bytes, &info, &type)) << formatVersion;
    }
}

TEST(StoredFileTest, BothMetadataReadersTakeTheFirstObjectInfoPayloadFromOneOn)
{
    FileInfo h = Header(1, {{"Performance", 2}, {"ObjectInfo", 0}, {"Extra", 0}});
    // The metadata is not the last payload here. Both readers settle on the first ObjectInfo after
    // payload 0 and pay no heed to the tail.
    const std::string bytes = BuildFile(h, {kObjectBytes, SampleInfo("meta").SerializeAsString(), "tail"});
    ObjectInfo member;
    ASSERT_TRUE(StoredFile::ParseObjectInfo(bytes, member));
    EXPECT_EQ(member.name(), "meta");
    ObjectInfo free;
    ASSERT_TRUE(ReadObjectInfoOfBuffer(bytes, &free, nullptr));
    // Compared as serialized bytes, so the uuid and the tag count as well as the name.
    EXPECT_EQ(free.SerializeAsString(), member.SerializeAsString());
}

TEST(StoredFileTest, EmptyMessageIsFourZeroBytesAndReadsBackEmpty)
{
    std::string frame;
    CodedStreamOutput out(frame);
    ASSERT_TRUE(out.WriteMessage(PayloadInfo()));
    // An empty message serializes to no bytes, so only its length of 0 is written.
    EXPECT_EQ(frame, std::string(4, '\0'));

    std::string image;
    CodedStreamOutput file(image);
    ASSERT_TRUE(WriteMessageToStream(file, PayloadInfo(), "ProductSettings", 1, nullptr));
    // Starts filled, so a read that merged into the message instead of replacing it would leave
    // fields behind and a size above 0.
    PayloadInfo read = SampleObject();
    CodedStreamInput in(image);
    ASSERT_TRUE(ReadMessageFromStream(in, read, "ProductSettings", 1, nullptr));
    EXPECT_EQ(read.ByteSizeLong(), 0u);
    // The empty frame's own four length bytes have to be consumed too.
    EXPECT_EQ(in.BytesLeft(), 0u);
}

TEST(StoredFileTest, CollectionItemsPairWithTheirMetadata)
{
    FileInfo h;
    h.set_zarn_file_version(1);
    auto* objects = h.add_payload_info();
    objects->set_type("MultiSampleSet");
    objects->set_version(1);
    objects->set_num_items(3);
    auto* infos = h.add_payload_info();
    infos->set_type("ObjectInfo");
    infos->set_num_items(3);
    // Frames are stored payload by payload: three objects, then three infos. Item k is frame k and
    // its metadata is frame 3 + k, so item 1 pairs o1 in frame 1 with i1 in frame 4, counting from
    // 0.
    const std::string bytes = BuildFile(h, {"o0", "o1", "o2", SampleInfo("i0").SerializeAsString(),
        SampleInfo("i1").SerializeAsString(), SampleInfo("i2").SerializeAsString()});

    size_t count = 0;
    ASSERT_TRUE(StoredFile::ParseCollectionSize(bytes, {"MultiSampleSet", 1}, count));
    EXPECT_EQ(count, 3u);
    for (size_t k = 0; k < 3; ++k) {
        std::string object;
        ObjectInfo info;
        ASSERT_TRUE(StoredFile::ParseCollectionItem(bytes, {"MultiSampleSet", 1}, k,
            [&](std::string_view b) { object = b; return true; }, &info));
        EXPECT_EQ(object, "o" + std::to_string(k));
        EXPECT_EQ(info.name(), "i" + std::to_string(k));
    }
    // Valid items are 0 to 2, so an index equal to the count is already out of range.
    EXPECT_FALSE(StoredFile::ParseCollectionItem(bytes, {"MultiSampleSet", 1}, 3, [](std::string_view) { return true; }, nullptr));
}

// Gives each test an empty folder named after the process and the test, so that runs side by side
// do not meet in the same one.
class StoredFileOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFolder = std::filesystem::temp_directory_path() / ("storedfile-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder under the same process number.
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    std::filesystem::path mFolder;
};

TEST_F(StoredFileOnDiskTest, ReplacesMetadataWithShorterAndLongerInfo)
{
    const auto path = mFolder / "sound.performance";
    ObjectInfo info = SampleInfo("A medium length name");
    ASSERT_TRUE(StoredFile::Write(path, "Performance", 2, SampleObject(), &info));

    ObjectInfo shorter = SampleInfo("S");
    ASSERT_TRUE(StoredFile::ReplaceObjectInfo(path, shorter));
    std::string expected;
    // The patched file has to equal one written from scratch with the shorter metadata, which
    // covers the header and the object frame as well as the end of the file.
    ASSERT_TRUE(StoredFile::Serialize(expected, "Performance", 2, SampleObject(), &shorter));
    std::string actual;
    ASSERT_TRUE(StoredFile::ReadFileBytes(path, actual));
    EXPECT_EQ(actual, expected) << "no trailing bytes of the old metadata may remain";

    // Growing past the old size has to work too, and the object in front must still read back as
    // it was.
    ObjectInfo longer = SampleInfo(std::string(500, 'L'));
    longer.add_genre("Ambient");
    ASSERT_TRUE(StoredFile::ReplaceObjectInfo(path, longer));
    ObjectInfo read;
    PayloadInfo object;
    ASSERT_TRUE(StoredFile::Read(path, {"Performance", 2},
        [&](std::string_view b) { return object.ParseFromArray(b.data(), static_cast<int>(b.size())); }, &read));
    EXPECT_EQ(read.name(), std::string(500, 'L'));
    EXPECT_EQ(read.genre(0), "Ambient");
    EXPECT_EQ(object.type(), "sample object");
}

TEST_F(StoredFileOnDiskTest, ReplacingMetadataOfFileWithoutItLeavesItUntouched)
{
    const auto path = mFolder / "plain.program";
    ASSERT_TRUE(StoredFile::Write(path, "Program", 2, SampleObject(), nullptr));
    std::string before;
    ASSERT_TRUE(StoredFile::ReadFileBytes(path, before));
    // With no metadata payload to replace, none is added: the call fails and the bytes on disk
    // stay the same.
    EXPECT_FALSE(StoredFile::ReplaceObjectInfo(path, SampleInfo("x")));
    std::string after;
    ASSERT_TRUE(StoredFile::ReadFileBytes(path, after));
    EXPECT_EQ(before, after);

    std::string type;
    ASSERT_TRUE(StoredFile::ReadStorageTypeName(path, type));
    EXPECT_EQ(type, "Program");
}

TEST_F(StoredFileOnDiskTest, WriteFailsIntoMissingFolderAndLeavesNoTemporaryFiles)
{
    // The parent folder does not exist, and Write does not create it.
    EXPECT_FALSE(StoredFile::Write(mFolder / "missing" / "x.program", "Program", 2, SampleObject(), nullptr));
    const auto path = mFolder / "x.program";
    ASSERT_TRUE(StoredFile::Write(path, "Program", 2, SampleObject(), nullptr));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mFolder))
        ++entries;
    // Only x.program is there, so neither the failed write nor the successful one left a helper
    // file behind.
    EXPECT_EQ(entries, 1u);
}

TEST_F(StoredFileOnDiskTest, FileLongerThanTheLargestStoredFileIsRefused)
{
    EXPECT_EQ(StoredFile::kMaxFileSize, std::size_t{0x7fffffff});
    const auto path = mFolder / "huge";
    std::ofstream(path).close();
    // One byte over the limit, which is the largest signed 32-bit number. Resizing sets the length
    // without the test having to write 2 GiB of data.
    std::filesystem::resize_file(path, std::uintmax_t{StoredFile::kMaxFileSize} + 1);  // sparse
    std::string bytes = "kept";
    EXPECT_FALSE(StoredFile::ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "kept");
}

TEST_F(StoredFileOnDiskTest, ReadingWithAKnownSizeFollowsTheFileAsItIsNow)
{
    // The size taken from the file's status before it changed: the bytes
    // are always the file's content when it is read.
    struct Case {
        const char* name;
        std::string content;
        // Only a hint to the reader: grew holds 18 bytes against a hint of 5, and shrank holds 5
        // against 700. The result must have the file's real length both times.
        std::uintmax_t knownSize;
    };
    const Case cases[] = {
        {"unchanged", std::string(700, 'p'), 700},
        {"empty", "", 0},
        {"grew", "longer than it was", 5},
        {"shrank", "short", 700},
    };
    const auto path = mFolder / "sized";
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        // Old content that has to go, also when the file is empty.
        std::string bytes = "stale";
        ASSERT_TRUE(StoredFile::ReadFileBytes(path, c.knownSize, bytes)) << c.name;
        EXPECT_EQ(bytes, c.content) << c.name;
    }
    std::string bytes = "kept";
    EXPECT_FALSE(StoredFile::ReadFileBytes(mFolder / "none", 4, bytes));
    // Here the size passed in is enough for a refusal, as the file itself holds just the five
    // bytes of the last case.
    EXPECT_FALSE(StoredFile::ReadFileBytes(path, std::uintmax_t{StoredFile::kMaxFileSize} + 1, bytes));
    // A pipe in the file's place answers at once rather than waiting for a
    // writer.
    const auto pipe = mFolder / "pipe";
    // Opening a pipe for reading normally blocks until something opens it for writing, so a plain
    // open would hang the test here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(StoredFile::ReadFileBytes(pipe, 4, bytes));
    // Covers the three refusals above: the missing file, the size over the limit and the pipe.
    EXPECT_EQ(bytes, "kept");
}

TEST_F(StoredFileOnDiskTest, MissingFileIsRefused)
{
    ObjectInfo info;
    EXPECT_FALSE(StoredFile::ReadObjectInfo(mFolder / "none", info));
    EXPECT_FALSE(StoredFile::Read(mFolder / "none", {"Program", 2}, [](std::string_view) { return true; }, nullptr));
}

TEST_F(StoredFileOnDiskTest, MessageFilesRoundTripWithAndWithoutMetadata)
{
    const auto path = mFolder / "new" / "Product.settings";
    const ObjectInfo info = SampleInfo("settings");
    // The last argument says whether missing folders are created. With false the write fails and
    // leaves no folder behind; with true it makes the folder first.
    EXPECT_FALSE(WriteMessageToFile(path, SampleObject(), "ProductSettings", 4, &info, false));
    EXPECT_FALSE(std::filesystem::exists(mFolder / "new"));
    ASSERT_TRUE(WriteMessageToFile(path, SampleObject(), "ProductSettings", 4, &info, true));

    PayloadInfo message;
    ObjectInfo read;
    ASSERT_TRUE(ReadMessageFromFile(path, message, "ProductSettings", 4, &read));
    EXPECT_EQ(message.type(), "sample object");
    EXPECT_EQ(read.name(), "settings");
    std::string type;
    ASSERT_TRUE(ReadStorageTypeNameOfFile(path, &type));
    EXPECT_EQ(type, "ProductSettings");
    ObjectInfo only;
    // Emptied so that the check below sees what this next call writes, not the earlier result.
    type.clear();
    ASSERT_TRUE(ReadObjectInfoOfFile(path, &only, &type));
    EXPECT_EQ(only.name(), "settings");
    EXPECT_EQ(type, "ProductSettings");

    // Refusals change nothing.
    message.set_type("kept");
    read.set_name("kept");
    // The file holds version 4 of ProductSettings, so the first call fails on the version and the
    // second on the type.
    EXPECT_FALSE(ReadMessageFromFile(path, message, "ProductSettings", 5, &read));
    EXPECT_FALSE(ReadMessageFromFile(path, message, "Other", 4, nullptr));
    EXPECT_EQ(message.type(), "kept");
    EXPECT_EQ(read.name(), "kept");

    // Without metadata: reads alone, refuses a metadata request.
    std::string image;
    CodedStreamOutput out(image);
    ASSERT_TRUE(WriteMessageToStream(out, SampleObject(), "ProductSettings", 4, nullptr));
    CodedStreamInput plain(image);
    ASSERT_TRUE(ReadMessageFromStream(plain, message, "ProductSettings", 4, nullptr));
    EXPECT_EQ(message.type(), "sample object");
    // Reading moves a stream forward, so the second attempt needs a fresh one over the same bytes.
    CodedStreamInput asked(image);
    EXPECT_FALSE(ReadMessageFromStream(asked, message, "ProductSettings", 4, &read));
    EXPECT_FALSE(ReadObjectInfoOfBuffer(image, &read, nullptr));
    EXPECT_EQ(read.name(), "kept");
}

TEST(StoredFileTest, MetadataIsTheFirstObjectInfoPayloadAfterPayloadZero)
{
    // Payload 0 is itself an ObjectInfo; a middle payload has two frames.
    FileInfo h = Header(1, {{"ObjectInfo", 0}, {"Extra", 0}, {"ObjectInfo", 0}});
    h.mutable_payload_info(1)->set_num_items(2);
    // The metadata is frame 3, counting from 0. Counting one frame per payload would land on e1 in
    // frame 2, so the reader has to add up the item counts.
    const std::string bytes = BuildFile(h, {SampleInfo("object").SerializeAsString(), "e0", "e1",
        SampleInfo("meta").SerializeAsString()});
    ObjectInfo info;
    std::string type;
    ASSERT_TRUE(ReadObjectInfoOfBuffer(bytes, &info, &type));
    EXPECT_EQ(info.name(), "meta");
    EXPECT_EQ(type, "ObjectInfo");

    // No payload at all, or none after payload 0.
    EXPECT_FALSE(ReadObjectInfoOfBuffer(BuildFile(Header(1, {}), {}), &info, nullptr));
    EXPECT_FALSE(ReadStorageTypeNameOfBuffer(BuildFile(Header(1, {}), {}), &type));
    EXPECT_FALSE(ReadObjectInfoOfBuffer(BuildFile(Header(1, {{"ObjectInfo", 0}}), {"x"}), &info, nullptr));
    // Payload 0 is listed and named; it is format version 0 that makes this fail.
    EXPECT_FALSE(ReadStorageTypeNameOfBuffer(BuildFile(Header(0, {{"Program", 0}}), {"x"}), &type));
    // Both values are left from the successful read, since the refusals wrote to neither.
    EXPECT_EQ(info.name(), "meta");
    EXPECT_EQ(type, "ObjectInfo");
}

TEST(CodedStreamTest, LengthIsLittleEndianAndBoundedByBytesLeft)
{
    std::string bytes;
    CodedStreamOutput out(bytes);
    out.WriteFrame("abc");
    // The literal is split because abc would otherwise be read as further hex digits of the last
    // escape.
    EXPECT_EQ(bytes, std::string("\x03\x00\x00\x00" "abc", 7));

    // Six of the seven bytes: the length is complete and says 3, but only ab follows. The failed
    // read must give back the four length bytes as well.
    CodedStreamInput in(std::string_view(bytes).substr(0, 6));
    std::string_view frame;
    EXPECT_FALSE(in.ReadFrame(frame));
    EXPECT_EQ(in.Position(), 0u) << "a failed read consumes nothing";
}

} // namespace
} // namespace Quorvane
