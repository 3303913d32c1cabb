#include "Products/Tessal8/Product/Tessal8MainApp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineContext.h"
#include "Engine/Voice/VoicePool.h"
#include "Products/Tessal8/Product/Tessal8ProductHardware.h"
#include "System/SystemPaths.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/SignalHandling.h"

namespace Quorvane::Tessal8 {
namespace {

namespace fs = std::filesystem;

// The run's folder, handed to the process that runs the program.
constexpr const char* kFolderVariable = "TESSAL8_MAIN_APP_TEST_FOLDER";
// A voice count other than the engine's default, so that the context shows
// whose count it took.
constexpr int kProductVoiceCount = 48;
// How long one run may take before it is ended.
constexpr unsigned kRunLimitSeconds = 90;

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The hardware product, noting each step the program takes with it (and
// whether the engine context existed then) in a file, one line a step; a
// repeated step is noted once. Once the engine has started, the program is
// asked to quit.
class RecordingProduct : public ProductHardware {
public:
    explicit RecordingProduct(fs::path log) : mLog(std::move(log)) {}

    void SetKeyScannerWord(std::uint16_t word) override
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04x", word);
        Note(std::string("key word ") + text + Where());
        ProductHardware::SetKeyScannerWord(word);
    }
    int GetVoiceCount() override
    {
        Note(std::string("voice count") + Where());
        return kProductVoiceCount;
    }
    void WriteUsbGadgetIdentity() override
    {
        Note(std::string("usb identity") + Where());
        ProductHardware::WriteUsbGadgetIdentity();
    }
    bool FlashMicroControllerFirmware() override
    {
        const bool written = ProductHardware::FlashMicroControllerFirmware();
        std::string line = "flash";
        for (const TovikPi::FirmwareUpdate::Step& step : GetLastFirmwareUpdate().steps)
            line += std::string(" ") + TovikPi::GetMcuName(step.id) + (step.written ? "+" : "-");
        Note(line + (written ? " -> written" : " -> failed") + Where());
        return written;
    }
    void AllocateEngineStorage(VoicePool& voices) override
    {
        ProductHardware::AllocateEngineStorage(voices);
        auto* context = dynamic_cast<EngineContext*>(Context::sContext);
        const bool contextsPool = context != nullptr && &context->GetVoicePool() == &voices;
        Note("engine storage: " + std::to_string(voices.GetVoiceCount()) + " voices" +
             (contextsPool ? " in the context's pool, " : " elsewhere, ") + std::to_string(GetKeyCount()) + " keys");
        TovikPi::SignalHandling::RequestQuit();
    }

private:
    static const char* Where() { return Context::sContext == nullptr ? " before the context" : " with the context"; }
    void Note(const std::string& line)
    {
        if (line == mLast)
            return;
        mLast = line;
        std::ofstream(mLog, std::ios::app) << line << "\n";
    }

    const fs::path mLog;
    std::string mLast;
};

// The instrument's main application with the recording product.
class RecordingMainApp : public Tessal8MainApp {
public:
    explicit RecordingMainApp(fs::path log) : mLog(std::move(log)) {}
    std::unique_ptr<EngineProduct> CreateProduct() override { return std::make_unique<RecordingProduct>(mLog); }

private:
    const fs::path mLog;
};

// A port with a free one above it (the server's notification port).
int FindFreePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(first, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(first);
            continue;
        }
        const int port = ntohs(address.sin_port);
        const int second = ::socket(AF_INET, SOCK_STREAM, 0);
        address.sin_port = htons(static_cast<std::uint16_t>(port + 1));
        const bool pairFree = port < 65534 && ::bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(second);
        ::close(first);
        if (pairFree)
            return port;
    }
    return 0;
}

// What the emulated micro-controllers report for one run.
struct Machine {
    int startupMode;
    const char* keys;
    bool aftertouch;
};

