/*
 * Checks an application context against fixed expectations: the extensions and categories it hands
 * out, the file types it registers, where its settings go and how the look shared by living
 * contexts comes and goes. SetUp starts a display and then JUCE, and each test builds its contexts
 * through MakeContext with a scripted client in place of an instrument. The table lookups work on
 * a fresh context, while settings, commands and registered file types are looked at after
 * Initialise. Contexts are locals of the test body, so they are gone before TearDown shuts JUCE
 * down.
 */
#include "Products/Common/Applications/Source/TessaloomApplicationContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Database/SoundDatabase.pb.h"
#include "Products/Common/Applications/Source/CommonLookAndFeel.h"
#include "Products/Common/Applications/Source/FileTypeRegistry.h"
#include "TestSupport/Updater/ScriptedInstrumentClient.h"
#include "TestSupport/Updater/TestDisplay.h"

namespace Quorvane::Tessaloom {
namespace ApplicationContextTests {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// A context on a display and home folder of the test's own: the shared look
// connects to the X server, the settings file lies below the home folder.
class ApplicationContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The display has to run before JUCE is initialised and before a context is made, since
        // both may reach for the X server.
        QUORVANE_START_TEST_DISPLAY(mDisplay);
        mHome = mDisplay.GetHome();
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { mJuce.reset(); }
    // The context takes ownership of its client. It is returned without Initialise, because some
    // tests look at its state before that call.
    static std::unique_ptr<TessaloomApplicationContext> MakeContext()
    {
        return std::make_unique<TessaloomApplicationContext>(std::make_unique<TestSupport::ScriptedInstrumentClient>());
    }
    std::filesystem::path SettingsFile() const
    {
        // Spelled out here rather than asked of the context, so that the context's own path is
        // tested against it. The file name carries "2.1" although the tests initialise with
        // version "2.1.0".
        return mHome / "ZARN" / "tessaloom" / "tessaloom Updater 2.1.preferences";
    }

