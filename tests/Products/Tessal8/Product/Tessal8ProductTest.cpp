/*
 * Exercises the hardware product piece by piece, from its identity codes and client check to
 * storage figures, firmware flashing and calibration. Tests make their products on the spot and
 * use them without Initialize or a root object, so what they check has to work on a product that
 * was only constructed. The fixture installs a context and directs the process-wide file system
 * into a temporary folder. TearDown resets the file system root and the path prefix, since both
 * outlast a single test.
 */
#include "Products/Tessal8/Product/Tessal8ProductHardware.h"

#include "Bank/ProgramProduct.h"
#include "Products/Tessal8/Product/Tessal8MainApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Bank/Performance.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Parameter/ParameterBase.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Products/Tessal8/MainLib/Tessal8Product.pb.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"
#include "System/SystemPaths.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "tests/Products/Common/MainLib/RecordingFrontPanel.h"

namespace Quorvane::Tessal8 {
namespace Tessal8ProductTests {

namespace fs = std::filesystem;

// Owns a uniquely named directory for as long as the object lives, and deletes it with everything
// inside at the end.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tessal8-product-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and afterwards pattern holds the real name. If it fails, the path is left empty.
        mPath = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder()
    {
        // With an error code, remove_all reports failure without throwing. An exception leaving a
        // destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    const fs::path& GetPath() const { return mPath; }

private:
    fs::path mPath;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// missing file shows up as a failed comparison.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The product with a recording panel and a free-space figure of the test's.
class TestProduct : public ProductHardware {
public:
    CommonProduct::RecordingFrontPanel* GetRecordingPanel()
    {
        // The unchecked cast relies on MakeFrontPanel below creating this very type.
        return static_cast<CommonProduct::RecordingFrontPanel*>(GetFrontPanel());
    }
    bool GetInternalFreeSpace(std::uint64_t& bytes) override
    {
        if (!internalIsFolder)
            return ProductHardware::GetInternalFreeSpace(bytes);
        bytes = freeBytes;
        return true;
    }

    // When false, the real product measures the folder on disk. When true, freeBytes is the answer
    // and the disk is not consulted.
    bool internalIsFolder = false;
    std::uint64_t freeBytes = 0;

protected:
    std::unique_ptr<CommonProduct::FrontPanelInterface> MakeFrontPanel(int startMode) override
    {
        return std::make_unique<CommonProduct::RecordingFrontPanel>(startMode);
    }
};

class Tessal8ProductTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some tests change the prefix, so it is saved before any of them runs and put back in
        // TearDown.
        mPreviousPrefix = SystemPaths::GetPrefix();
        // The root has to be set first, because CreateRootFolders builds the folders beneath it.
        FileSystem::GetInstance()->SetRootPath((mFolder.GetPath() / "data").string());
        FileSystem::GetInstance()->CreateRootFolders();
    }
    void TearDown() override
    {
        FileSystem::GetInstance()->SetRootPath("");
        SystemPaths::SetPrefix(mPreviousPrefix);
    }

    // System preferences of the test, in its folder, told the product's
    // device-number rule.
    std::unique_ptr<SystemPreferences> MakePreferences(ProductBaseWithBonjour& product)
    {
        SystemPreferences::Options options;
        options.file = mFolder.GetPath() / SystemPreferences::kFileName;
        options.writeDelayMs = 60000;
        options.announceDelayMs = 60000;
        // The lambda keeps a reference to the product, so the product must outlive the
        // preferences. The tests ensure this by declaring the product first.
        options.setDeviceNumber = [&product](int number) {
            product.SetDeviceNumber(static_cast<std::uint32_t>(number));
        };
        return std::make_unique<SystemPreferences>(options);
    }
    static void SetChild(ServerObject& parent, const char* name, const ParameterValue& value)
    {
        auto* parameter = dynamic_cast<ParameterBase*>(parent.FindChildByName(name));
        ASSERT_NE(parameter, nullptr) << name;
        parameter->SetValue(value, Object::EDIT);
    }
    static std::string ChildText(ServerObject& parent, const char* name)
    {
        auto* parameter = dynamic_cast<ParameterBase*>(parent.FindChildByName(name));
        // The marker text keeps a missing parameter apart from one whose text is empty.
        return parameter != nullptr ? std::string(parameter->GetValue().GetString()) : std::string("<none>");
    }

