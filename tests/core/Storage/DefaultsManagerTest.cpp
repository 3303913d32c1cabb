/*
 * Checks how default settings are loaded from files, held in memory under a storage type name,
 * recalled into objects and written back. The fixture points the process-wide file system at a
 * fresh folder, and a test fills the user and factory folders below it with small stored files. It
 * then loads them through the DefaultsManager and recalls them into a new object to see which text
 * arrives. Several tests also check that a failed load, write or install leaves the defaults
 * already held in place.
 */
#include "Storage/DefaultsManager.h"

#include "Storage/FileInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/TypedStorableObjectBase.h"
#include "System/FileSystem.h"
#include "core/Storage/ObjectTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

// A storable object of a chosen storage type name; its state is one text.
// The manager is process-wide and keeps what it loaded, so every test uses
// type names of its own.
class TypedObject : public TypedStorableObjectBase<ZarnProtocolMessage::PayloadInfo, ServerObject> {
public:
    TypedObject(const char* type, std::string text = "") : TypedStorableObjectBase("Object"), mType(type), mText(std::move(text)) {}
    // This name is the key by which defaults are found, so objects constructed with the same name
    // share them.
    const char* GetStorageTypeName() override { return mType; }
    void Store(ZarnProtocolMessage::PayloadInfo& message) const override { message.set_type(mText); }
    void Recall(const ZarnProtocolMessage::PayloadInfo& message) override { mText = message.type(); }

    // Kept as a bare pointer, so the name must outlive the object. The tests pass string literals.
    const char* mType;
    std::string mText;
};

