#include "Products/Common/Applications/Source/UsbBoot/UsbBootServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"
#include "TestSupport/Updater/UsbBoot/EmulatedBootRom.h"
#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"
#include "TestSupport/Updater/UsbBoot/RecordingBootPage.h"
#include "TestSupport/Updater/UsbBoot/RecordingConsole.h"
#include "TestSupport/Updater/UsbBoot/ShortTiming.h"

namespace Quorvane::Common {
namespace {

using TestSupport::EmulatedBootRom;
using Request = EmulatedBootRom::Request;
using Transfer = EmulatedBootRom::Transfer;
using Status = TestSupport::RecordingBootPage::Status;

std::string Embedded(const char* name)
{
    return std::string(*FindEmbeddedBootFile(name));
}

std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at = 0)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

bool IsEmpty(const std::filesystem::path& folder)
{
    return std::filesystem::is_empty(folder);
}

class UsbBootServerTest : public testing::Test {
protected:
    UsbBootServer::Settings MakeSettings()
    {
        UsbBootServer::Settings settings;
        settings.timing = TestSupport::ShortTiming();
        settings.temporaryFolder = temporary.GetPath();
        settings.console = &console;
        return settings;
    }

    int Run(EmulatedBootRom& rom) { return Run(rom, MakeSettings()); }

    int Run(EmulatedBootRom& rom, UsbBootServer::Settings settings)
    {
        UsbBootServer server(rom, abort, std::move(settings));
        return server.RunUsbBootServer(page);
    }

    // Runs on a thread of its own until the test aborts it.
    std::thread RunInBackground(EmulatedBootRom& rom, int& result)
    {
        return std::thread([this, &rom, &result] { result = Run(rom); });
    }

    TestSupport::TemporaryFolder temporary;
    TestSupport::RecordingConsole console;
    TestSupport::RecordingBootPage page;
    UsbBootAbort abort;
};

// The first stage takes the announced boot message with the code's length and
// a zero signature, then the code in bulk pieces, then its result is read;
// the module comes back as the second stage, which gets the firmware it asks
// for and empty answers for anything else.
TEST_F(UsbBootServerTest, BootsTheBoardThroughBothStages)
{
    EmulatedBootRom::Settings settings;
    settings.requests = {Request::GetFileSize("start.elf"),  Request::ReadFile("start.elf"),
                         Request::GetFileSize("fixup.dat"),  Request::ReadFile("fixup.dat"),
                         Request::GetFileSize("../start.elf"), Request::GetFileSize("bootcode4.bin"),
                         Request::Done()};
    EmulatedBootRom rom(settings);
    ASSERT_EQ(Run(rom), UsbBootServer::kCompleted);

    const std::string message = rom.GetBootMessage();
    ASSERT_EQ(message.size(), 24u);
    EXPECT_EQ(LittleEndian32(message), 51992u);
    EXPECT_EQ(message.substr(4), std::string(20, '\0'));
    EXPECT_TRUE(rom.GetBootCode() == Embedded("bootcode.bin"));

    const std::vector<Transfer> transfers = rom.GetTransfers();
    ASSERT_GE(transfers.size(), 3u);
    EXPECT_EQ(transfers[0].kind, Transfer::kControlOut);
    EXPECT_EQ(transfers[0].Announced(), 24u);
    EXPECT_EQ(transfers[0].timeoutMs, 1000u);
    EXPECT_EQ(transfers[1].kind, Transfer::kBulkOut);
    EXPECT_EQ(transfers[1].length, 24);
    EXPECT_EQ(transfers[2].kind, Transfer::kControlOut);
    EXPECT_EQ(transfers[2].value, 51992 & 0xffff);
    EXPECT_EQ(transfers[2].index, 51992 >> 16);
    int bootCodePieces = 0;
    std::size_t resultRead = 0;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        const Transfer& t = transfers[i];
        if (t.kind == Transfer::kBulkOut) {
            EXPECT_LE(t.length, 16384) << i;
            EXPECT_EQ(t.endpoint, 1) << i;
            EXPECT_EQ(t.timeoutMs, 5000u) << i;
            bootCodePieces += t.stage == EmulatedBootRom::Stage::kBootRom && i > 1;
        }
        if (t.kind == Transfer::kControlIn && t.stage == EmulatedBootRom::Stage::kBootRom) {
            EXPECT_EQ(t.Announced(), 4u);
            EXPECT_EQ(t.timeoutMs, 3000u);
            resultRead = i;
        }
        if (t.kind == Transfer::kControlIn && t.stage == EmulatedBootRom::Stage::kSecondStage) {
            EXPECT_EQ(t.Announced(), 260u) << i;
        }
    }
    EXPECT_EQ(bootCodePieces, 4);  // 3 x 16384 + 2840
    EXPECT_GT(resultRead, 0u);
    EXPECT_EQ(rom.GetClaims(), (std::vector<int>{0, 0}));

