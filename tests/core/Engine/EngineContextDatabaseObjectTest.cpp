#include "Engine/EngineContext.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Database/FixedSizeSoundList.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/ObjectInfo.pb.h"
#include "System/FileSystem.h"

extern char** environ;

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using SetList = FixedSizeSoundList<64>;

// What the sqlite3 command line tool prints for a statement on the file (list
// mode, "|" between columns), run without a shell and without a start-up file.
std::string RunSqliteTool(const std::string& file, const std::string& sql)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<std::string> arguments = {"sqlite3", "-batch", "-bail", "-init", "/dev/null", file, sql};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return "the sqlite3 tool cannot be started";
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

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class TestProduct : public SoundLibraryProduct {
public:
    std::string GetProductNameCode() override { return "m52730"; }
    bool IsDateAndTimeValid() override { return true; }
};

// An engine context over a sandbox data root that holds a user bank, a stored
// file and the library's folders, rebuilt for a restart.
class EngineContextDatabaseObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-dbobject-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot.string());
        SoundLibrary::DeleteInstance();

        QuorvaneTools::BankContent bank;
        bank.owner = 2;
        bank.bankNumber = 3;
        bank.samples.push_back(QuorvaneTools::SampleContent{});
        bank.multisamples.push_back({"Sine", {QuorvaneTools::KeyZoneContent{}}, 0});
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot.string(), bank, QuorvaneTools::Damage::None, nullptr, &error))
            << error;
        mCollection = Uuid(QuorvaneTools::BankIdentifier(2, 3, QuorvaneTools::kIdentifierKindIndex,
            QuorvaneTools::kIdentifierPositionBank));

        // A stored file that no row names yet.
        mLooseFile = mRoot / "Internal" / "Database" / "Data" / "loose.soundlist";
        std::filesystem::create_directories(mLooseFile.parent_path());
        std::ofstream(mLooseFile, std::ios::binary) << "kept as it is";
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
    std::filesystem::path mLooseFile;
    Uuid mCollection;
    TestProduct mProduct;
    std::unique_ptr<EngineContext> mContext;
};

TEST_F(EngineContextDatabaseObjectTest, AWrittenSoundListShowsInTheToolReadsBackAndSurvivesARestart)
{
    SoundLibrary* library = Build();
    ASSERT_NE(library, nullptr);
    SoundLibrary::CollectionEntry entry;
    ASSERT_TRUE(library->GetCollection(mCollection, entry));
    EXPECT_EQ(entry.vendorName, "User");
    ASSERT_TRUE(library->SetCollectionPreload(mCollection, !entry.preload));
    const bool preload = !entry.preload;

    Db::Record program;
    program.set_data_type(Db::DATA_TYPE_PROGRAM);
    program.mutable_info()->set_name("Grand");
    program.mutable_info()->set_uuid(Uuid::Parse("6e1f8a52-0c1d-4b7e-9a55-3f2e1d0c9b8a").ToBuffer());
    const std::int64_t programRow = library->GetDatabase()->WriteRecordGetRowId(program);

    std::int64_t row = 0;
    Uuid uuid;
    {
        Context::ScopedInstall install(mContext.get());
        SetList list("Set List");
        list.GetNameParameter().SetValue(ParameterValue("Tour"), Object::DIRECT);
        list.GetItem(0)->SetValue(ParameterValue(programRow), Object::DIRECT);
        row = list.WriteToDatabase(0, nullptr);
        ASSERT_NE(row, 0);
        uuid = list.GetCopiedFromDatabaseUuid();
        ASSERT_FALSE(uuid.IsNull());
    }

    const std::string query = "SELECT ID, DataType, Name, Product, UUID, CreatedDateTime > 0 FROM SoundDatabase "
                              "WHERE ID = " + std::to_string(row);
    const std::string shown = RunSqliteTool(DatabaseFile(), query);
    EXPECT_EQ(shown, std::to_string(row) + "|16|Tour|m52730|" + UuidToBase64Text(uuid) + "|1\n");

    const std::filesystem::path stored = library->FindStoredObject(uuid);
    ASSERT_TRUE(std::filesystem::is_regular_file(stored));
    const std::string storedBytes = ReadBytes(stored);
    {
        Context::ScopedInstall install(mContext.get());
        SetList read("Read");
        ZarnProtocolMessage::ObjectInfo info;
        ASSERT_TRUE(read.ReadFromFile(stored.string(), &info));
        EXPECT_EQ(read.GetNameParameter().GetRawValue(), "Tour");
        EXPECT_EQ(read.GetItem(0)->GetRawValue(), programRow);
        EXPECT_EQ(read.GetItem(1)->GetRawValue(), 0);
        EXPECT_EQ(Uuid::FromBuffer(info.uuid()), uuid);
    }

    // A restart: the context and the library go, and come back.
    mContext.reset();
    SoundLibrary::DeleteInstance();
    library = Build();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(RunSqliteTool(DatabaseFile(), query), shown);
    EXPECT_EQ(RunSqliteTool(DatabaseFile(), "SELECT COUNT(*) FROM SoundDatabase"), "2\n");
    ASSERT_TRUE(library->GetCollection(mCollection, entry));
    EXPECT_EQ(entry.preload, preload);
    EXPECT_EQ(ReadBytes(stored), storedBytes);
    EXPECT_EQ(ReadBytes(mLooseFile), "kept as it is");
    {
        Context::ScopedInstall install(mContext.get());
        SetList loaded("Loaded");
        ASSERT_TRUE(loaded.CopyFromDatabase(row, Object::DIRECT));
        EXPECT_EQ(loaded.GetNameParameter().GetRawValue(), "Tour");
        EXPECT_EQ(loaded.GetItem(0)->GetRawValue(), programRow);
        EXPECT_EQ(loaded.GetCopiedFromDatabaseRowId(), row);
    }
}

} // namespace
} // namespace Quorvane