    // Declared before mJuce, so it is destroyed after it: the display outlives JUCE even when
    // TearDown has not reset mJuce.
    TestSupport::TestDisplay mDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    std::filesystem::path mHome;
};

TEST_F(ApplicationContextTest, ExtensionsByStorageTypeAndLane)
{
    const auto context = MakeContext();
    // The lane decides for RhythmicStepGeneratorLane alone: Program with "Pitch Lane" is still
    // tlmprog, and TimingLane takes "Anything". Types are case-sensitive, so "performance" is
    // unknown, and what is not in the table gives the text "unknown" rather than an empty one.
    const struct {
        const char* type;
        const char* lane;
        const char* extension;
    } cases[] = {
        {"Performance", "", "tlmperf"},
        {"Program", "Pitch Lane", "tlmprog"},
        {"SoundList", "", "tlmsetlist"},
        {"TimingLane", "Anything", "tlmtimingln"},
        {"RhythmicStepGeneratorMasterControl", "", "tlmmasterln"},
        {"RhythmicStepGeneratorLane", "Sample Lane", "tlmsampleln"},
        {"RhythmicStepGeneratorLane", "Pitch Lane", "tlmpitchln"},
        {"RhythmicStepGeneratorLane", "Gate Lane", "tlmgateln"},
        {"RhythmicStepGeneratorLane", "Shape Lane", "tlmshapeln"},
        {"RhythmicStepGeneratorLane", "Step Seq Lane", "tlmstepseqln"},
        {"RhythmicStepGeneratorLane", "Volume Lane", "unknown"},
        {"RhythmicStepGeneratorLane", "", "unknown"},
        {"performance", "", "unknown"},
        {"", "", "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(context->GetExtensionForType(c.type, c.lane), c.extension) << c.type << " / " << c.lane;

    // The vectors are compared element by element, so the order counts too. These are fourteen
    // extensions, the bundle last.
    const std::vector<std::string> extensions = {"tlmperf",     "tlmprog",     "tlmscale",    "tlmsetlist",
                                                 "tlmeffect",   "tlmwaveseq",  "tlmmasterln", "tlmtimingln",
                                                 "tlmsampleln", "tlmpitchln",  "tlmgateln",   "tlmshapeln",
                                                 "tlmstepseqln", "tlmbundle"};
    EXPECT_EQ(context->GetTypeExtensions(), extensions);
    // Registration covers the same fourteen in the same order and then the backup, fifteen in all.
    // The test of the registered file types counts on that number.
    std::vector<std::string> registered = extensions;
    registered.push_back("tlmbackup");
    EXPECT_EQ(context->GetRegisteredExtensions(), registered);
    EXPECT_EQ(context->GetBundleExtension(), "tlmbundle");
    EXPECT_EQ(context->GetBackupExtension(), "tlmbackup");
}

TEST_F(ApplicationContextTest, CategoriesByDataTypeAndLane)
{
    const auto context = MakeContext();
    using Names = std::vector<std::string>;
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_SOUND_LIST, ""), (Names{"Factory", "User"}));
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_EFFECT, ""), (Names{"Factory", "User"}));
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_SCALE, ""), (Names{"Western", "Eastern", "Modern", "User"}));
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_WAVE_SEQUENCER, ""), (Names{"Tempo", "Time", "User"}));
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL, ""),
              (Names{"Tempo", "Time", "User"}));
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Pitch Lane"),
              (Names{"Simple", "Melodic", "Octaves", "Detune", "User"}));
    // For the long lists one end or the size is checked instead of every name.
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Sample Lane").front(),
              "Acoustic");
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Gate Lane"),
              (Names{"Simple", "Complex", "User"}));
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_PERFORMANCE, "").size(), 23u);
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_PROGRAM, "").back(), "Soundscape");
    EXPECT_EQ(context->GetCategoryNames(Db::DATA_TYPE_MULTISAMPLE, "").back(), "Waveform");
    // Lanes outside the table and data types without categories.
    EXPECT_TRUE(context->GetCategoryNames(Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Volume Lane").empty());
    EXPECT_TRUE(context->GetCategoryNames(Db::DATA_TYPE_SAMPLE, "").empty());
    EXPECT_TRUE(context->GetCategoryNames(Db::DATA_TYPE_UNKNOWN, "").empty());
    // A bare number compiles here, so the data type is not passed as the enumeration itself. A
    // value without categories has to give an empty list, not a failure.
    EXPECT_TRUE(context->GetCategoryNames(12345, "").empty());
}

TEST_F(ApplicationContextTest, NamesProductsAndRegisteredFileTypes)
{
    const auto context = MakeContext();
    EXPECT_EQ(context->GetProductName(), "tessaloom");
    EXPECT_EQ(context->GetProductUuid(), "326e443a-36fb-11e9-b01c-0023dfdf0b87");
    EXPECT_EQ(context->GetLogoResourceName(), "TessaloomLogomedium_png");
    EXPECT_EQ(context->GetSettingsFolderName(), "ZARN/tessaloom");
    // The product's modulation-source table, which nothing here uses yet.
    CommonPanel::ModulationSources* sources = context->GetModulationSources();
    // An ASSERT, because the pointer is used two lines further on.
    ASSERT_NE(sources, nullptr);
    CommonPanel::ModulationSourceList lfos;
    sources->AddLfoSources(lfos, true);
    ASSERT_EQ(lfos.size(), 4u);
    EXPECT_EQ(lfos[0].id, 719);
    EXPECT_EQ(lfos[3].id, 731);
    ASSERT_EQ(context->GetSupportedProducts().size(), 1u);
    // The name, the product code and the lowest version accepted. The connection tests hold
    // instruments to the same code and to 1.0.3.
    EXPECT_EQ(context->GetSupportedProducts()[0], (Common::SupportedProduct{"tessaloom", "m52730", "1.0.3"}));
    EXPECT_FALSE(context->IsBusy());
    EXPECT_FALSE(context->IsConnected());
    // The command manager comes into being with Initialise, so callers that run earlier get null.
    EXPECT_EQ(context->GetCommandManager(), nullptr);

    context->Initialise("tessaloom Updater 2.1.0", "2.1.0");
    EXPECT_EQ(context->GetApplicationName(), "tessaloom Updater 2.1.0");
    EXPECT_EQ(context->GetVersion(), "2.1.0");
    EXPECT_NE(context->GetCommandManager(), nullptr);
    EXPECT_NE(context->GetUndoManager(), nullptr);

    // The cast to a reference throws when the registry is of another kind, which fails the test
    // here instead of reading something else.
    const auto& values = dynamic_cast<Common::RecordingFileTypeRegistry&>(context->GetFileTypeRegistry()).GetValues();
    // One value for each of the fifteen extensions, then three for the class they share: its name,
    // its icon and its open command. The size is asserted because the indexes below run up to 17.
    ASSERT_EQ(values.size(), 15u + 3u);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(values[i].first,
                  "HKEY_CURRENT_USER\\Software\\Classes\\." + context->GetRegisteredExtensions()[i] + "\\");
        EXPECT_EQ(values[i].second, "tessaloomfile");
    }
    // The registered commands name the running executable, here the test itself, so the expected
    // path is found at run time.
    const std::string executable =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    EXPECT_EQ(values[15], std::make_pair(std::string("HKEY_CURRENT_USER\\Software\\Classes\\tessaloomfile\\"),
                                         std::string("tessaloom Updater 2.1.0 File")));
    EXPECT_EQ(values[16].first, "HKEY_CURRENT_USER\\Software\\Classes\\tessaloomfile\\DefaultIcon\\");
    EXPECT_EQ(values[16].second, "\"" + executable + "\",0");
    EXPECT_EQ(values[17].first, "HKEY_CURRENT_USER\\Software\\Classes\\tessaloomfile\\shell\\open\\command\\");
    // The quotes keep a path with spaces together as one argument; Windows puts the opened file's
    // path in place of %1.
    EXPECT_EQ(values[17].second, "\"" + executable + "\" \"%1\"");
}