    Context mContext;
    // Declared after mContext so that the context exists when it is installed, and is still alive
    // when it is uninstalled.
    Context::ScopedInstall mInstall{&mContext};
    TemporaryFolder mFolder;
    std::string mPreviousPrefix;
};

TEST_F(Tessal8ProductTest, KeyboardIdentityAndUsbFilesFollowTheKeyScannersWord)
{
    struct Case {
        std::uint16_t word;
        int keys;
        bool aftertouch;
        int memberCode;
        const char* usbName;
        const char* usbId;
    };
    // Two bits of the word matter here. 0x0001 selects 61 keys over 37, along with the member
    // code, USB name and USB id that belong to that size, and 0x0100 adds aftertouch without
    // changing the rest. The rows cover all four combinations: 0x0101, for example, has 61 keys
    // and aftertouch but the same USB identity as 0x0001.
    const Case cases[] = {
        {0x0001, 61, false, 13, "tessaloom SE", "0x0f0c"},
        {0x0000, 37, false, 5, "tessaloom", "0x0f09"},
        {0x0101, 61, true, 13, "tessaloom SE", "0x0f0c"},
        {0x0100, 37, true, 5, "tessaloom", "0x0f09"},
    };
    // The prefix moves /etc into the temporary folder, so the machine's own files are not touched.
    SystemPaths::SetPrefix((mFolder.GetPath() / "system").string());
    fs::create_directories(SystemPaths::Map("/etc"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ProductHardware product;
        product.SetKeyScannerWord(c.word);
        EXPECT_EQ(product.GetKeyScannerWord(), c.word);
        EXPECT_EQ(product.GetKeyCount(), c.keys);
        EXPECT_EQ(product.HasAftertouch(), c.aftertouch);
        EXPECT_EQ(product.GetMidiMemberCode(), c.memberCode);
        EXPECT_EQ(product.GetMidiFamilyCode(), 219);
        // Neighbouring rows expect different texts, so a file that was not rewritten, or was
        // appended to, fails the comparison in the next pass.
        product.WriteUsbGadgetIdentity();
        EXPECT_EQ(ReadText(SystemPaths::Map(SystemPaths::kUsbProductNameFile)), std::string(c.usbName) + "\n");
        EXPECT_EQ(ReadText(SystemPaths::Map(SystemPaths::kUsbProductIdFile)), std::string(c.usbId) + "\n");
    }
    ProductHardware product;
    EXPECT_EQ(product.GetProductName(), "tessaloom");
    EXPECT_EQ(product.GetProductNameCode(), "m52730");
    EXPECT_EQ(product.GetProductVersion(), "2.1.0");
    EXPECT_EQ(product.GetVoiceCount(), 64);
    EXPECT_EQ(product.GetDeviceNumber(), 1u);
    EXPECT_TRUE(product.HasVectorEnvelope());
    EXPECT_FALSE(product.HasGryzePhysics());
    EXPECT_EQ(product.GetNetworkInterfaceName(), "usb0");
    // This is 64 MiB: 64 * 1024 * 1024 bytes.
    EXPECT_EQ(product.GetUserSampleBankMemory(), 67108864);
    EXPECT_EQ(product.GetCalibrationFileName(), "tessaloom.calibration");
    EXPECT_EQ(product.GetBootKernelLine(), "kernel=\"kernel.img\"");
    EXPECT_EQ(product.GetBootInitramfsLine(), "initramfs scriptexecute.img");
    // A folder that is not there: the files are skipped.
    fs::remove_all(SystemPaths::Map("/etc"));
    product.WriteUsbGadgetIdentity();
    EXPECT_FALSE(fs::exists(SystemPaths::Map(SystemPaths::kUsbProductNameFile)));
}

TEST_F(Tessal8ProductTest, TheIdentityReplyCarriesTheGlobalChannelOurMakerAndTheCodes)
{
    ProductHardware product;
    std::unique_ptr<SystemPreferences> preferences = MakePreferences(product);
    product.SetSystemPreferences(preferences.get());
    SetChild(*preferences, "Global Channel", ParameterValue(static_cast<std::int32_t>(3)));
    std::uint8_t reply[13] = {};
    ASSERT_TRUE(product.GetIdentityReply(reply));
    // The framing F0 and F7 are left out. 7E and the channel come first, then 06 02 marks an
    // identity reply. Codes are split into 7-bit halves, low half first: family 219 is 91 + 1 *
    // 128, giving 5B 01, and member 5 gives 05 00. The last four bytes carry version 2.1.0 with a
    // trailing zero.
    const std::vector<std::uint8_t> expected37 = {0x7E, 3, 0x06, 0x02, CommonProduct::Product::kMidiManufacturerId,
                                                  0x5B, 0x01, 0x05, 0x00, 2, 1, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 13), expected37);
    // The key count changes the member code to 13. It fits into the low half at index 7, so the
    // high half at index 8 stays 0.
    product.SetKeyScannerWord(0x0001);
    ASSERT_TRUE(product.GetIdentityReply(reply));
    EXPECT_EQ(reply[7], 13);
    EXPECT_EQ(reply[8], 0);
}

TEST_F(Tessal8ProductTest, TheDamperCarriesOverOnTheGlobalChannel)
{
    struct Case {
        int channel;
        std::uint8_t status;
    };
    // The status is B0 plus the channel, with the channel held to 0 through 15. Channel 3 gives
    // B3, while -1 is treated as 0 and 16 as 15, so an out-of-range channel cannot spill into
    // another kind of message.
    for (const Case& c : {Case{-1, 0xB0}, Case{0, 0xB0}, Case{3, 0xB3}, Case{15, 0xBF}, Case{16, 0xBF}}) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(CommonProduct::Product::DamperStatusForChannel(c.channel), c.status);
    }
    ProductHardware product;
    auto oldPerformance = std::make_unique<Performance>("Old");
    auto newPerformance = std::make_unique<Performance>("New");
    oldPerformance->SetActive(true);
    newPerformance->SetActive(true);
    // The 0 between two pressed values shows that a released pedal is carried over too: it has to
    // replace the 127 left in the new performance by the pass before.
    for (int damper : {127, 0, 90}) {
        SCOPED_TRACE(damper);
        // Controller 64 is the damper pedal, and B0 sends it on the first channel.
        oldPerformance->HandleMidiMessage(MidiMessageContext{}, MidiMessage(0xB0, 64, static_cast<std::uint8_t>(damper)));
        product.CarryOverControllerState(oldPerformance.get(), *newPerformance);
        EXPECT_EQ(newPerformance->GetChannelValues(0).GetController(64), damper);
    }
    // With no old performance the pedal counts as released, so the 90 from the last pass drops to
    // 0 and notes are not left held.
    product.CarryOverControllerState(nullptr, *newPerformance);
    EXPECT_EQ(newPerformance->GetChannelValues(0).GetController(64), 0);
    oldPerformance->SetActive(false);
    newPerformance->SetActive(false);
}

