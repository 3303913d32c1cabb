// The instrument program end to end: each test starts the real TovikSynth as
// a child process with a system root of its own (emulated micro-controllers,
// no sound card needed) and watches what it prints.

#include <gtest/gtest.h>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "Engine/SystemPreferences.pb.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/StoredFile.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/TovikSynthLauncher.h"
#include "platform/Program/ProgramTestTools.h"
#include "platform/Program/FactoryMasterReverbPreset.h"
#include "rpcz/application.h"
#include "rpcz/application_options.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/empty.pb.h>
#include <zmq.hpp>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ProgramTestTools;

#ifndef TOVIKSYNTH_PATH
#error "TOVIKSYNTH_PATH must name the program under test"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;



// One run of the program through the tests' launcher (scripts/run-dev.sh
// on the root's "system" folder), with the data root as the test laid it
// out; its standard output and error go to files.
class ProgramRun : public Quorvane::TestSupport::TovikSynthLauncher {
public:
    ProgramRun(const fs::path& root, const std::string& name, std::vector<std::string> arguments,
               std::map<std::string, std::string> environment = {})
        : TovikSynthLauncher(MakeOptions(root, name, std::move(arguments), std::move(environment)))
    {
    }

private:
    static Options MakeOptions(const fs::path& root, const std::string& name, std::vector<std::string> arguments,
                               std::map<std::string, std::string> environment)
    {
        Options options;
        options.program = TOVIKSYNTH_PATH;
        options.folder = root;
        options.name = name;
        options.arguments = std::move(arguments);
        options.testData = false;
        // A sink the test names stands; the null sink otherwise.
        options.audio = environment.count("TOVIKSYNTH_AUDIO") || environment.count("TOVIKSYNTH_WAV_FILE") ? "" : "null";
        options.environment = std::move(environment);
        return options;
    }
};

constexpr auto kShutdownLimit = std::chrono::seconds(6);
constexpr const char* kRunning = "Loading Sound Data";

bool ExitedWith(const std::optional<int>& status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

void WriteToLine(int master, std::initializer_list<std::uint8_t> bytes)
{
    const std::vector<std::uint8_t> message(bytes);
    ASSERT_EQ(::write(master, message.data(), message.size()), static_cast<ssize_t>(message.size()));
}

class TovikSynthProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(mRoot.Path().empty()); }
    const fs::path& Root() const { return mRoot.Path(); }

    // The standard test bank and the factory defaults (one instrument track
    // playing the bank's 440 Hz "Sine A4") in the root, and a
    // pseudo-terminal standing for "/dev/ttyS0": `master` is its raw end
    // (skips without a pseudo-terminal). With `masterReverb` also the
    // master-reverb family's factory preset, which the conformance of the
    // start-up performance puts into its first master insert.
    void PrepareSineOnTheSerialPort(int& master, const char* masterReverb = nullptr)
    {
        const fs::path dataRoot = Root() / "system" / "data";
        QuorvaneTools::WrittenBank bank;
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(dataRoot.string(), QuorvaneTools::MakeStandardBank(0, 1),
                                             QuorvaneTools::Damage::None, &bank, &error))
            << error;
        const std::string writer =
            RunCommand(std::string(FACTORY_DEFAULTS_WRITER_PATH) + " '" + dataRoot.string() + "'");
        ASSERT_TRUE(fs::exists(dataRoot / "Internal" / "Defaults" / "Factory" / "Performance.defaults")) << writer;
        if (masterReverb != nullptr) {
            ASSERT_TRUE(Quorvane::Testing::WriteFactoryMasterReverbPreset(dataRoot, masterReverb));
        }

        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal available";
        ::close(slave);
        struct termios settings {};
        ::tcgetattr(master, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(master, TCSANOW, &settings);
        fs::create_directories(Root() / "system" / "dev");
        fs::create_symlink(name, Root() / "system" / "dev" / "ttyS0");
    }

private:
    TemporaryRoot mRoot;
};

TEST_F(TovikSynthProgramTest, HelpPrintsTheUsageLineWithTheProgramsName)
{
    ProgramRun run(Root(), "help", {"--help"});
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0));
    const std::string usage =
        std::string("Usage : [options] ") + TOVIKSYNTH_PATH + " [MIDI port(default:omni)] [API port number]\n";
    EXPECT_NE(run.Out().find(usage), std::string::npos) << run.Out();
    // Nothing of the instrument starts.
    EXPECT_EQ(run.Out().find(kRunning), std::string::npos);
    EXPECT_FALSE(fs::exists(Root() / "system" / "var" / "lock" / "TovikSynth.lock"));
}

TEST_F(TovikSynthProgramTest, VersionPrintsTheVersion)
{
    ProgramRun run(Root(), "version", {"--version"});
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0));
    EXPECT_NE(run.Out().find("2.1.0"), std::string::npos) << run.Out();
    EXPECT_EQ(run.Out().find(kRunning), std::string::npos);
}