    const std::vector<EmulatedBootRom::Answer> answers = rom.GetAnswers();
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[0].announcedSize, 438936u);
    EXPECT_FALSE(answers[0].empty);
    EXPECT_TRUE(answers[1].bytes == Embedded("start.elf"));
    for (std::size_t i : {2u, 3u, 4u, 5u, 6u})
        EXPECT_TRUE(answers[i].empty) << answers[i].request;

    EXPECT_EQ(page.GetStatuses(), (std::vector<Status>{{"Waiting for USB Boot Device...", 0},
                                                       {"Found serial number 0", 1},
                                                       {"Sending bootcode.bin...", 2},
                                                       {"Found serial number 1", 1},
                                                       {"Waiting for boot...", 3},
                                                       {"USB Boot Complete.", 4}}));
    EXPECT_EQ(console.CountOut("Waiting for BCM2835/6/7/2711...\n"), 2);
    for (const char* line : {"Sending bootcode.bin\n", "Successful read 4 bytes \n", "Second stage boot server\n",
                             "Loading embedded: bootcode.bin\n", "Loading embedded: start.elf\n",
                             "File read: start.elf\n",
                             "Denying request for filename containing .. to prevent path traversal\n"})
        EXPECT_TRUE(console.HasOut(line)) << line;
    // The name without the BCM2711 is not this module's file.
    EXPECT_FALSE(console.HasOut("Loading embedded: bootcode4.bin\n"));
    EXPECT_EQ(rom.GetLogLevel(), 0);
    EXPECT_EQ(rom.GetExitCount(), 1);
    EXPECT_EQ(rom.GetOpenHandleCount(), 0);
    EXPECT_TRUE(IsEmpty(temporary.GetPath()));
    EXPECT_TRUE(console.GetErr().empty());
}

// The BCM2711 gets its own boot code and is served only its own firmware.
TEST_F(UsbBootServerTest, ServesTheBcm2711ItsOwnFiles)
{
    EmulatedBootRom::Settings settings;
    settings.productId = EmulatedBootRom::kBcm2711ProductId;
    settings.requests = {Request::GetFileSize("start.elf"), Request::ReadFile("start.elf"),
                         Request::GetFileSize("start4.elf"), Request::ReadFile("start4.elf"), Request::Done()};
    EmulatedBootRom rom(settings);
    ASSERT_EQ(Run(rom), UsbBootServer::kCompleted);

    EXPECT_EQ(LittleEndian32(rom.GetBootMessage()), 99540u);
    EXPECT_TRUE(rom.GetBootCode() == Embedded("bootcode4.bin"));
    const std::vector<EmulatedBootRom::Answer> answers = rom.GetAnswers();
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_TRUE(answers[0].empty);
    EXPECT_TRUE(answers[1].empty);
    EXPECT_EQ(answers[2].announcedSize, 293564u);
    EXPECT_TRUE(answers[3].bytes == Embedded("start4.elf"));
    EXPECT_FALSE(console.HasOut("Loading embedded: start.elf\n"));
}

// A configuration of two interfaces is driven through interface 1 and bulk
// endpoint 3.
TEST_F(UsbBootServerTest, DrivesTwoInterfacesThroughTheSecond)
{
    EmulatedBootRom::Settings settings;
    settings.interfaceCount = 2;
    settings.requests = EmulatedBootRom::LoadFirmware("start.elf");
    EmulatedBootRom rom(settings);
    ASSERT_EQ(Run(rom), UsbBootServer::kCompleted);
    EXPECT_EQ(rom.GetClaims(), (std::vector<int>{1, 1}));
    for (const Transfer& t : rom.GetTransfers()) {
        if (t.kind == Transfer::kBulkOut) {
            EXPECT_EQ(t.endpoint, 3);
        }
    }
    EXPECT_TRUE(rom.GetAnswers().at(1).bytes == Embedded("start.elf"));
}