TEST_F(ApplicationContextTest, TheSettingsFileLiesBelowTheHomeFolder)
{
    {
        const auto context = MakeContext();
        context->Initialise("tessaloom Updater 2.1.0", "2.1.0");
        // Owned by the context, so it is used inside this block alone. The block ends the context
        // before the file is read below.
        juce::PropertiesFile* settings = context->GetUserSettings();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->getFile().getFullPathName().toStdString(), SettingsFile().string());
        EXPECT_EQ(context->GetSettingsFolder(), SettingsFile().parent_path().string());
        settings->setValue("Key", "value");
        // Key names are case-sensitive.
        EXPECT_FALSE(settings->containsKey("key"));
    }
    // Saved when the context goes, as XML.
    std::ifstream in(SettingsFile());
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<?xml"), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"Key\" val=\"value\""), std::string::npos) << text;
}

TEST_F(ApplicationContextTest, AnUnreadableSettingsFileStartsWithTheDefaultsAndOneLine)
{
    std::filesystem::create_directories(SettingsFile().parent_path());
    // XML cut off in the middle of an attribute, which no parser can accept. The temporary stream
    // closes at the end of the statement, so the text is on disk before Initialise reads it.
    std::ofstream(SettingsFile()) << "<PROPERTIES><VALUE name=\"MainWindow\" val=";
    const auto context = MakeContext();
    // Started after the context is made, so that the one line counted below is what Initialise
    // writes.
    testing::internal::CaptureStderr();
    context->Initialise("tessaloom Updater 2.1.0", "2.1.0");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(errors.starts_with("ERROR: the settings file")) << errors;
    EXPECT_FALSE(context->GetUserSettings()->containsKey("MainWindow"));
    // What the user had is kept beside.
    EXPECT_TRUE(std::filesystem::exists(SettingsFile().string() + ".unreadable"));
}

TEST_F(ApplicationContextTest, TheLastContextResetsTheSharedLook)
{
    auto first = MakeContext();
    Common::CommonLookAndFeel* shared = Common::ApplicationContext::GetSharedLookAndFeel();
    ASSERT_NE(shared, nullptr);
    // The shared look is also JUCE's default, so components without a look of their own use it.
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    EXPECT_EQ(shared->getTypefaceForFont(juce::Font(12.0f))->getName(), "Roboto");
    auto second = MakeContext();
    EXPECT_EQ(Common::ApplicationContext::GetLivingContextCount(), 2);
    // Read again, because the second context may have put another look in place. The earlier
    // pointer is not used after this.
    Common::CommonLookAndFeel* replaced = Common::ApplicationContext::GetSharedLookAndFeel();
    // The older context goes first: as long as one is left, the look must stay, whichever context
    // made it.
    first.reset();
    EXPECT_EQ(Common::ApplicationContext::GetSharedLookAndFeel(), replaced);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), replaced);
    second.reset();
    EXPECT_EQ(Common::ApplicationContext::GetLivingContextCount(), 0);
    EXPECT_EQ(Common::ApplicationContext::GetSharedLookAndFeel(), nullptr);
    // JUCE always returns some default look, so the test asks for its type: a null cast means the
    // product's look is no longer installed.
    EXPECT_EQ(dynamic_cast<Common::CommonLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

} // namespace ApplicationContextTests
} // namespace Quorvane::Tessaloom
