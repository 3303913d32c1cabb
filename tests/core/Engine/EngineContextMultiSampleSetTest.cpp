#include "Engine/EngineContext.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Database/MultiSampleSet.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "Storage/ObjectInfo.pb.h"
#include "System/FileSystem.h"
#include "core/Database/MultiSampleSetTestZone.h"

extern char** environ;

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// What a tool prints on its standard output (its errors with it when
// `withErrors`), run without a shell, its standard input read from `input`
// ("/dev/null" for none).
std::string RunTool(std::vector<std::string> arguments, const std::string& input, bool withErrors)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return "the tool " + arguments[0] + " cannot be started";
    }
    std::string output;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count > 0)
            output.append(buffer, static_cast<std::size_t>(count));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        output += "(the tool failed)";
    return output;
}

std::string RunSqliteTool(const std::string& file, const std::string& sql)
{
    return RunTool({"sqlite3", "-batch", "-bail", "-init", "/dev/null", file, sql}, "/dev/null", true);
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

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
std::filesystem::path SourceRoot()
{
    return std::filesystem::weakly_canonical(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "..");
}

Uuid TextUuid(const char (&text)[17])
{
    return Uuid::FromBuffer(std::string(text, 16));
}

class TestProduct : public SoundLibraryProduct {
public:
    std::string GetProductNameCode() override { return "m52730"; }
    bool IsDateAndTimeValid() override { return true; }
};

// An engine context over a sandbox data root, rebuilt for a restart.
class EngineContextMultiSampleSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-msset-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot.string());
        SoundLibrary::DeleteInstance();
    }
    void TearDown() override
    {
        mContext.reset();
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    SoundLibrary* Build()
    {
        mContext.reset();
        EngineContext::Options options;
        options.voiceCount = 4;
        options.pcmHeapMegabytes = 1;
        mContext = std::make_unique<EngineContext>(options);
        SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
        if (library == nullptr || library->GetDatabase() == nullptr)
            return nullptr;
        SoundLibraryServices services = library->GetServices();
        services.product = &mProduct;
        library->InstallServices(services);
        return library;
    }

    std::string DatabaseFile() const { return (mRoot / "Internal" / "Database" / "quorvane.db").string(); }

    std::filesystem::path mRoot;
    TestProduct mProduct;
    MultiSampleSetTestZoneFactory mZones;
    std::unique_ptr<EngineContext> mContext;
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
        GetTestZone(set, 1)->multisample = second;
        GetTestZone(set, 1)->level = 50.0f;
        set.GetNameParameter().SetValue(ParameterValue("Layers"), Object::DIRECT);
        row = set.WriteToDatabase(0, nullptr);
        ASSERT_NE(row, 0);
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
    std::ofstream(message, std::ios::binary) << ObjectMessageOfStoredFile(storedBytes);
    const std::string decoded = RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
        "--proto_path=" + (SourceRoot() / "Modules").string(), "--decode=ZarnProtocolMessage.MultiSampleSet",
        "Bank/PCM/MultiSampleSet.proto"}, message.string(), false);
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
        EXPECT_EQ(read.GetCopiedFromDatabaseRowId(), multisampleRow);
        EXPECT_EQ(Uuid::FromBuffer(info.uuid()), uuid);
        EXPECT_EQ(info.name(), "Layers");
    }

    // A restart: the context and the library go, and come back.
    mContext.reset();
    SoundLibrary::DeleteInstance();
    library = Build();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(RunSqliteTool(DatabaseFile(), query), shown);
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

} // namespace
} // namespace Quorvane