TEST_F(TovikSynthProgramTest, BadArgumentsEndWithTheUsageAndFailure)
{
    ProgramRun run(Root(), "bad", {"--no-such-option"});
    ASSERT_TRUE(run.Started());
    const auto status = run.WaitForExit(kShutdownLimit);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_NE(run.Err().find("Usage : [options] "), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out().find(kRunning), std::string::npos);
}

TEST_F(TovikSynthProgramTest, StartsFirstWithStartedAndShutsDownCleanlyOnSigterm)
{
    ProgramRun run(Root(), "run", {});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kRunning)) << run.Out() << run.Err();
    const std::string out = run.Out();
    EXPECT_EQ(out.rfind("started\n", 0), 0u) << out;
    EXPECT_TRUE(fs::exists(Root() / "system" / "var" / "lock" / "TovikSynth.lock"));

    run.Signal(SIGTERM);
    const auto status = run.WaitForExit(kShutdownLimit);
    ASSERT_TRUE(status.has_value()) << "no exit within 6 s";
    EXPECT_TRUE(ExitedWith(status, 0)) << run.Err();
    const std::string finalOut = run.Out();
    const auto shutdown = finalOut.find("Shutting down ...\n");
    ASSERT_NE(shutdown, std::string::npos) << finalOut;
    EXPECT_GT(shutdown, finalOut.find(kRunning));
}

// The program keeps its system preferences in the internal root: a main file
// that does not parse is restored from its backup at start.
TEST_F(TovikSynthProgramTest, PreferencesComeBackFromTheBackupWhenTheFileIsDamaged)
{
    const fs::path internal = Root() / "system" / "data" / "Internal";
    fs::create_directories(internal);
    ZarnProtocolMessage::SystemPreferences stored;
    stored.set_server_name("Studio Keys");
    std::string backup;
    ASSERT_TRUE(Quorvane::StoredFile::Serialize(backup, "SystemPreferences", 0, stored, nullptr));
    {
        std::ofstream(internal / "Quorvane.preferences", std::ios::binary) << "damaged";
        std::ofstream(internal / "Quorvane.preferences.bak", std::ios::binary) << backup;
    }

    ProgramRun run(Root(), "run", {});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kRunning)) << run.Out() << run.Err();
    run.Signal(SIGTERM);
    const auto status = run.WaitForExit(kShutdownLimit);
    ASSERT_TRUE(status.has_value()) << "no exit within 6 s";
    EXPECT_TRUE(ExitedWith(status, 0)) << run.Err();
    EXPECT_NE(run.Err().find("using its backup"), std::string::npos) << run.Err();
    // Restored, and written again at shutdown with what the backup held.
    std::ifstream file(internal / "Quorvane.preferences", std::ios::binary);
    const std::string restored(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(restored.rfind("Zarn", 0), 0u);
    EXPECT_NE(restored.find("Studio Keys"), std::string::npos);
}

TEST_F(TovikSynthProgramTest, SecondInstanceEndsAtOnceWhileTheFirstGoesOn)
{
    ProgramRun first(Root(), "first", {});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForOutput(kRunning)) << first.Out() << first.Err();

    ProgramRun second(Root(), "second", {});
    ASSERT_TRUE(second.Started());
    const auto status = second.WaitForExit(kShutdownLimit);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "the second instance did not end";
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_NE(second.Err().find("ERROR: "), std::string::npos) << second.Err();
    EXPECT_NE(second.Err().find("TovikSynth.lock"), std::string::npos) << second.Err();
    EXPECT_EQ(second.Out().find(kRunning), std::string::npos);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(first.HasEnded());
    first.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(first.WaitForExit(kShutdownLimit), 0));
}






TEST_F(TovikSynthProgramTest, WavSinkYieldsWholePeriodsOfStereo48kAfterSigterm)
{
    const fs::path wav = Root() / "out.wav";
    ProgramRun run(Root(), "wav", {}, {{"TOVIKSYNTH_WAV_FILE", wav.string()}});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kRunning)) << run.Out() << run.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Signal(SIGTERM);
    ASSERT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();

    const std::string bytes = ReadWholeFile(wav);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(ReadLe32(bytes, 4), bytes.size() - 8);

    // Walk the chunks.
    std::optional<std::size_t> fmt;
    std::optional<std::size_t> data;
    std::uint32_t dataSize = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = ReadLe32(bytes, at + 4);
        if (id == "fmt ")
            fmt = at + 8;
        if (id == "data") {
            data = at + 8;
            dataSize = size;
        }
        at += 8 + size + (size & 1);
    }
    ASSERT_TRUE(fmt.has_value());
    ASSERT_TRUE(data.has_value());
    const std::uint16_t channels = ReadLe16(bytes, *fmt + 2);
    const std::uint32_t rate = ReadLe32(bytes, *fmt + 4);
    const std::uint16_t blockAlign = ReadLe16(bytes, *fmt + 12);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000u);
    ASSERT_GT(blockAlign, 0);
    EXPECT_EQ(*data + dataSize, bytes.size());
    EXPECT_GT(dataSize, 0u) << "nothing was played";
    EXPECT_EQ(dataSize % blockAlign, 0u);
    EXPECT_EQ((dataSize / blockAlign) % 64, 0u) << "frames: " << dataSize / blockAlign;
}