TEST_F(Tessal8ProductTest, OnlyTheRetiredLibrarianIsRefused)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    ProductHardware product;
    // The name must match exactly, including case: the same words in lower case are accepted. The
    // version is the same in each case, so the name alone decides.
    for (const Case& c : {Case{"tessaloom Sound Librarian", false}, Case{"tessaloom sound librarian", true},
                          Case{"Editor/Librarian", true}, Case{"", true}}) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(product.AllowClient(c.name, "9.9", reason), c.accepted);
        // An accepted client leaves the reason empty, and a refused one gets the fixed text.
        EXPECT_EQ(reason, c.accepted ? "" : Product::kRetiredClientReason);
    }
}

TEST_F(Tessal8ProductTest, TheDeviceNumberNamesTheServer)
{
    ProductHardware product;
    std::unique_ptr<SystemPreferences> preferences = MakePreferences(product);
    product.SetSystemPreferences(preferences.get());
    product.UpdateServerName();
    EXPECT_EQ(ChildText(*preferences, "Server Name"), "Zarn tessaloom 1");
    // The preferences' device number goes through the product.
    SetChild(*preferences, "Network IP Node", ParameterValue(static_cast<std::int32_t>(12)));
    EXPECT_EQ(product.GetDeviceNumber(), 12u);
    EXPECT_EQ(ChildText(*preferences, "Server Name"), "Zarn tessaloom 12");
    // Without preferences nothing is named (and nothing fails).
    product.SetSystemPreferences(nullptr);
    // The product's own name still follows the number. Only the copy kept in the preferences is
    // skipped.
    product.SetDeviceNumber(7);
    EXPECT_EQ(product.GetDeviceName(), "Zarn tessaloom 7");
}