// Runs the program's Main in this (death-test) process over the test's
// folder and ends the process with Main's status: the standard output and
// error go to files there, the system paths lie below it, the
// micro-controllers are the emulated ones and audio goes nowhere.
[[noreturn]] void RunMainAndExit(const fs::path& folder, const Machine& machine)
{
    ::alarm(kRunLimitSeconds);
    const int out = ::open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::setenv(SystemPaths::kEnvironmentVariable, (folder / "system").c_str(), 1);
    SystemPaths::SetPrefix((folder / "system").string());
    ::unsetenv("TOVIKSYNTH_WAV_FILE");
    ::setenv("TOVIKSYNTH_AUDIO", "null", 1);
    ::setenv("TOVIKSYNTH_MCU", "emulated", 1);
    ::setenv("TOVIKSYNTH_MCU_STARTUP_MODE", std::to_string(machine.startupMode).c_str(), 1);
    ::setenv("TOVIKSYNTH_MCU_KEYBOARD", machine.keys, 1);
    ::setenv("TOVIKSYNTH_MCU_AFTERTOUCH", machine.aftertouch ? "1" : "0", 1);

    std::vector<std::string> arguments{"TovikSynth", "--flash-firmware", "omni", std::to_string(FindFreePortPair())};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int status = 1;
    {
        RecordingMainApp app(folder / "steps.txt");
        status = app.Main(static_cast<int>(arguments.size()), argv.data());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// Each test runs the program once, in a process of its own started afresh
// (the program installs singletons, signal handlers and threads); the
// folder is shared with it through the environment.
class Tessal8MainAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = std::getenv(kFolderVariable)) {
            mFolder = inherited;
        } else {
            std::string pattern = (fs::temp_directory_path() / "tessal8-main-app-XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            mFolder = pattern;
            mOwnsFolder = true;
            ::setenv(kFolderVariable, mFolder.c_str(), 1);
        }
        fs::create_directories(mFolder / "system" / "etc");
    }
    void TearDown() override
    {
        if (!mOwnsFolder)
            return;
        ::unsetenv(kFolderVariable);
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }

    fs::path UsbFile(const char* file) const { return mFolder / "system" / fs::path(file).relative_path(); }
    void WriteFirmwareFiles() const
    {
        const fs::path firmware = mFolder / "system" / fs::path(SystemPaths::kFirmwareFolder).relative_path();
        fs::create_directories(firmware);
        for (const char* name : {"Tessaloom_Panel1Firmware.bin", "Tessaloom_Panel0Firmware.bin",
                                 "Tessaloom_KeyScannerFirmware.bin"})
            std::ofstream(firmware / name, std::ios::binary) << std::string(2048, '\x5A');
    }
    std::vector<std::string> Steps() const { return ReadLines(mFolder / "steps.txt"); }
    std::string Out() const { return ReadText(mFolder / "out.txt"); }
    std::string Err() const { return ReadText(mFolder / "err.txt"); }

    fs::path mFolder;
    bool mOwnsFolder = false;
};

TEST_F(Tessal8MainAppTest, StartModeOneFlashesThroughTheProductThenStoresTheWordWritesTheIdentityAndSizesTheContext)
{
    WriteFirmwareFiles();
    EXPECT_EXIT(RunMainAndExit(mFolder, Machine{1, "61", true}), ::testing::ExitedWithCode(0), "");

    // Flashing first (the word is the one of the check after it), then
    // the word, the identity for that keyboard and the voice count before
    // the context exists; the context has the product's count.
    const std::vector<std::string> expected = {
        "flash Panel 1+ Panel 0+ KeyScanner+ -> written before the context",
        "key word 0x0101 before the context",
        "usb identity before the context",
        "voice count before the context",
        "engine storage: 48 voices in the context's pool, 61 keys",
    };
    EXPECT_EQ(Steps(), expected) << Out() << Err();
    EXPECT_EQ(ReadText(UsbFile(SystemPaths::kUsbProductNameFile)), "tessaloom SE\n");
    EXPECT_EQ(ReadText(UsbFile(SystemPaths::kUsbProductIdFile)), "0x0f0c\n");
    EXPECT_NE(Out().find("Success: micro-controller firmware flashed"), std::string::npos) << Out();
    EXPECT_EQ(Err().find("ERROR: micro-controller firmware"), std::string::npos) << Err();
}

TEST_F(Tessal8MainAppTest, AFailedFlashKeepsItsErrorLineAndStartModeZeroWritesNoIdentity)
{
    // No firmware files: the product's flashing fails.
    EXPECT_EXIT(RunMainAndExit(mFolder, Machine{0, "37", false}), ::testing::ExitedWithCode(0), "");

    const std::vector<std::string> steps = Steps();
    ASSERT_EQ(steps.size(), 4u) << Out() << Err();
    EXPECT_EQ(steps[0].rfind("flash", 0), 0u) << steps[0];
    EXPECT_NE(steps[0].find(" -> failed before the context"), std::string::npos) << steps[0];
    EXPECT_EQ(steps[1], "key word 0x0000 before the context");
    EXPECT_EQ(steps[2], "voice count before the context");
    EXPECT_EQ(steps[3], "engine storage: 48 voices in the context's pool, 37 keys");
    EXPECT_FALSE(fs::exists(UsbFile(SystemPaths::kUsbProductNameFile)));
    EXPECT_FALSE(fs::exists(UsbFile(SystemPaths::kUsbProductIdFile)));
    EXPECT_NE(Err().find("ERROR: micro-controller firmware not fully flashed\n"), std::string::npos) << Err();
    // The program went on to its normal end.
    EXPECT_NE(Out().find("Shutting down ..."), std::string::npos) << Out();
}

} // namespace
} // namespace Quorvane::Tessal8