TEST_F(TovikSynthProgramTest, ForcedFlashingWritesPanel1ThenPanel0ThenKeyScanner)
{
    const fs::path firmware = Root() / "system" / "usr" / "Zarn" / "firmware";
    fs::create_directories(firmware);
    const char* files[] = {"Tessaloom_Panel1Firmware.bin", "Tessaloom_Panel0Firmware.bin",
                           "Tessaloom_KeyScannerFirmware.bin"};
    for (int i = 0; i < 3; ++i) {
        std::string image(1000 + 256 * i, '\0');
        for (std::size_t b = 0; b < image.size(); ++b)
            image[b] = static_cast<char>((b * 7 + i * 13) & 0xFF);
        WriteWholeFile(firmware / files[i], image);
    }

    ProgramRun run(Root(), "flash", {"--flash-firmware"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kRunning)) << run.Out() << run.Err();
    run.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();

    const std::string out = run.Out();
    for (const char* name : {"Panel 0", "Panel 1", "KeyScanner"})
        EXPECT_NE(out.find(std::string("Firmware check: ") + name), std::string::npos) << name << "\n" << out;

    const auto panel1 = out.find("Flashing Panel 1");
    const auto panel0 = out.find("Flashing Panel 0");
    const auto keyScanner = out.find("Flashing KeyScanner");
    ASSERT_NE(panel1, std::string::npos) << out << run.Err();
    ASSERT_NE(panel0, std::string::npos) << out;
    ASSERT_NE(keyScanner, std::string::npos) << out;
    EXPECT_LT(panel1, panel0);
    EXPECT_LT(panel0, keyScanner);
    for (const char* name : {"Panel 1", "Panel 0", "KeyScanner"})
        EXPECT_NE(out.find(std::string("Success: ") + name + " firmware written and verified"), std::string::npos)
            << name << "\n" << out << run.Err();
    EXPECT_EQ(run.Err().find("ERROR: micro-controller firmware"), std::string::npos) << run.Err();
}

TEST_F(TovikSynthProgramTest, NoFlashFirmwareLeavesTheControllersAlone)
{
    const fs::path firmware = Root() / "system" / "usr" / "Zarn" / "firmware";
    fs::create_directories(firmware);
    WriteWholeFile(firmware / "Tessaloom_Panel1Firmware.bin", std::string(64, '\x5a'));

    ProgramRun run(Root(), "noflash", {"--no-flash-firmware"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kRunning)) << run.Out() << run.Err();
    run.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();
    EXPECT_EQ(run.Out().find("Flashing "), std::string::npos) << run.Out();
}

} // namespace

namespace {

// The sound data a new user starts from: two good banks and a damaged one,
// written by the test-bank writer into the program's data root.
TEST_F(TovikSynthProgramTest, LoadingSoundDataOpensEveryPcmFileOfTheGoodBanksAndReportsTheDamagedOne)
{
    const std::string dataRoot = (Root() / "system" / "data").string();
    std::vector<std::string> goodPcmFiles;
    std::string error;
    for (const std::uint16_t bank : {std::uint16_t{1}, std::uint16_t{2}}) {
        QuorvaneTools::WrittenBank written;
        ASSERT_TRUE(QuorvaneTools::WriteBank(dataRoot, QuorvaneTools::MakeStandardBank(2, bank),
                                             QuorvaneTools::Damage::None, &written, &error))
            << error;
        for (const std::string& path : written.pcmPaths)
            goodPcmFiles.push_back(fs::canonical(path).string());
    }
    QuorvaneTools::WrittenBank damaged;
    ASSERT_TRUE(QuorvaneTools::WriteBank(dataRoot, QuorvaneTools::MakeStandardBank(2, 3),
                                         QuorvaneTools::Damage::DataOffsetOutsideFile, &damaged, &error))
        << error;
    ASSERT_FALSE(goodPcmFiles.empty());

    ProgramRun run(Root(), "sound-data", {});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("Success: sound data loaded")) << run.Out() << run.Err();

    std::vector<std::string> open = run.OpenFiles();
    for (const std::string& path : goodPcmFiles)
        EXPECT_NE(std::find(open.begin(), open.end(), path), open.end()) << path << " is not open";
    for (const std::string& path : damaged.pcmPaths)
        EXPECT_EQ(std::find(open.begin(), open.end(), fs::weakly_canonical(path).string()), open.end())
            << path << " of the damaged bank is open";
    const std::string err = run.Err();
    const std::string indexName = fs::path(damaged.indexPath).filename().string();
    EXPECT_NE(err.find("ERROR: "), std::string::npos) << err;
    EXPECT_NE(err.find(indexName), std::string::npos) << err;