TEST_F(Tessal8ProductTest, FreeStorageKeepsTheReserveBack)
{
    // The reserve is 100 MiB: 100 * 1024 * 1024 bytes.
    constexpr std::uint64_t kReserve = 104857600;
    struct Case {
        std::uint64_t free;
        std::uint64_t available;
    };
    TestProduct product;
    product.internalIsFolder = true;
    // The values are unsigned, so one byte below the reserve must give 0 and not wrap round to a
    // huge number. Exactly the reserve also gives 0, and one byte more gives 1.
    for (const Case& c : {Case{0, 0}, Case{kReserve - 1, 0}, Case{kReserve, 0}, Case{kReserve + 1, 1},
                          Case{kReserve + 204800, 204800}}) {
        SCOPED_TRACE(c.free);
        product.freeBytes = c.free;
        EXPECT_EQ(product.GetAvailableUserStorageSpace(), c.available);
    }
    // The real figure: "Internal" missing, or not a folder, is full.
    product.internalIsFolder = false;
    const std::string internal = FileSystem::GetInstance()->GetInternalPath();
    fs::remove_all(internal);
    EXPECT_EQ(product.GetAvailableUserStorageSpace(), 0u);
    // Now something exists at the path but is a plain file, so a check for mere existence would
    // not be enough.
    std::ofstream(internal) << "not a folder";
    EXPECT_EQ(product.GetAvailableUserStorageSpace(), 0u);
}