class DefaultsManagerTest : public Testing::ObjectTest {
protected:
    DefaultsManagerTest()
    {
        // The process id and the test name keep runs side by side out of each other's folders. A
        // folder left over under the same name is removed first.
        mRoot = fs::temp_directory_path()
            / ("defaults-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        // The root has to be set before the two folders are asked for, because their paths are
        // built below it.
        FileSystem::GetInstance()->SetRootPath(mRoot.string());
        // Just the paths are taken here. The folders themselves are not created, and the tests
        // that start without a user folder depend on that.
        mUser = FileSystem::GetInstance()->GetDefaultsFolder("User");
        mFactory = FileSystem::GetInstance()->GetDefaultsFolder("Factory");
    }
    ~DefaultsManagerTest() override
    {
        // The file system object is shared by the whole process, so it is turned away from the
        // folder before the folder is deleted.
        FileSystem::GetInstance()->SetRootPath("");
        fs::remove_all(mRoot);
    }

    // Writes a stored-object file of `type` holding `text`.
    static void WriteDefaults(const fs::path& path, const char* type, const std::string& text)
    {
        TypedObject object(type, text);
        // A failed ASSERT_TRUE leaves this helper alone: the failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(object.WriteToFile(path, nullptr)) << path;
    }

    // Recalls into a new object and returns its text. The starting text "none" would show a recall
    // that reports success without changing anything, while a refused recall gives "(not
    // recalled)".
    static std::string Recalled(const char* type)
    {
        TypedObject object(type, "none");
        if (!object.RecallDefaultSettings())
            return "(not recalled)";
        return object.mText;
    }

    DefaultsManager& Manager() { return *DefaultsManager::GetInstance(); }

    fs::path mRoot;
    fs::path mUser;
    fs::path mFactory;
};

TEST_F(DefaultsManagerTest, FoldersLieBelowTheDataRoot)
{
    EXPECT_EQ(mUser, mRoot / "Internal" / "Defaults" / "User");
    EXPECT_EQ(mFactory, mRoot / "Internal" / "Defaults" / "Factory");
}

TEST_F(DefaultsManagerTest, UserDefaultsWinOverFactoryDefaults)
{
    WriteDefaults(mFactory / "PrecedenceType.defaults", "PrecedenceType", "factory");
    WriteDefaults(mUser / "PrecedenceType.defaults", "PrecedenceType", "user");
    // No user file of this type exists, so the factory file has to serve.
    WriteDefaults(mFactory / "FactoryOnlyType.defaults", "FactoryOnlyType", "factory only");
    EXPECT_TRUE(Manager().LoadAll());

    EXPECT_EQ(Recalled("PrecedenceType"), "user");
    EXPECT_EQ(Recalled("FactoryOnlyType"), "factory only");
    TypedObject none("NoDefaultsType");
    EXPECT_FALSE(none.HasDefaultSettings());
    EXPECT_FALSE(none.RecallDefaultSettings());
}

TEST_F(DefaultsManagerTest, OnlyFilesEndingInDefaultsAreLoadedAlsoFromSubFolders)
{
    // The four BackupType files in the user folder have valid contents, so it can only be their
    // names that keep them from being loaded.
    WriteDefaults(mUser / "BackupType.defaults.bak", "BackupType", "backup");
    WriteDefaults(mUser / "BackupType", "BackupType", "no extension");
    WriteDefaults(mUser / "BackupType.default", "BackupType", "other extension");
    WriteDefaults(mUser / "BackupType.Defaults", "BackupType", "other case");
    // Nothing stands before the dot, so there is no key to hold this file under, and asking for
    // the empty key must still give null.
    WriteDefaults(mUser / ".defaults", "", "empty key");
    WriteDefaults(mUser / "Nested" / "Deeper" / "NestedType.defaults", "NestedType", "nested");
    // A backup in the factory folder does not stand in for a user file either.
    WriteDefaults(mFactory / "BackupOnlyType.defaults~", "BackupOnlyType", "backup");
    // A pipe of a defaults name is passed over, not opened (that would block).
    ASSERT_EQ(::mkfifo((mUser / "PipeType.defaults").c_str(), 0600), 0);
    Manager().LoadAll();

    EXPECT_FALSE(TypedObject("BackupType").HasDefaultSettings());
    EXPECT_FALSE(TypedObject("BackupOnlyType").HasDefaultSettings());
    EXPECT_FALSE(TypedObject("PipeType").HasDefaultSettings());
    EXPECT_EQ(Manager().GetDefaults(""), nullptr);
    EXPECT_EQ(Recalled("NestedType"), "nested");
}

TEST_F(DefaultsManagerTest, KeysComeFromTheTextBeforeTheLastDot)
{
    struct Case {
        const char* name;
        const char* key;
    };
    // Only the last dot counts: "My.Program.defaults" gives "My.Program", whereas
    // "Performance.defaults.bak" ends in another extension and gives an empty key. The extension
    // must match in case too.
    const Case cases[] = {
        {"Performance.defaults", "Performance"},
        {"My.Program.defaults", "My.Program"},
        {"Performance.defaults.bak", ""},
        {"Performance", ""},
        {"Performance.", ""},
        {".defaults", ""},
        {"Performance.DEFAULTS", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultsManager::GetKeyOfFileName(c.name), c.key) << c.name;
}

TEST_F(DefaultsManagerTest, MissingUserFolderStillLoadsFactoryDefaults)
{
    WriteDefaults(mFactory / "NoUserFolderType.defaults", "NoUserFolderType", "factory");
    // Makes sure of the starting point: neither the fixture nor the write to the factory folder
    // has created the user folder.
    ASSERT_FALSE(fs::exists(mUser));
    EXPECT_TRUE(Manager().LoadAll());
    EXPECT_EQ(Recalled("NoUserFolderType"), "factory");
}

TEST_F(DefaultsManagerTest, WrittenDefaultsAreRecalledAtOnceByAnotherObject)
{
    WriteDefaults(mFactory / "WrittenType.defaults", "WrittenType", "factory");
    // Loads this one file under the given key, without going through the folders as LoadAll does.
    ASSERT_TRUE(Manager().LoadFile("WrittenType", (mFactory / "WrittenType.defaults").string()));
    ASSERT_EQ(Recalled("WrittenType"), "factory");

    // The user folder does not exist yet: writing creates it.
    TypedObject source("WrittenType", "written");
    ASSERT_TRUE(source.WriteAsDefaults());
    EXPECT_TRUE(fs::is_regular_file(mUser / "WrittenType.defaults"));
    // No load comes in between, so writing must also have replaced the factory text held in
    // memory.
    EXPECT_EQ(Recalled("WrittenType"), "written");

    // The defaults file is an ordinary stored-object file as well, so ReadFromFile can read it
    // directly.
    TypedObject fromFile("WrittenType");
    ASSERT_TRUE(fromFile.ReadFromFile(mUser / "WrittenType.defaults", nullptr));
    EXPECT_EQ(fromFile.mText, "written");
}

TEST_F(DefaultsManagerTest, FailedWriteKeepsTheHeldDefaults)
{
    WriteDefaults(mFactory / "FailedWriteType.defaults", "FailedWriteType", "factory");
    ASSERT_TRUE(Manager().LoadFile("FailedWriteType", (mFactory / "FailedWriteType.defaults").string()));
    // A file where the user folder should be.
    fs::create_directories(mUser.parent_path());
    // With a regular file under this name, the folder cannot be created and the write has to fail.
    std::ofstream(mUser) << "in the way";

    TypedObject source("FailedWriteType", "lost");
    EXPECT_FALSE(source.WriteAsDefaults());
    // The text "lost" must not get into memory when it could not be written to disk.
    EXPECT_EQ(Recalled("FailedWriteType"), "factory");
}

TEST_F(DefaultsManagerTest, UnknownTypeNameAndObjectsThatAreNotStorable)
{
    // Storable, but without a storage type name of its own.
    struct UnnamedObject : ServerObject {
        using ServerObject::ServerObject;
        bool IsStorable() override { return true; }
        void WriteToStream(CodedStreamOutput& out) override { out.WriteFrame(mText); }
        bool ReadFromStream(CodedStreamInput& in) override
        {
            std::string_view frame;
            if (!in.ReadFrame(frame))
                return false;
            // ReadFrame hands back a view, so the characters are copied into the object's own
            // string here.
            mText = frame;
            return true;
        }
        std::string mText;
    };
    UnnamedObject unnamed("Unnamed");
    unnamed.mText = "unnamed state";
    ASSERT_TRUE(unnamed.WriteAsDefaults());
    // Without a type name of its own the class falls back to "Unknown", which serves as both file
    // name and key. Another object of such a class therefore finds the same defaults.
    EXPECT_TRUE(fs::is_regular_file(mUser / "Unknown.defaults"));
    UnnamedObject other("Other");
    EXPECT_TRUE(other.HasDefaultSettings());
    ASSERT_TRUE(other.RecallDefaultSettings());
    EXPECT_EQ(other.mText, "unnamed state");

    // Not storable: neither writes nor recalls, although defaults of its
    // type ("Unknown") are held.
    Testing::CountedObject plain("Plain");
    EXPECT_FALSE(plain.WriteAsDefaults());
    EXPECT_FALSE(plain.RecallDefaultSettings());
}

TEST_F(DefaultsManagerTest, InstallCopiesIntoTheChosenFolderAndLoads)
{
    // Lies below the root but outside the defaults folders, so only Install can bring these files
    // in.
    const fs::path imported = mRoot / "import";
    WriteDefaults(imported / "InstalledType.defaults", "InstalledType", "imported");
    WriteDefaults(imported / "FactoryInstalledType.defaults", "FactoryInstalledType", "imported factory");
    WriteDefaults(imported / "InstalledType.defaults.bak", "InstalledType", "backup");

    // The second argument picks the target: true copies into the user folder, false into the
    // factory folder. The text can be recalled straight afterwards, with no separate load.
    ASSERT_TRUE(Manager().Install((imported / "InstalledType.defaults").string(), true));
    EXPECT_TRUE(fs::is_regular_file(mUser / "InstalledType.defaults"));
    EXPECT_EQ(Recalled("InstalledType"), "imported");

    ASSERT_TRUE(Manager().Install((imported / "FactoryInstalledType.defaults").string(), false));
    EXPECT_TRUE(fs::is_regular_file(mFactory / "FactoryInstalledType.defaults"));
    EXPECT_FALSE(fs::exists(mUser / "FactoryInstalledType.defaults"));
    EXPECT_EQ(Recalled("FactoryInstalledType"), "imported factory");

    // Not a defaults file, or not there: nothing is copied or held.
    EXPECT_FALSE(Manager().Install((imported / "InstalledType.defaults.bak").string(), true));
    EXPECT_FALSE(fs::exists(mUser / "InstalledType.defaults.bak"));
    EXPECT_FALSE(Manager().Install((imported / "MissingType.defaults").string(), true));
    EXPECT_EQ(Manager().GetDefaults("MissingType"), nullptr);
    // The refused installs have not disturbed what the earlier one put in place.
    EXPECT_EQ(Recalled("InstalledType"), "imported");

    // A folder that cannot be written raises a file-system error.
    fs::create_directories(mUser.parent_path());
    // This also takes away the factory file installed above. A regular file then stands where the
    // folder is needed, so the copy has nowhere to go.
    fs::remove_all(mFactory);
    std::ofstream(mFactory) << "in the way";
    EXPECT_THROW(Manager().Install((imported / "InstalledType.defaults").string(), false), fs::filesystem_error);
}

TEST_F(DefaultsManagerTest, LoadFileReplacesOnSuccessOnly)
{
    // The file names deliberately differ from the type, because LoadFile takes the key from its
    // first argument and not from the name of the file.
    WriteDefaults(mRoot / "a.defaults", "LoadFileType", "first");
    WriteDefaults(mRoot / "b.defaults", "LoadFileType", "second");
    ASSERT_TRUE(Manager().LoadFile("LoadFileType", (mRoot / "a.defaults").string()));
    ASSERT_TRUE(Manager().LoadFile("LoadFileType", (mRoot / "b.defaults").string()));
    EXPECT_EQ(Recalled("LoadFileType"), "second");
    // A file that cannot be read leaves the earlier contents under the key.
    EXPECT_FALSE(Manager().LoadFile("LoadFileType", (mRoot / "missing").string()));
    EXPECT_EQ(Recalled("LoadFileType"), "second");

    // Held bytes that are not a stored file of the type recall nothing.
    std::ofstream(mRoot / "garbage") << "not a stored file";
    // LoadFile holds the bytes without checking them, so it succeeds even here. The contents are
    // first examined on recall, which is why the object has default settings and still cannot
    // recall them.
    ASSERT_TRUE(Manager().LoadFile("LoadFileType", (mRoot / "garbage").string()));
    TypedObject object("LoadFileType", "kept");
    EXPECT_TRUE(object.HasDefaultSettings());
    EXPECT_FALSE(object.RecallDefaultSettings());
    // A recall that fails leaves the object's state as it was.
    EXPECT_EQ(object.mText, "kept");
}

} // namespace
} // namespace Quorvane