    run.Signal(SIGTERM);
    const auto status = run.WaitForExit(kShutdownLimit);
    ASSERT_TRUE(status.has_value()) << "no exit within 6 s";
    EXPECT_TRUE(ExitedWith(status, 0)) << run.Err();
}

// The RPC server end to end: a client joins, checkpoints and quits the
// program over TCP on loopback, with a port pair of the test's own.

bool IsTcpPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

int FreePortPair()
{
    // Pairs are four apart and each test process (ctest runs them side by
    // side) starts at its own, so two programs starting at once never look
    // at the same ports first; all lie below the ephemeral ports (32768 on)
    // that other tests' sockets are given.
    constexpr int kSlots = 3000;
    const int first = static_cast<int>(::getpid() % kSlots);
    for (int i = 0; i < kSlots; ++i) {
        const int port = 20000 + (first + i * 7919) % kSlots * 4;
        if (IsTcpPortFree(port) && IsTcpPortFree(port + 1))
            return port;
    }
    return 0;
}


TEST_F(TovikSynthProgramTest, AClientJoinsCheckpointsAndQuitsTheProgram)
{
    const int port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramRun run(Root(), "rpc", {"omni", std::to_string(port)});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kRunning)) << run.Out() << run.Err();

    {
        zmq::context_t context(1);
        zmq::socket_t subscriber(context, ZMQ_SUB);
        subscriber.set(zmq::sockopt::linger, 0);
        subscriber.set(zmq::sockopt::subscribe, "");
        subscriber.set(zmq::sockopt::rcvtimeo, 3000);
        subscriber.connect("tcp://127.0.0.1:" + std::to_string(port + 1));
        auto receive = [&subscriber]() -> std::optional<ZarnProtocolMessage::ServerPublishMessage> {
            zmq::message_t frame;
            if (!subscriber.recv(frame))
                return std::nullopt;
            ZarnProtocolMessage::ServerPublishMessage message;
            if (!message.ParseFromArray(frame.data(), static_cast<int>(frame.size())))
                return std::nullopt;
            return message;
        };
        // Subscribed once a heartbeat arrives.
        bool subscribed = false;
        for (int i = 0; i < 10 && !subscribed; ++i) {
            const auto message = receive();
            subscribed = message && message->has_server_ping();
        }
        ASSERT_TRUE(subscribed) << run.Err();

        RpcClient client(port);
        ZarnProtocolMessage::ClientIdentifyServerResponse identity;
        ASSERT_EQ(client.Call("IdentifyServer", ZarnProtocolMessage::ClientIdentifyServerRequest(), identity),
                  rpcz::status::OK);
        EXPECT_EQ(identity.api_name(), "Quorvane Development");
        EXPECT_EQ(identity.api_version(), 1);

        // Quit is refused before the client joined.
        ZarnProtocolMessage::ServerQuitResponse quit;
        ASSERT_EQ(client.Call("Quit", ZarnProtocolMessage::ServerQuitRequest(), quit), rpcz::status::OK);
        EXPECT_EQ(quit.result(), ZarnProtocolMessage::RESULT_GENERIC_FAILURE);

        ZarnProtocolMessage::ClientAddRequest add;
        add.set_client_name("Program Test");
        add.set_client_version("1");
        ZarnProtocolMessage::ClientAddResponse added;
        ASSERT_EQ(client.Call("Add", add, added), rpcz::status::OK);
        EXPECT_EQ(added.client_id(), 1);

        ZarnProtocolMessage::CheckpointResponse checkpoint;
        ASSERT_EQ(client.Call("Checkpoint", ZarnProtocolMessage::CheckpointRequest(), checkpoint), rpcz::status::OK);
        bool notified = false;
        for (int i = 0; i < 10 && !notified; ++i) {
            const auto message = receive();
            notified = message && message->has_checkpoint() &&
                       message->checkpoint().checkpoint_id() == checkpoint.checkpoint_id();
        }
        EXPECT_TRUE(notified);

        ASSERT_EQ(client.Call("Quit", ZarnProtocolMessage::ServerQuitRequest(), quit), rpcz::status::OK);
        EXPECT_EQ(quit.result(), ZarnProtocolMessage::RESULT_OK);
        // server_quitting ends the stream.
        std::optional<ZarnProtocolMessage::ServerPublishMessage> last;
        while (const auto message = receive()) {
            last = message;
            if (message->has_server_quitting())
                break;
        }
        ASSERT_TRUE(last.has_value());
        EXPECT_TRUE(last->has_server_quitting());
    }

    const auto status = run.WaitForExit(kShutdownLimit);
    ASSERT_TRUE(status.has_value()) << "no exit within 6 s";
    EXPECT_TRUE(ExitedWith(status, 0)) << run.Err();
    EXPECT_NE(run.Out().find("Shutting down ...\n"), std::string::npos);
}