TEST_F(Tessal8ProductTest, FirmwareIsFlashedPanel1Panel0KeyScannerThroughTheEmulators)
{
    SystemPaths::SetPrefix((mFolder.GetPath() / "system").string());
    const fs::path firmware = SystemPaths::Map(SystemPaths::kFirmwareFolder);
    fs::create_directories(firmware);
    // The files are created in a different order from the one expected below, so the flashing
    // order has to come from the product and not from the folder.
    for (const char* name : {"Tessaloom_Panel0Firmware.bin", "Tessaloom_Panel1Firmware.bin",
                             "Tessaloom_KeyScannerFirmware.bin"}) {
        std::ofstream out(firmware / name, std::ios::binary);
        out << std::string(4096, '\x5A');
    }
    // The emulated controllers start at version 1.0.0 and answer 2.1.0 once flashed, the same
    // number as GetProductVersion gives.
    auto options = TovikPi::EmulatedMicroControllers::Options::AllAt({1, 0, 0});
    for (auto& mcu : options.mcu)
        mcu.versionAfterFlash = {2, 1, 0};
    TovikPi::EmulatedMicroControllers controllers(options);
    TovikPi::MicroControllers::Install(&controllers);
    ProductHardware product;
    // The result is stored, not asserted at once, so that the emulators are uninstalled first.
    // They are local to this test, and an early return would leave the global pointer aimed at a
    // destroyed object.
    const bool flashed = product.FlashMicroControllerFirmware();
    TovikPi::MicroControllers::Install(nullptr);

    EXPECT_TRUE(flashed);
    const TovikPi::FirmwareUpdate& update = product.GetLastFirmwareUpdate();
    // The size is a fatal check because the lines below index all three steps.
    ASSERT_EQ(update.steps.size(), 3u);
    EXPECT_EQ(update.steps[0].id, TovikPi::McuId::kPanel1);
    EXPECT_EQ(update.steps[1].id, TovikPi::McuId::kPanel0);
    EXPECT_EQ(update.steps[2].id, TovikPi::McuId::kKeyScanner);
    EXPECT_EQ(fs::path(update.steps[0].path), firmware / "Tessaloom_Panel1Firmware.bin");
    EXPECT_EQ(fs::path(update.steps[1].path), firmware / "Tessaloom_Panel0Firmware.bin");
    EXPECT_EQ(fs::path(update.steps[2].path), firmware / "Tessaloom_KeyScannerFirmware.bin");

    // Without controllers the update cannot begin and nothing is flashed.
    ProductHardware alone;
    EXPECT_FALSE(alone.FlashMicroControllerFirmware());
    EXPECT_TRUE(alone.GetLastFirmwareUpdate().steps.empty());
}

TEST_F(Tessal8ProductTest, CollectionMembershipNumbersTheRecordsAndTellsOfStepSequences)
{
    // Overrides the notification to collect the row ids that the product reports while it goes
    // through the records.
    class RecordingProduct : public ProductHardware {
    public:
        void OnStepSequencerRecordInCollection(std::int64_t rowId) override { stepSequences.push_back(rowId); }
        std::vector<std::int64_t> stepSequences;
    };
    std::vector<ZarnProtocolMessage::SoundDatabase::Record> records(3);
    records[0].set_id(11);
    records[1].set_id(12);
    // Only this record is a step sequence, so its id, 12, is the only one that may be reported.
    records[1].set_data_type(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER);
    records[2].set_id(13);
    // A name set beforehand shows that the membership is added to the existing info and does not
    // replace it.
    records[2].mutable_info()->set_name("kept");
    RecordingProduct product;
    product.SetCollectionMembership("Factory", records);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].info().collection_name(), "Factory");
        // Numbering starts at 0 and follows the position in the vector, not the record ids 11 to
        // 13.
        EXPECT_EQ(records[i].info().index_in_collection(), static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(records[2].info().name(), "kept");
    EXPECT_EQ(product.stepSequences, std::vector<std::int64_t>{12});
}