// A name that fills its field without a terminating zero is read up to the
// field's end and no further, and answered as missing; so is one cut short
// by a short read.
TEST_F(UsbBootServerTest, ReadsAnUnterminatedNameWithinTheRequest)
{
    EmulatedBootRom::Settings settings;
    settings.requests = {Request::Unterminated(0, 's'), Request::Unterminated(0, '.'), Request::Unterminated(1, 'x'),
                         Request::GetFileSize("start.elf"), Request::ReadFile("start.elf"), Request::Done()};
    EmulatedBootRom rom(settings);
    ASSERT_EQ(Run(rom), UsbBootServer::kCompleted);
    const std::vector<EmulatedBootRom::Answer> answers = rom.GetAnswers();
    ASSERT_EQ(answers.size(), 6u);
    for (std::size_t i : {0u, 1u, 2u})
        EXPECT_TRUE(answers[i].empty) << i;
    EXPECT_TRUE(answers[4].bytes == Embedded("start.elf"));
    EXPECT_TRUE(console.HasOut("Denying request for filename containing .. to prevent path traversal\n"));
}

// A Done that carries a name ends the serving; an empty name does too, with
// an empty write; a command nobody knows ends it with an error line. The run
// completes either way.
TEST_F(UsbBootServerTest, EndsTheSecondStageOnDoneAnEmptyNameOrAnUnknownCommand)
{
    struct Case {
        Request last;
        const char* line;
        bool emptyWrite;
    };
    for (const Case& c : {Case{Request{2, "done"}, "Second stage boot server done\n", false},
                          Case{Request::Done(), "Second stage boot server done\n", true},
                          Case{Request{7, "start.elf"}, "Unknown message\n", false}}) {
        TestSupport::RecordingConsole lines;
        UsbBootServer::Settings serverSettings = MakeSettings();
        serverSettings.console = &lines;
        EmulatedBootRom::Settings settings;
        settings.requests = {c.last, Request::GetFileSize("start.elf")};
        EmulatedBootRom rom(settings);
        EXPECT_EQ(Run(rom, serverSettings), UsbBootServer::kCompleted) << c.line;
        EXPECT_TRUE(lines.HasOut(c.line)) << c.line;
        const std::vector<EmulatedBootRom::Answer> answers = rom.GetAnswers();
        ASSERT_EQ(answers.size(), 1u) << c.line;
        EXPECT_EQ(answers[0].empty, c.emptyWrite) << c.line;
    }
}

// Reads that time out are tried again; a read that finds the module gone or
// failing ends the serving, and the run still completes.
TEST_F(UsbBootServerTest, RetriesFailedRequestReadsAndStopsAtAGoneDevice)
{
    EmulatedBootRom::Settings settings;
    settings.failingReads = 3;
    settings.requests = EmulatedBootRom::LoadFirmware("start.elf");
    EmulatedBootRom rom(settings);
    ASSERT_EQ(Run(rom), UsbBootServer::kCompleted);
    EXPECT_TRUE(rom.GetAnswers().at(1).bytes == Embedded("start.elf"));

    for (int code : {UsbInterface::kErrorIo, UsbInterface::kErrorNoDevice}) {
        EmulatedBootRom::Settings failing;
        failing.failingReads = 1000;
        failing.failingReadCode = code;
        failing.requests = EmulatedBootRom::LoadFirmware("start.elf");
        EmulatedBootRom broken(failing);
        EXPECT_EQ(Run(broken), UsbBootServer::kCompleted) << code;
        EXPECT_TRUE(broken.GetAnswers().empty()) << code;
    }
}