// The program starts the mixer and builds the effect descriptors: a client
// finds the mixer's "Audio Input Source" (only "None": the instrument has no
// audio inputs), a descriptor the effects share and one of an effect unit
// among the descriptors the program serves.
TEST_F(TovikSynthProgramTest, TheMixerAndTheEffectDescriptorsAreServed)
{
    const int port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramRun run(Root(), "descriptors", {"omni", std::to_string(port)});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(kRunning)) << run.Out() << run.Err();

    {
        RpcClient client(port);
        const google::protobuf::ServiceDescriptor* service =
            ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest::descriptor()->file()->FindServiceByName(
                "ParameterDescriptorService");
        ASSERT_NE(service, nullptr);
        // Descriptor ids follow construction order from 2 on; every one the
        // program builds lies well below this.
        constexpr int kIdsAsked = 5000;
        ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest request;
        for (int id = 1; id <= kIdsAsked; ++id)
            request.add_value_descriptor_id(id);
        ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
        ASSERT_EQ(client.Call(service, "GetMultipleDigests", request, response), rpcz::status::OK) << run.Err();
        ASSERT_EQ(response.result(), ZarnProtocolMessage::RESULT_OK);
        ASSERT_EQ(response.digest_size(), kIdsAsked);

        std::map<std::string, std::vector<std::string>> served;
        for (const auto& digest : response.digest()) {
            if (digest.result() == ZarnProtocolMessage::RESULT_OK)
                served[digest.value_descriptor().name()].assign(digest.string_list_value().begin(),
                                                                 digest.string_list_value().end());
        }
        ASSERT_EQ(served.count("Audio Input Source"), 1u);
        EXPECT_EQ(served["Audio Input Source"], std::vector<std::string>{"None"});
        EXPECT_EQ(served.count("Two Algorithm EQ Gain"), 1u);
        EXPECT_EQ(served.count("Mastering Limiter Threshold"), 1u);
    }

    run.Signal(SIGTERM);
    const auto status = run.WaitForExit(kShutdownLimit);
    ASSERT_TRUE(status.has_value()) << "no exit within 6 s";
    EXPECT_TRUE(ExitedWith(status, 0)) << run.Err();
}

} // namespace

namespace {


// The level of the factory defaults' A4 at the main output (RMS of each
// channel), as the in-process end-to-end test derives it from the defaults:
// the sine's 0.5 x the patch's 0.25 x the envelope's sustain 0.5 x the
// centre pan's cos(pi/4), as RMS (/ sqrt 2): 1/32, every later gain 1.
constexpr double kDefaultPerformanceSineRmsDb = -30.103;
// The program plays conformed to the instrument: its filter slot holds the
// instrument's replacement filter at its defaults instead of the bypass,
// which takes 3.98 dB off the A4 (measured through the program; the
// in-process end-to-end test keeps the plain chain's figure).
constexpr double kConformedFilterLossDb = 3.98;






// The instrument played from its serial MIDI port: the standard test bank
// and the factory defaults (one instrument track playing the bank's 440 Hz
// "Sine A4"), the line a pseudo-terminal standing for "/dev/ttyS0", the
// WAV sink recording. The recording is read with sox: silence before the
// note, the tone at its pitch and level while the key is down, silence
// after its release.
TEST_F(TovikSynthProgramTest, ANoteOnTheSerialPortIsRecordedAtItsPitchAndLevel)
{
    if (!HasSox())
        GTEST_SKIP() << "sox is not installed";
    int master = -1;
    PrepareSineOnTheSerialPort(master);
    if (HasFatalFailure() || IsSkipped())
        return;

    const fs::path wav = Root() / "note.wav";
    {
        ProgramRun run(Root(), "note", {}, {{"TOVIKSYNTH_WAV_FILE", wav.string()}});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForOutput("Success: sound data loaded")) << run.Out() << run.Err();
        // The start-up performance is selected behind the preload and
        // activated by the sounding-track manager's next timer period. The
        // pauses are counted in the recording's own frames.
        ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.5)));
        const std::uint8_t noteOn[] = {0x90, 69, 100};
        ASSERT_EQ(::write(master, noteOn, sizeof noteOn), static_cast<ssize_t>(sizeof noteOn));
        ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.5)));
        const std::uint8_t noteOff[] = {0x80, 69, 64};
        ASSERT_EQ(::write(master, noteOff, sizeof noteOff), static_cast<ssize_t>(sizeof noteOff));
        ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 2.0)));
        run.Signal(SIGTERM);
        ASSERT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();
    }
    ::close(master);

    const std::vector<float> left = SoxLeftChannel(wav, Root() / "note.f32");
    ASSERT_GT(left.size(), 48000u * 4);
    std::size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset, left.size()) << "the note was not heard";
    std::size_t end = left.size();
    while (end > onset && std::fabs(left[end - 1]) < 1e-4f)
        --end;
    const double onsetSeconds = onset / 48000.0;
    const double heldSeconds = (end - onset) / 48000.0;
    // The key was down for 1.5 s, then the release decays.
    ASSERT_GT(heldSeconds, 1.2);

    // Before the note: digital silence.
    EXPECT_LE(SoxStat(SoxStatsOf(wav, 0.0, onsetSeconds > 0.05 ? onsetSeconds - 0.01 : 0.04), "Pk lev dB"), -100.0);
    // While the key is down (past the attack): 440 Hz within a cent, at the
    // defaults' level.
    const std::size_t steadyBegin = onset + 48000 / 2;
    const std::size_t steadyEnd = onset + 48000;
    const double hz = ZeroCrossingFrequency(left, steadyBegin, steadyEnd);
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 1.0) << hz << " Hz";
    const double rms = SoxStat(SoxStatsOf(wav, steadyBegin / 48000.0, 0.5), "RMS lev dB");
    EXPECT_NEAR(rms, kDefaultPerformanceSineRmsDb - kConformedFilterLossDb, 0.5);
    // After the release has died away: silence to the end of the file.
    const double tail = static_cast<double>(left.size() - end) / 48000.0;
    ASSERT_GT(tail, 0.2);
    EXPECT_LE(SoxStat(SoxStatsOf(wav, end / 48000.0, tail), "Pk lev dB"), -80.0);
}