TEST_F(Tessal8ProductTest, TheMainAppMakesTheHardwareProductAndItsProgramAnswers)
{
    Tessal8MainApp app;
    EXPECT_TRUE(app.HasMicroControllers());
    EXPECT_EQ(app.GetPcmHeapMegabytes(), 275);
    EXPECT_EQ(app.GetFirmwarePrefix(), "Tessaloom");
    std::unique_ptr<EngineProduct> made = app.CreateProduct();
    // The application returns only the general product type. The cast checks that the hardware
    // product is behind it, while made keeps the ownership.
    auto* product = dynamic_cast<ProductHardware*>(made.get());
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->GetDeviceNumber(), 1u);
    EXPECT_EQ(product->GetKeyScannerWord(), 0);
    // A product that was only constructed has no randomizer yet, since Initialize creates it.
    EXPECT_EQ(product->GetRandomizer(), nullptr);

    ProgramProduct* programs = app.GetProgramProduct(made.get());
    ASSERT_NE(programs, nullptr);
    EXPECT_STREQ(programs->GetProductName(), "m52730");
    EXPECT_FALSE(programs->HasAmpEGMacroModifiers());
    EXPECT_FALSE(programs->HasFilterMacroModifiers());
    EXPECT_FALSE(programs->HasPitchLfoMacroModifiers());
    EXPECT_EQ(programs->GetFixedMacroModifierCount(), 0);
    EXPECT_TRUE(programs->IsPerformanceVectorEGEnabled());
    EXPECT_FALSE(programs->IsTouchPadPhysicsEnabled());

    // The new performance hears the old one's damper through the product.
    auto oldPerformance = std::make_unique<Performance>("Old");
    auto newPerformance = std::make_unique<Performance>("New");
    oldPerformance->SetActive(true);
    newPerformance->SetActive(true);
    oldPerformance->HandleMidiMessage(MidiMessageContext{}, MidiMessage(0xB0, 64, 100));
    // The new performance received no MIDI message itself, so the 100 can only have come across
    // with this call.
    programs->PerformanceChanged(oldPerformance.get(), *newPerformance);
    EXPECT_EQ(newPerformance->GetChannelValues(0).GetController(64), 100);
    oldPerformance->SetActive(false);
    newPerformance->SetActive(false);
    // A product without the family's interface has no answers of its own.
    EXPECT_EQ(app.GetProgramProduct(nullptr), nullptr);
}

// Builds a calibration whose pitch minimum and mod maximum tell it apart from others. The tests
// compare serialized bytes, so the expected value is built here in the same way.
ZarnProtocolMessage::Tessal8::FrontPanelCalibration MakeCalibration(float pitchMin, float modMax)
{
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
    calibration.mutable_controllers_section()->mutable_pitch_wheel()->set_min(pitchMin);
    calibration.mutable_controllers_section()->mutable_pitch_wheel()->set_center(0.5f);
    calibration.mutable_controllers_section()->mutable_mod_wheel()->set_max(modMax);
    return calibration;
}

TEST_F(Tessal8ProductTest, CalibrationDataRoundTripsAndBadBytesAreRefused)
{
    TestProduct product;
    ASSERT_NE(product.CreateFrontPanel(0), nullptr);
    CommonProduct::RecordingFrontPanel& panel = *product.GetRecordingPanel();
    panel.calibration = MakeCalibration(0.125f, 0.75f);

    std::string bytes;
    ASSERT_TRUE(product.GetCalibrationData(bytes));
    // The live calibration is changed in between, so the first one can only return by way of the
    // saved bytes.
    panel.calibration = MakeCalibration(0.0f, 1.0f);
    ASSERT_TRUE(product.SetCalibrationData(bytes));
    EXPECT_EQ(panel.calibration.SerializeAsString(), MakeCalibration(0.125f, 0.75f).SerializeAsString());

    // Bytes that do not parse as a whole: refused, the calibration stays.
    const int applied = panel.calibrationsApplied;
    // Three ways to be malformed: valid data cut short by two bytes, a field that announces 127
    // bytes but has one, and a number whose bytes all say that another follows.
    for (const std::string& bad : {bytes.substr(0, bytes.size() - 2), std::string("\x0a\x7f\x01", 3),
                                   std::string("\xff\xff\xff", 3)}) {
        EXPECT_FALSE(product.SetCalibrationData(bad));
    }
    // The count matters beside the value: applying an identical calibration again would not show
    // in the bytes.
    EXPECT_EQ(panel.calibrationsApplied, applied);
    EXPECT_EQ(panel.calibration.SerializeAsString(), MakeCalibration(0.125f, 0.75f).SerializeAsString());

    // Without a panel there is no calibration to get or set.
    ProductHardware bare;
    EXPECT_FALSE(bare.GetCalibrationData(bytes));
    EXPECT_FALSE(bare.SetCalibrationData(bytes));
}