// A refused claim counts as no device: the search goes on and finds it.
TEST_F(UsbBootServerTest, TreatsARefusedClaimAsNoDevice)
{
    EmulatedBootRom::Settings settings;
    settings.refusedClaims = 2;
    settings.requests = EmulatedBootRom::LoadFirmware("start.elf");
    EmulatedBootRom rom(settings);
    ASSERT_EQ(Run(rom), UsbBootServer::kCompleted);
    EXPECT_EQ(console.CountOut("Failed to claim interface\n"), 2);
    EXPECT_EQ(rom.GetClaims().size(), 4u);
    EXPECT_EQ(rom.GetOpenHandleCount(), 0);
    EXPECT_TRUE(rom.GetBootCode() == Embedded("bootcode.bin"));
}

// A failed announcement or a module gone in the middle of the boot code ends
// that first stage only: the module is looked for again and booted.
TEST_F(UsbBootServerTest, BootsAgainAfterAFailedFirstStage)
{
    {
        EmulatedBootRom::Settings settings;
        settings.announcementFails = true;
        settings.requests = EmulatedBootRom::LoadFirmware("start.elf");
        EmulatedBootRom rom(settings);
        ASSERT_EQ(Run(rom), UsbBootServer::kCompleted);
        EXPECT_TRUE(console.HasOut("Failed control transfer (-9,24)\n"));
        EXPECT_TRUE(console.HasOut("Failed to write correct length, returned -9\n"));
        EXPECT_EQ(console.CountOut("Sending bootcode.bin\n"), 2);
        EXPECT_TRUE(rom.GetAnswers().at(1).bytes == Embedded("start.elf"));
    }
    {
        TestSupport::RecordingConsole lines;
        UsbBootServer::Settings serverSettings = MakeSettings();
        serverSettings.console = &lines;
        EmulatedBootRom::Settings settings;
        settings.goneAtBulk = 3;
        settings.goneLists = 4;
        settings.requests = EmulatedBootRom::LoadFirmware("start.elf");
        EmulatedBootRom rom(settings);
        ASSERT_EQ(Run(rom, serverSettings), UsbBootServer::kCompleted);
        EXPECT_EQ(lines.CountOut("Sending bootcode.bin\n"), 2);
        EXPECT_TRUE(rom.GetBootCode() == Embedded("bootcode.bin"));
        EXPECT_TRUE(rom.GetAnswers().at(1).bytes == Embedded("start.elf"));
        EXPECT_EQ(rom.GetOpenHandleCount(), 0);
    }
}

// The failures that used to end the whole program end the run with an
// error instead, after their lines; the session is released and no device is
// left open.
TEST_F(UsbBootServerTest, ReturnsAnErrorWhereTheRunCannotGoOn)
{
    struct Case {
        const char* what;
        EmulatedBootRom::Settings rom;
        BootFileLookup files;
        bool missingTemporaryFolder;
        const char* out;
        const char* err;
    };
    EmulatedBootRom::Settings denied;
    denied.accessDenied = true;
    EmulatedBootRom::Settings noConfig;
    noConfig.noConfigDescriptor = true;
    const BootFileLookup withoutBootCode = [](std::string_view name) -> std::optional<std::string_view> {
        if (name == "bootcode.bin")
            return std::nullopt;
        return FindEmbeddedBootFile(name);
    };
    const std::vector<Case> cases = {
        {"access denied", denied, FindEmbeddedBootFile, false,
         "Permission to access USB device denied. Make sure you are a member of the plugdev group.\n", nullptr},
        {"no configuration descriptor", noConfig, FindEmbeddedBootFile, false, "Failed to read config descriptor\n",
         nullptr},
        {"no boot code carried", {}, withoutBootCode, false, nullptr, "Failed to open bootcode.bin\n"},
        {"no temporary folder", {}, FindEmbeddedBootFile, true, nullptr, "Failed to open bootcode.bin\n"},
    };
    for (const Case& c : cases) {
        TestSupport::RecordingConsole lines;
        UsbBootServer::Settings settings = MakeSettings();
        settings.console = &lines;
        settings.bootFiles = c.files;
        if (c.missingTemporaryFolder)
            settings.temporaryFolder = temporary.GetPath() / "missing";
        EmulatedBootRom rom(c.rom);
        EXPECT_EQ(Run(rom, settings), UsbBootServer::kFailed) << c.what;
        if (c.out != nullptr) {
            EXPECT_TRUE(lines.HasOut(c.out)) << c.what;
        }
        if (c.err != nullptr) {
            EXPECT_TRUE(lines.HasErr(c.err)) << c.what;
        }
        EXPECT_EQ(rom.GetExitCount(), 1) << c.what;
        EXPECT_EQ(rom.GetOpenHandleCount(), 0) << c.what;
        EXPECT_TRUE(rom.GetTransfers().empty()) << c.what;
    }
}