// A held note follows the pitch bend: the key held on the serial port, then
// a full bend up (E0 7F 7F) raises the recorded tone by the program's bend
// range of two semitones; the centred bend brings it back to 440 Hz.
TEST_F(TovikSynthProgramTest, AHeldNoteFollowsThePitchBendInTheRecording)
{
    if (!HasSox())
        GTEST_SKIP() << "sox is not installed";
    int master = -1;
    PrepareSineOnTheSerialPort(master);
    if (HasFatalFailure() || IsSkipped())
        return;

    const fs::path wav = Root() / "bend.wav";
    std::uint64_t noteFrame = 0;
    std::uint64_t bendFrame = 0;
    std::uint64_t centreFrame = 0;
    {
        ProgramRun run(Root(), "bend", {}, {{"TOVIKSYNTH_WAV_FILE", wav.string()}});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForOutput("Success: sound data loaded")) << run.Out() << run.Err();
        ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.5)));
        const auto send = [&](std::initializer_list<std::uint8_t> bytes, std::uint64_t& frame) {
            frame = RecordedFrames(wav);
            WriteToLine(master, bytes);
            ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.0)));
        };
        send({0x90, 69, 100}, noteFrame);
        send({0xE0, 0x7F, 0x7F}, bendFrame);
        send({0xE0, 0x00, 0x40}, centreFrame);
        std::uint64_t offFrame = 0;
        send({0x80, 69, 64}, offFrame);
        run.Signal(SIGTERM);
        ASSERT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();
    }
    ::close(master);

    const std::vector<float> left = SoxLeftChannel(wav, Root() / "bend.f32");
    ASSERT_GT(left.size(), static_cast<std::size_t>(centreFrame + 48000));
    // The second half of each one-second stretch: past the attack and the
    // bend's smoothing.
    const auto centsAt = [&](std::uint64_t frame) {
        const double hz = ZeroCrossingFrequency(left, frame + 48000 / 2, frame + 48000 * 9 / 10);
        return 1200.0 * std::log2(hz / 440.0);
    };
    EXPECT_NEAR(centsAt(noteFrame), 0.0, 2.0);
    EXPECT_NEAR(centsAt(bendFrame), 200.0, 2.0);
    EXPECT_NEAR(centsAt(centreFrame), 0.0, 2.0);
}

// The program runs as the tessaloom: on a fresh data root its start creates
// the product's set list in the sound database (read with sqlite3), the stop
// writes the product settings file beside the preferences, and the next
// start finds that set list instead of making another.
TEST_F(TovikSynthProgramTest, TheProductsSetListAndSettingsFileOutliveARestart)
{
    if (RunCommand("command -v sqlite3").empty())
        GTEST_SKIP() << "sqlite3 is not installed";
    const fs::path data = Root() / "system" / "data";
    const std::string query = "sqlite3 '" + (data / "Internal" / "Database" / "quorvane.db").string() +
                              "' \"SELECT DataType, Name, Product FROM SoundDatabase WHERE Product = 'm52730'\"";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ProgramRun run(Root(), "product" + std::to_string(start), {});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForOutput("Success: sound data loaded")) << run.Out() << run.Err();
        run.Signal(SIGTERM);
        ASSERT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();
        EXPECT_EQ(RunCommand(query), "16|Init Set List|m52730\n");
        EXPECT_TRUE(fs::exists(data / "tessaloom.settings"));
    }
}