TEST_F(Tessal8ProductTest, AnOlderSettingsFilesCalibrationMovesIntoTheCalibrationFileOnce)
{
    const std::string settingsFolder = (mFolder.GetPath() / "settings").string();
    fs::create_directories(settingsFolder);
    // Older settings kept the calibration within the settings message, in a field that is now
    // deprecated. Filling it is intended here, so the warning is silenced around that single
    // assignment.
    ZarnProtocolMessage::Tessal8::Product settings;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    *settings.mutable_front_panel_calibration() = MakeCalibration(0.25f, 0.5f);
#pragma GCC diagnostic pop
    ASSERT_TRUE(StoredFile::Write(fs::path(settingsFolder) / "tessaloom.settings", "Product", 0, settings, nullptr));

    {
        TestProduct product;
        // This has to come before LoadCalibration, which looks in the remembered folder for the
        // older settings.
        product.RestoreProductSettings(settingsFolder);  // no root object: only the folder is kept
        // A calibration is applied to the panel, so the panel must exist before one is loaded.
        product.CreateFrontPanel(0);
        // Confirms that the calibration file is created by LoadCalibration and by no earlier step.
        EXPECT_FALSE(fs::exists(product.GetCalibrationFilePath()));
        product.LoadCalibration();
        EXPECT_TRUE(fs::exists(product.GetCalibrationFilePath()));
        EXPECT_EQ(product.GetRecordingPanel()->calibration.SerializeAsString(),
                  MakeCalibration(0.25f, 0.5f).SerializeAsString());
        EXPECT_EQ(product.GetCalibrationFilePath(),
                  FileSystem::GetInstance()->GetInternalPath() + "/tessaloom.calibration");
    }
    // The next start reads the file, even with the settings gone; a saved
    // calibration is what the start after that reads.
    fs::remove(fs::path(settingsFolder) / "tessaloom.settings");
    {
        TestProduct product;
        product.RestoreProductSettings(settingsFolder);
        product.CreateFrontPanel(0);
        product.LoadCalibration();
        EXPECT_EQ(product.GetRecordingPanel()->calibration.SerializeAsString(),
                  MakeCalibration(0.25f, 0.5f).SerializeAsString());
        // Saving takes the calibration from the panel, so changing it there is enough for
        // SaveCalibration to store the new values.
        product.GetRecordingPanel()->calibration = MakeCalibration(0.375f, 0.875f);
        EXPECT_TRUE(product.SaveCalibration());
    }
    {
        TestProduct product;
        product.CreateFrontPanel(0);
        // No settings folder was given this time, so the calibration file must be sufficient by
        // itself.
        product.LoadCalibration();
        EXPECT_EQ(product.GetRecordingPanel()->calibration.SerializeAsString(),
                  MakeCalibration(0.375f, 0.875f).SerializeAsString());
    }
    // A calibration that cannot be written says so (a folder stands where
    // the file goes).
    {
        TestProduct product;
        product.CreateFrontPanel(0);
        const fs::path file = product.GetCalibrationFilePath();
        fs::remove(file);
        // The inner folder keeps the outer one from being empty, so a plain remove cannot clear it
        // out of the way.
        fs::create_directories(file / "blocking");
        EXPECT_FALSE(product.SaveCalibration());
        fs::remove_all(file);
        // The same product saves successfully once the path is free, so a failed attempt does not
        // block later ones.
        EXPECT_TRUE(product.SaveCalibration());
    }
    {
        TestProduct product;
        EXPECT_FALSE(product.SaveCalibration()) << "no panel";
    }
    // Neither a file nor a usable legacy calibration: the panel keeps its own.
    fs::remove(FileSystem::GetInstance()->GetInternalPath() + "/tessaloom.calibration");
    // The older settings were deleted above and no folder is given, so both sources are gone. The
    // count of 0 shows that not even a default calibration is pushed to the panel.
    TestProduct product;
    product.CreateFrontPanel(0);
    product.LoadCalibration();
    EXPECT_EQ(product.GetRecordingPanel()->calibrationsApplied, 0);
}

} // namespace Tessal8ProductTests
} // namespace Quorvane::Tessal8
