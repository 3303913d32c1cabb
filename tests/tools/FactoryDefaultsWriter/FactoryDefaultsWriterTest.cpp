/*
 * Checks the writer of the factory default files by running it, in process and as the built
 * program, into a temporary data root and comparing what lands on disk. Write fills the root;
 * OpenReader then builds an engine over a second scratch root, in which the written files are
 * loaded as a performance and a program. Objects loaded that way live in an inner block, so they
 * are gone before CloseReader takes the engine down. Expected identifiers come from the sample
 * bank writer's functions, so the two tools have to agree on how a bank's sine is named.
 */
#include "FactoryDefaultsWriter/FactoryDefaultsWriter.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramProduct.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineContext.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/StoredObjectFile.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "System/FileSystem.h"
#include "platform/DefaultMixer.h"
#include "platform/DefaultVoiceProduct.h"
#include "platform/EngineComponents.h"
#include "platform/TovikProgramProduct.h"
#include "TestSupport/BuildPaths.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the six trailing X of the pattern in place, so it needs a writable string and a
// name that ends in them. The check is an EXPECT because an ASSERT cannot be used in a function
// that returns a value.
fs::path MakeFolder(const char* name)
{
    std::string pattern = (fs::temp_directory_path() / name).string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

// A file that cannot be opened reads as an empty string, so a caller that uses the text as a
// reference has to check that it is not empty.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The parent folders are made first because an ofstream does not create them. Old content is
// replaced, and the unnamed stream closes at the end of its statement, so the next call finds the
// text on disk.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file below `root`, relative to it.
std::set<std::string> FilesBelow(const fs::path& root)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// The owner and bank number vary while the position in the bank is fixed, so two banks give two
// different identifiers for the same sound.
Uuid SineA4(std::uint8_t owner, std::uint16_t bank)
{
    return Uuid(QuorvaneTools::BankIdentifier(owner, bank, QuorvaneTools::kIdentifierKindMultiSample,
                                              QuorvaneTools::kStandardSineA4Position));
}

// The multisample the first velocity zone of the program's patch plays;
// the null UUID (with a failure) when the program has no such zone.
Uuid ZoneMultiSample(Program& program)
{
    // The slot may be null, and dynamic_cast also gives null for a patch of another type; both end
    // as one recorded failure instead of a crash.
    DynamicProgramPatch* slot = program.GetPatches().GetSlot(0);
    auto* patch = slot != nullptr ? dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch()) : nullptr;
    EXPECT_NE(patch, nullptr);
    if (patch == nullptr)
        return Uuid();
    MultiSampleSet& set = patch->GetOscillator().GetMultiSampleSet();
    EXPECT_EQ(set.GetVelocityLayers().GetNumChildren(), 1);
    DynamicMultiSampleSetVelocityZone* zoneSlot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0);
    auto* zone = zoneSlot != nullptr ? dynamic_cast<MultiSampleSetVelocityZone*>(zoneSlot->GetZone()) : nullptr;
    EXPECT_NE(zone, nullptr);
    return zone != nullptr ? zone->GetMultiSampleUuid() : Uuid();
}