// Bytes the program writes to the serial line (the pseudo-terminal's
// `master` end) within `timeout`, until a whole system-exclusive message
// has come.
std::vector<std::uint8_t> ReadSysExFromLine(int master, std::chrono::milliseconds timeout)
{
    std::vector<std::uint8_t> bytes;
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        pollfd line{master, POLLIN, 0};
        if (::poll(&line, 1, 20) <= 0)
            continue;
        std::uint8_t buffer[64];
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0)
            continue;
        bytes.insert(bytes.end(), buffer, buffer + count);
        const auto start = std::find(bytes.begin(), bytes.end(), std::uint8_t{0xF0});
        if (start != bytes.end() && std::find(start, bytes.end(), std::uint8_t{0xF7}) != bytes.end())
            return std::vector<std::uint8_t>(start, std::find(start, bytes.end(), std::uint8_t{0xF7}) + 1);
    }
    return bytes;
}

// The product settings message of the stored file at `path`, as protoc
// prints it from the product's schema.
std::string DecodeProductSettings(const std::string& payload)
{
    return Quorvane::TestSupport::DecodeWithProtoc(payload, "ZarnProtocolMessage.Tessal8.Product",
                                                   "Products/Tessal8/MainLib/Tessal8Product.proto", {"core", "."});
}

std::optional<std::string> ReadProductSettingsPayload(const fs::path& path)
{
    std::string payload;
    if (!Quorvane::StoredFile::Read(path, {"Product", 0},
                                    [&](std::string_view bytes) {
                                        payload.assign(bytes);
                                        return true;
                                    },
                                    nullptr))
        return std::nullopt;
    return payload;
}

// `text` in protoc's text form encoded as the product settings message.
std::string EncodeProductSettings(const fs::path& folder, const std::string& text)
{
    const fs::path source = Quorvane::TestSupport::SourceRoot();
    const fs::path input = folder / "overlay.txt";
    const fs::path output = folder / "overlay.bin";
    WriteWholeFile(input, text);
    RunCommand("protoc --proto_path='" + (source / "core").string() + "' --proto_path='" + source.string() +
               "' --encode=ZarnProtocolMessage.Tessal8.Product Products/Tessal8/MainLib/Tessal8Product.proto < '" +
               input.string() + "' > '" + output.string() + "'");
    return ReadWholeFile(output);
}