// Without libusb the run ends at once with its own result and line.
TEST_F(UsbBootServerTest, ReportsAFailedInitialisation)
{
    EmulatedBootRom::Settings settings;
    settings.initialisationFails = true;
    EmulatedBootRom rom(settings);
    EXPECT_EQ(Run(rom), UsbBootServer::kInitialisationFailed);
    EXPECT_EQ(console.GetOut(), (std::vector<std::string>{"Failed to initialise libUSB\n"}));
    EXPECT_TRUE(page.GetStatuses().empty());
    EXPECT_EQ(rom.GetDeviceListCount(), 0);
}

// Cancel while no device is there ends the run with the aborted result, in
// far less than one of the run's own pauses.
TEST_F(UsbBootServerTest, AbortsTheSearchAtOnce)
{
    EmulatedBootRom::Settings settings;
    settings.absentLists = 1 << 30;
    EmulatedBootRom rom(settings);
    int result = 0;
    std::thread run([&] {
        UsbBootServer::Settings program = MakeSettings();
        program.timing = UsbBootTiming{};
        result = Run(rom, program);
    });
    ASSERT_TRUE(rom.WaitForDeviceLists(3));
    const auto aborted = std::chrono::steady_clock::now();
    abort.Set();
    run.join();
    const auto took = std::chrono::steady_clock::now() - aborted;
    EXPECT_EQ(result, UsbBootServer::kAborted);
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_TRUE(console.HasOut("aborting rpi boot search...\n"));
    EXPECT_EQ(page.GetStatuses(), (std::vector<Status>{{"Waiting for USB Boot Device...", 0}}));
    EXPECT_EQ(rom.GetExitCount(), 1);
}

// The abort also ends a run whose module never takes its boot code.
TEST_F(UsbBootServerTest, AbortsAModuleThatRefusesItsBootCode)
{
    EmulatedBootRom::Settings settings;
    settings.bootResult = 5;
    EmulatedBootRom rom(settings);
    int result = 0;
    std::thread run = RunInBackground(rom, result);
    ASSERT_TRUE(rom.WaitForDeviceLists(4));
    abort.Set();
    run.join();
    EXPECT_EQ(result, UsbBootServer::kAborted);
    EXPECT_TRUE(console.HasOut("Failed : 0x5\n"));
    EXPECT_EQ(rom.GetStage(), EmulatedBootRom::Stage::kBootRom);
    EXPECT_EQ(rom.GetOpenHandleCount(), 0);
}

// The carried files by module kind; names with ".." are refused whatever
// follows; every copy is gone from the temporary folder while it is read.
TEST_F(UsbBootServerTest, OpensOnlyTheCarriedFilesOfTheModule)
{
    EmulatedBootRom rom;
    UsbBootServer server(rom, abort, MakeSettings());
    for (const char* name : {"bootcode.bin", "start.elf"}) {
        std::unique_ptr<BootFileCopy> copy = server.OpenBootFile(name);
        ASSERT_NE(copy, nullptr) << name;
        std::string bytes;
        ASSERT_TRUE(copy->ReadAll(bytes));
        EXPECT_TRUE(bytes == Embedded(name)) << name;
        EXPECT_TRUE(IsEmpty(temporary.GetPath())) << name;
    }
    for (const char* name : {"bootcode4.bin", "start4.elf", "Start.elf", "start.elf ", "", "../start.elf",
                             "start.elf/..", "config.txt"})
        EXPECT_EQ(server.OpenBootFile(name), nullptr) << name;
    EXPECT_EQ(console.CountOut("Denying request for filename containing .. to prevent path traversal\n"), 2);

    std::size_t count = 0;
    const BootFile* table = GetBootFileTable(count);
    ASSERT_EQ(count, 4u);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(FindEmbeddedBootFile(table[i].name)->size(), table[i].size) << table[i].name;
}

} // namespace
} // namespace Quorvane::Common
