/*
 * Builds a two-layer multisample set, writes it through the sound library and checks the result
 * with outside tools as well as with the program's own readers. sqlite3 shows the row, and protoc
 * decodes the message cut out of the stored file, so a mistake shared by writer and reader would
 * still show. The set is then read from the file, the library is restarted, and the set is loaded
 * by row id. The two uuids are readable text, which lets the decoded output be compared literally.
 */
#include "Engine/EngineContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Database/MultiSampleSet.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "core/Database/MultiSampleSetTestZone.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane {
namespace EngineContextMultiSampleSetTests {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Testing::ReadBytes;

// What a tool prints on its standard output (its errors with it when
// `withErrors`), its standard input read from `input` ("/dev/null" for none).
std::string RunTool(std::vector<std::string> arguments, const std::string& input, bool withErrors)
{
    return TestSupport::RunTool(std::move(arguments), input, withErrors).Transcript();
}

// What the sqlite3 tool prints for a statement on the file (list mode, "|"
// between columns), with "(the tool failed)" after it when it fails.
std::string RunSqliteTool(const std::string& file, const std::string& sql)
{
    return TestSupport::RunSqliteTool(file, sql).Transcript();
}

// Joins four bytes, lowest first: 10 01 00 00 gives 272. The cast to unsigned char keeps bytes of
// 0x80 and above from being sign-extended into the higher bits. The caller must check that all
// four bytes lie within the string, as operator[] does not.
std::uint32_t ReadLittleEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The object's message of a stored file: after the magic, the header frame
// and the object's size.
std::string ObjectMessageOfStoredFile(const std::string& file)
{
    // Each length is checked before the bytes it covers are read; a short file or a wrong magic
    // gives an empty string. With a header length of 20, headerEnd is 28, the size sits in bytes
    // 28 to 31 and the message starts at 32.
    if (file.size() < 8 || file.compare(0, 4, "Zarn") != 0)
        return {};
    const std::size_t headerEnd = 8 + ReadLittleEndian32(file, 4);
    if (file.size() < headerEnd + 4)
        return {};
    const std::size_t size = ReadLittleEndian32(file, headerEnd);
    if (file.size() < headerEnd + 4 + size)
        return {};
    return file.substr(headerEnd + 4, size);
}

// The schema folders of the source tree, beside the tests.
using TestSupport::SourceRoot;

// The array reference accepts only a literal of exactly 16 characters plus its terminator, and the
// terminator is left out of the uuid.
Uuid TextUuid(const char (&text)[17])
{
    return Uuid::FromBuffer(std::string(text, 16));
}

class EngineContextMultiSampleSetTest : public Testing::EngineContextSandbox {
protected:
    MultiSampleSetTestZoneFactory mZones;
};

TEST_F(EngineContextMultiSampleSetTest, AWrittenSetShowsInTheToolsReadsBackAndSurvivesARestart)
{
    SoundLibrary* library = Build();
    ASSERT_NE(library, nullptr);
    const Uuid sine = TextUuid("MultiSampleSine!");
    const Uuid second = TextUuid("SecondLayerUuid!");
    Db::Record multisample;
    multisample.set_data_type(Db::DATA_TYPE_MULTISAMPLE);
    multisample.mutable_info()->set_name("Sine");
    multisample.mutable_info()->set_uuid(sine.ToBuffer());
    const std::int64_t multisampleRow = library->GetDatabase()->WriteRecordGetRowId(multisample);
    ASSERT_NE(multisampleRow, 0);

    std::int64_t row = 0;
    Uuid uuid;
    {
        Context::ScopedInstall install(mContext.get());
        MultiSampleSet set("Set");
        // The multisample as the first layer (and the set's origin), then a
        // second layer.
        ASSERT_TRUE(set.CopyFromDatabase(multisampleRow, Object::DIRECT));
        ASSERT_EQ(set.GetVelocityLayers().CreateChildObject(-1, 1, Object::DIRECT), 1);
        // No row is written for this uuid: the layer keeps the reference by itself. The level of
        // 50 differs from the first layer's 100, so a level lost on the way would show.
        GetTestZone(set, 1)->multisample = second;
        GetTestZone(set, 1)->level = 50.0f;
        set.GetNameParameter().SetValue(ParameterValue("Layers"), Object::DIRECT);
        row = set.WriteToDatabase(0, nullptr);
        ASSERT_NE(row, 0);
        // After the write the set counts the new row as its origin, while the stored message still
        // names the multisample it was first copied from.
        uuid = set.GetCopiedFromDatabaseUuid();
        ASSERT_FALSE(uuid.IsNull());
    }

    const std::string query = "SELECT ID, DataType, Name, Product, UUID, CreatedDateTime > 0 FROM SoundDatabase "
                              "WHERE ID = " + std::to_string(row);
    const std::string shown = RunSqliteTool(DatabaseFile(), query);
    // A set fills no field of its own into the metadata: no product code.
    EXPECT_EQ(shown, std::to_string(row) + "|3|Layers||" + UuidToBase64Text(uuid) + "|1\n");

    const std::filesystem::path stored = library->FindStoredObject(uuid);
    ASSERT_TRUE(std::filesystem::is_regular_file(stored));
    const std::string storedBytes = ReadBytes(stored);
    const std::filesystem::path message = mRoot / "set.bin";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before protoc reads it.
    std::ofstream(message, std::ios::binary) << ObjectMessageOfStoredFile(storedBytes);
    const std::string decoded = RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
        "--proto_path=" + (SourceRoot() / "Modules").string(), "--decode=ZarnProtocolMessage.MultiSampleSet",
        "Bank/PCM/MultiSampleSet.proto"}, message.string(), false);
    // protoc prints only the fields that are present, and prints unknown ones by number, so this
    // exact match also rules out extra fields.
    EXPECT_EQ(decoded,
        "name: \"Layers\"\n"
        "velocity_zone {\n"
        "  multisample_reference {\n"
        "    uuid: \"MultiSampleSine!\"\n"
        "  }\n"
        "  level_percent: 100\n"
        "}\n"
        "velocity_zone {\n"
        "  multisample_reference {\n"
        "    uuid: \"SecondLayerUuid!\"\n"
        "  }\n"
        "  level_percent: 50\n"
        "}\n"
        "copied_from_uuid: \"MultiSampleSine!\"\n");

    {
        Context::ScopedInstall install(mContext.get());
        MultiSampleSet read("Read");
        ZarnProtocolMessage::ObjectInfo info;
        ASSERT_TRUE(read.ReadFromFile(stored.string(), &info));
        EXPECT_EQ(read.GetNameParameter().GetRawValue(), "Layers");
        ASSERT_EQ(read.GetVelocityLayers().GetNumChildren(), 2);
        EXPECT_EQ(GetTestZone(read, 0)->multisample, sine);
        EXPECT_EQ(GetTestZone(read, 1)->multisample, second);
        EXPECT_EQ(GetTestZone(read, 1)->level, 50.0f);
        // Read from the file, the origin is the multisample named by copied_from_uuid;
        // CopyFromDatabase below makes the copied row itself the origin.
        EXPECT_EQ(read.GetCopiedFromDatabaseRowId(), multisampleRow);
        EXPECT_EQ(Uuid::FromBuffer(info.uuid()), uuid);
        EXPECT_EQ(info.name(), "Layers");
    }

    // A restart: the context and the library go, and come back.
    library = Restart();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(RunSqliteTool(DatabaseFile(), query), shown);
    // The rows are the multisample and the set; the second layer's uuid gets none of its own.
    EXPECT_EQ(RunSqliteTool(DatabaseFile(), "SELECT COUNT(*) FROM SoundDatabase"), "2\n");
    EXPECT_EQ(library->FindStoredObject(uuid), stored);
    EXPECT_EQ(ReadBytes(stored), storedBytes);
    {
        Context::ScopedInstall install(mContext.get());
        MultiSampleSet loaded("Loaded");
        ASSERT_TRUE(loaded.CopyFromDatabase(row, Object::DIRECT));
        EXPECT_EQ(loaded.GetNameParameter().GetRawValue(), "Layers");
        ASSERT_EQ(loaded.GetVelocityLayers().GetNumChildren(), 2);
        EXPECT_EQ(GetTestZone(loaded, 1)->multisample, second);
        EXPECT_EQ(loaded.GetCopiedFromDatabaseRowId(), row);
    }
}

} // namespace EngineContextMultiSampleSetTests
} // namespace Quorvane