// The tessaloom end to end on a fresh data root, played from its serial
// MIDI port into the WAV sink: the sound database holds the product's set
// list; an identity request is answered on the same line; a note into the
// start-up performance (conformed: its master inserts hold the family's
// reverb and EQ) rings on after its release as the reverb's tail, which is
// all the stereo difference of the recording (the dry note sits in the
// centre); a master-volume message of half the full value takes the next
// note a quarter of its amplitude (-12 dB); the stop writes the product
// settings, protoc decodes them, and a setting changed in the file comes
// back from the next start, which writes it again.
TEST_F(TovikSynthProgramTest, TheTessaloomAnswersPlaysThroughItsMasterEffectsAndKeepsItsSettings)
{
    if (!HasSox())
        GTEST_SKIP() << "sox is not installed";
    if (RunCommand("command -v sqlite3").empty() || RunCommand("command -v protoc").empty())
        GTEST_SKIP() << "sqlite3 or protoc is not installed";
    const fs::path dataRoot = Root() / "system" / "data";
    int master = -1;
    PrepareSineOnTheSerialPort(master, "Umbrel");
    if (HasFatalFailure() || IsSkipped())
        return;

    // Note on to note on of the second note: held, released, the master
    // volume, a pause.
    constexpr double kHeld = 1.5;
    constexpr double kReleased = 3.0;
    constexpr double kSecondNote = kHeld + kReleased + 0.2;
    const fs::path wav = Root() / "tessaloom.wav";
    {
        ProgramRun run(Root(), "tessaloom", {}, {{"TOVIKSYNTH_WAV_FILE", wav.string()}});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForOutput("Success: sound data loaded")) << run.Out() << run.Err();
        // The start-up performance is activated by the sounding-track
        // manager's next timer period; every pause below is counted in the
        // recording's own frames.
        ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.5)));

        WriteToLine(master, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
        const std::vector<std::uint8_t> reply = ReadSysExFromLine(master, std::chrono::seconds(3));
        ASSERT_EQ(reply.size(), 15u) << run.Err();
        EXPECT_EQ(reply[1], 0x7E);
        EXPECT_EQ(reply[3], 0x06);
        EXPECT_EQ(reply[4], 0x02);
        EXPECT_EQ(reply.back(), 0xF7);

        const std::uint64_t firstOn = RecordedFrames(wav);
        const auto at = [firstOn](double seconds) { return firstOn + static_cast<std::uint64_t>(seconds * 48000.0); };
        WriteToLine(master, {0x90, 69, 100});
        ASSERT_TRUE(WaitForRecordedFrames(wav, at(kHeld)));
        WriteToLine(master, {0x80, 69, 64});
        ASSERT_TRUE(WaitForRecordedFrames(wav, at(kHeld + kReleased)));
        WriteToLine(master, {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7});
        ASSERT_TRUE(WaitForRecordedFrames(wav, at(kSecondNote)));
        WriteToLine(master, {0x90, 69, 100});
        ASSERT_TRUE(WaitForRecordedFrames(wav, at(kSecondNote + kHeld)));
        WriteToLine(master, {0x80, 69, 64});
        ASSERT_TRUE(WaitForRecordedFrames(wav, at(kSecondNote + kHeld + 1.5)));
        run.Signal(SIGTERM);
        ASSERT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();
    }
    ::close(master);

    const std::string query = "sqlite3 '" + (dataRoot / "Internal" / "Database" / "quorvane.db").string() +
                              "' \"SELECT Name FROM SoundDatabase WHERE Product = 'm52730' AND DataType = 16\"";
    EXPECT_EQ(RunCommand(query), "Init Set List\n");

    const std::vector<float> left = SoxLeftChannel(wav, Root() / "tessaloom.f32");
    ASSERT_GT(left.size(), static_cast<std::size_t>(48000 * (kSecondNote + kHeld + 1.0)));
    std::size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset, left.size()) << "the note was not heard";
    const double first = onset / 48000.0;
    ASSERT_GT(left.size() / 48000.0, first + kSecondNote + kHeld);

    // The reverb's tail: the difference of the channels, silent before the
    // note, sounds after the key was let go and dies away.
    const auto side = [&](double start, double length) {
        char range[64];
        std::snprintf(range, sizeof range, "trim %.6f %.6f", start, length);
        return SoxStat(RunCommand("sox '" + wav.string() + "' -n remix -m 1,2i " + range + " stats"), "RMS lev dB");
    };
    if (first > 0.06) {
        EXPECT_LE(side(0.0, first - 0.01), -100.0);
    }
    const double released = first + kHeld;
    const double earlyTail = side(released + 0.2, 0.5);
    const double lateTail = side(released + 2.0, 0.5);
    EXPECT_GT(earlyTail, -70.0);
    EXPECT_LT(lateTail, earlyTail - 6.0);

    // The master volume: the same note in the same part of its hold, a
    // quarter of the amplitude.
    const double before = SoxStat(SoxStatsOf(wav, first + 0.5, 0.5), "RMS lev dB");
    const double after = SoxStat(SoxStatsOf(wav, first + kSecondNote + 0.5, 0.5), "RMS lev dB");
    EXPECT_GT(before, -60.0);
    EXPECT_NEAR(after - before, 20.0 * std::log10(0.25), 0.5) << before << " dB, then " << after << " dB";

    // The settings the stop wrote, as protoc reads them.
    const fs::path settingsFile = dataRoot / "tessaloom.settings";
    const std::optional<std::string> written = ReadProductSettingsPayload(settingsFile);
    ASSERT_TRUE(written.has_value());
    const std::string decoded = DecodeProductSettings(*written);
    EXPECT_EQ(decoded.find("the tool failed"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("common {"), std::string::npos) << decoded;
    const std::string brightness40 = "display_brightness_unsigned_percent {\n    value: 40\n";
    ASSERT_EQ(decoded.find(brightness40), std::string::npos) << decoded;

    // A changed setting in the file (fields given again override) comes
    // back from the next start and is written again by its stop.
    const std::string overlay =
        EncodeProductSettings(Root(), "common { display_brightness_unsigned_percent { value: 40 } }\n");
    ASSERT_FALSE(overlay.empty());
    google::protobuf::Empty edited;
    ASSERT_TRUE(edited.ParseFromString(*written + overlay));
    ASSERT_TRUE(Quorvane::StoredFile::Write(settingsFile, "Product", 0, edited, nullptr));
    const std::string editedFile = ReadWholeFile(settingsFile);
    {
        ProgramRun run(Root(), "tessaloom-again", {});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForOutput("Success: sound data loaded")) << run.Out() << run.Err();
        run.Signal(SIGTERM);
        ASSERT_TRUE(ExitedWith(run.WaitForExit(kShutdownLimit), 0)) << run.Err();
    }
    EXPECT_NE(ReadWholeFile(settingsFile), editedFile);
    const std::optional<std::string> rewritten = ReadProductSettingsPayload(settingsFile);
    ASSERT_TRUE(rewritten.has_value());
    const std::string restored = DecodeProductSettings(*rewritten);
    EXPECT_NE(restored.find(brightness40), std::string::npos) << restored;
    EXPECT_EQ(RunCommand(query), "Init Set List\n");
}

} // namespace