// A target data root, and an engine context set up as the program sets up
// its own over a scratch root of its own (so that it holds no defaults read
// from the files under test), in which the written files are read back.
class FactoryDefaultsWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        mRoot = MakeFolder("factory-defaults-root-XXXXXX");
        mReadRoot = MakeFolder("factory-defaults-read-XXXXXX");
        SoundLibrary::DeleteInstance();
    }
    // Also runs after an ASSERT has left a test early, perhaps with the reader still open, so the
    // reader is closed before the folders go. The error_code overloads keep a failed removal from
    // throwing.
    void TearDown() override
    {
        CloseReader();
        std::error_code ignored;
        fs::remove_all(mRoot, ignored);
        fs::remove_all(mReadRoot, ignored);
    }

    // Reports the writer's message here and returns the result, so a caller can stop with
    // ASSERT_TRUE when there are no files to look at.
    bool Write(std::uint8_t owner, std::uint16_t bank)
    {
        std::string error;
        const bool written = QuorvaneTools::WriteFactoryDefaults(mRoot.string(), owner, bank, &error);
        EXPECT_TRUE(written) << error;
        return written;
    }

    // Builds from the bottom up: root path, makers, product, context, its installation, then the
    // pools, mixer and voices that need the context. CloseReader takes the objects down in the
    // reverse order.
    void OpenReader()
    {
        FileSystem::GetInstance()->SetRootPath(mReadRoot.string());
        EngineComponents::RegisterMakers();
        mProduct = std::make_unique<TovikProgramProduct>();
        EngineContext::Options options;
        options.pcmHeapMegabytes = 1;
        // The tests compare multisample identifiers and play nothing, so no sample bank has to
        // exist in the scratch root.
        options.loadSampleBanks = false;
        mContext = std::make_unique<EngineContext>(options);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ProgramProduct::Install(*mContext, mProduct.get());
        EngineComponents::InstallPools(*mContext);
        mMixer = std::make_unique<DefaultMixer>(*mContext);
        mMixer->Start();
        mVoices = std::make_unique<DefaultVoiceProduct>();
        mVoices->Initialize();
    }
    // Works whether or not OpenReader ran: the voices are tested first, and resetting an empty
    // pointer does nothing. The mixer goes before the context it was built on, and the
    // installation ends while its context still exists.
    void CloseReader()
    {
        if (mVoices)
            mVoices->Destroy();
        mVoices.reset();
        mMixer.reset();
        mInstall.reset();
        mContext.reset();
        mProduct.reset();
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
    }

    fs::path PerformancePath() const { return QuorvaneTools::FactoryPerformanceDefaultsPath(mRoot.string()); }
    fs::path ProgramPath() const { return QuorvaneTools::FactoryProgramDefaultsPath(mRoot.string()); }

    fs::path mRoot;
    fs::path mReadRoot;
    // Declared in the order they are built, so plain member destruction would also run from the
    // voices back to the product.
    std::unique_ptr<TovikProgramProduct> mProduct;
    std::unique_ptr<EngineContext> mContext;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<DefaultMixer> mMixer;
    std::unique_ptr<DefaultVoiceProduct> mVoices;
};

TEST_F(FactoryDefaultsWriterTest, WritesOnlyTheTwoFilesOfTheFactoryFolder)
{
    ASSERT_TRUE(Write(0, 1));
    EXPECT_EQ(PerformancePath(), mRoot / "Internal" / "Defaults" / "Factory" / "Performance.defaults");
    EXPECT_EQ(ProgramPath(), mRoot / "Internal" / "Defaults" / "Factory" / "Program.defaults");
    // The full set is compared, so a leftover temporary file or any other extra output fails the
    // test too.
    EXPECT_EQ(FilesBelow(mRoot), (std::set<std::string>{"Internal/Defaults/Factory/Performance.defaults",
                                                        "Internal/Defaults/Factory/Program.defaults"}));
}

// Each standard bank gives its own "Sine A4": the performance's one
// instrument track plays it, and the program file is that track's program.
TEST_F(FactoryDefaultsWriterTest, TheFilesReadBackAsOneInstrumentTrackPlayingTheSine)
{
    struct Case {
        std::uint8_t owner;
        std::uint16_t bank;
    };
    // Bank 0x1234 has two non-zero bytes: a number cut to eight bits on its way through the writer
    // would become 0x34 and give another identifier.
    for (const Case& bank : {Case{0, 1}, Case{2, 14}, Case{1, 0x1234}}) {
        SCOPED_TRACE(QuorvaneTools::BankFolderName(bank.owner, bank.bank));
        ASSERT_TRUE(Write(bank.owner, bank.bank));
        OpenReader();
        {
            Performance performance("");
            ASSERT_TRUE(StoredObjectFile::ReadFromFile(performance, PerformancePath(), nullptr));
            ASSERT_EQ(performance.GetTracks().GetSignalCount(), 1);
            DynamicTrack* track = performance.GetTracks().GetTrack(0);
            ASSERT_EQ(track->GetTrackType(), TrackType::Instrument);
            auto* instrument = dynamic_cast<InstrumentTrack*>(track->GetTrack());
            ASSERT_NE(instrument, nullptr);
            Program& trackProgram = instrument->GetProgramContainer().GetProgram();
            EXPECT_EQ(ZoneMultiSample(trackProgram), SineA4(bank.owner, bank.bank));

            Program program;
            ASSERT_TRUE(StoredObjectFile::ReadFromFile(program, ProgramPath(), nullptr));
            EXPECT_EQ(ZoneMultiSample(program), SineA4(bank.owner, bank.bank));
            // Comparing the serialised forms covers whatever a program stores, where the
            // identifier check covers one field.
            std::string fromPerformance;
            std::string alone;
            ASSERT_TRUE(trackProgram.WriteToBuffer(fromPerformance));
            ASSERT_TRUE(program.WriteToBuffer(alone));
            EXPECT_EQ(alone, fromPerformance);
        }
        CloseReader();
    }
}

// Defaults files already in the target root (here damaged ones) neither
// change what is written nor stop it; the user's file stays.
TEST_F(FactoryDefaultsWriterTest, DefaultsAlreadyThereDoNotChangeWhatIsWritten)
{
    // The first run supplies the reference bytes, so the test also needs two runs with the same
    // arguments to give identical files.
    ASSERT_TRUE(Write(0, 1));
    const std::string performance = ReadText(PerformancePath());
    const std::string program = ReadText(ProgramPath());
    const fs::path user = mRoot / "Internal" / "Defaults" / "User" / "Performance.defaults";
    WriteText(user, "not a stored object");
    WriteText(PerformancePath(), "not a stored object");

    ASSERT_TRUE(Write(0, 1));
    EXPECT_EQ(ReadText(PerformancePath()), performance);
    EXPECT_EQ(ReadText(ProgramPath()), program);
    EXPECT_EQ(ReadText(user), "not a stored object");
}

TEST_F(FactoryDefaultsWriterTest, RefusesAnEmptyDataRootAndAnUnwritableFolder)
{
    std::string error;
    EXPECT_FALSE(QuorvaneTools::WriteFactoryDefaults("", 0, 1, &error));
    EXPECT_FALSE(error.empty());

    // "Internal" is a file: the folder cannot be made.
    WriteText(mRoot / "Internal", "");
    // Cleared so that the text checked below can come from the second call alone.
    error.clear();
    EXPECT_FALSE(QuorvaneTools::WriteFactoryDefaults(mRoot.string(), 0, 1, &error));
    EXPECT_NE(error.find("Performance.defaults"), std::string::npos) << error;
}

// The shell splits the arguments at spaces and joins stderr to stdout, so messages on either
// stream reach the output string.
int RunProgram(const std::string& arguments, std::string* out)
{
    const std::string command =
        std::string(TestSupport::BuildPaths::FactoryDefaultsWriter()) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[512];
    out->clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        *out += buffer;
    // The pipe is read to its end before pclose waits for the program. A program ended by a signal
    // gives -1, which cannot be mistaken for an exit status of 0 to 255.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FactoryDefaultsWriterTest, ProgramWritesWhatIsMissingAndRejectsBadArguments)
{
    std::string out;
    const std::string folder = QuorvaneTools::FactoryDefaultsFolder(mRoot.string()).string();
    // The bank is given in hexadecimal here and as 14 further down; the byte comparison there
    // shows that both forms mean the same bank.
    ASSERT_EQ(RunProgram(mRoot.string() + " --owner 2 --bank 0x0e --if-missing", &out), 0) << out;
    // An exact match, so with the streams joined it also proves that no warning was printed.
    EXPECT_EQ(out, folder + "\n");
    const std::string performance = ReadText(PerformancePath());
    const std::string program = ReadText(ProgramPath());
    ASSERT_FALSE(performance.empty());
    ASSERT_FALSE(program.empty());

    // Both there: left alone, whatever they hold.
    WriteText(PerformancePath(), "kept");
    ASSERT_EQ(RunProgram(mRoot.string() + " --if-missing", &out), 0) << out;
    EXPECT_EQ(ReadText(PerformancePath()), "kept");

    // One missing: both are written.
    fs::remove(ProgramPath());
    ASSERT_EQ(RunProgram(mRoot.string() + " --owner 2 --bank 14 --if-missing", &out), 0) << out;
    EXPECT_EQ(ReadText(PerformancePath()), performance);
    EXPECT_EQ(ReadText(ProgramPath()), program);

    // The same program for the library's bank.
    ASSERT_TRUE(Write(2, 14));
    EXPECT_EQ(ReadText(PerformancePath()), performance);

    // 256 is one past an eight-bit owner and 70000 is past the sixteen-bit limit of 65535; the
    // others lack a value, name an unknown option or are not a number.
    for (const char* bad : {"--owner 256", "--bank 70000", "--bank", "--colour red", "--owner x"}) {
        EXPECT_EQ(RunProgram(mRoot.string() + " " + bad, &out), 2) << bad;
        EXPECT_NE(out.find("ERROR"), std::string::npos) << bad;
    }
    EXPECT_EQ(RunProgram("", &out), 2);
    // An option by itself does not count as the data root.
    EXPECT_EQ(RunProgram("--if-missing", &out), 2);
}

} // namespace
} // namespace Quorvane
