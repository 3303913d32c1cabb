// The instrument's front panel end to end: TovikSynth started through the
// tests' launcher (emulated controllers, a sandbox system root, its own
// loopback port pair, the panel's control socket in the sandbox), driven by
// panel scripts over that socket, by RPC and by the event service, all on
// one object tree. The pictures it saves are compared with their goldens.

#include <gtest/gtest.h>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "Bank/Performance.pb.h"
#include "Products/Common/MainLib/CommonProductMessages.pb.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/StoredFile.h"
#include "TestSupport/GoldenScreen.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/TovikSynthLauncher.h"
#include "platform/Microcontroller/ScreenPng.h"
#include "platform/Program/FactoryMasterReverbPreset.h"
#include "platform/Program/ProgramTestTools.h"

#include <zmq.hpp>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#ifndef TOVIKSYNTH_PATH
#error "TOVIKSYNTH_PATH must name the program under test"
#endif

namespace {

using namespace ProgramTestTools;
namespace Msg = ZarnProtocolMessage;
namespace Product = ZarnProtocolMessage::CommonProduct;
using Quorvane::TestSupport::TovikSynthLauncher;

constexpr const char* kObjectService = "ZarnProtocolMessage.ObjectService";
constexpr const char* kUndoService = "ZarnProtocolMessage.UndoService";
constexpr const char* kEventService = "ZarnProtocolMessage.EventService";
constexpr const char* kFileSystemService = "ZarnProtocolMessage.FileSystemService";
constexpr const char* kProductService = "ZarnProtocolMessage.CommonProduct.ProductService";

const std::string kTrack = "|Current Performance|Object|Tracks|0|Object";
const std::string kVoice = kTrack + "|Program|Patches|0|Object|Voice";
const std::string kAmpLevel = kVoice + "|Amp|Level";
const std::string kBendRangeUp = kVoice + "|Pitch|Pitch Bend Range Up";
// The performance's master effect (the family's reverb preset the start-up
// performance is conformed with), whose enable LED is "Reverb On".
const std::string kMasterEffectEnable =
    "|Current Performance|Object|Audio Outputs|Main|Pre-Fader Effects|Insert Effects|0|Object|Enable";
const std::string kKnobMode = "|tessaloom|Panel Knob Mode";

// The panel's control socket: one step a line, one answer a line.
class PanelSocket {
public:
    ~PanelSocket()
    {
        if (mFd >= 0)
            ::close(mFd);
    }

    bool Connect(const fs::path& path, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            mFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (::connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return true;
            ::close(mFd);
            mFd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The answer to `line` ("ok", "ok <answer>", "error: ..."); "" when
    // none came within 20 s.
    std::string Run(const std::string& line)
    {
        const std::string sent = line + "\n";
        if (::write(mFd, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
            return "";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            const std::size_t newline = mPending.find('\n');
            if (newline != std::string::npos) {
                std::string answer = mPending.substr(0, newline);
                mPending.erase(0, newline + 1);
                return answer;
            }
            pollfd socket{mFd, POLLIN, 0};
            if (::poll(&socket, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t count = ::read(mFd, buffer, sizeof buffer);
            if (count <= 0)
                return "";
            mPending.append(buffer, static_cast<std::size_t>(count));
        }
        return "";
    }

    // Runs each line and syncs; true when every answer began with "ok".
    ::testing::AssertionResult Steps(std::initializer_list<std::string> lines)
    {
        for (const std::string& line : lines) {
            const std::string answer = Run(line);
            if (answer.rfind("ok", 0) != 0)
                return ::testing::AssertionFailure() << line << ": " << answer;
        }
        const std::string answer = Run("sync");
        if (answer != "ok")
            return ::testing::AssertionFailure() << "sync: " << answer;
        return ::testing::AssertionSuccess();
    }

    // The newest level an LED's controller received (its first channel); -1
    // when the answer does not say.
    int LedLevel(const std::string& name)
    {
        const std::string answer = Run("led \"" + name + "\"");
        const std::size_t at = answer.find("level ");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 6);
    }

private:
    int mFd = -1;
    std::string mPending;
};

// The notification stream of the running program.
class Notifications {
public:
    explicit Notifications(int port) : mSocket(mContext, ZMQ_SUB)
    {
        mSocket.set(zmq::sockopt::linger, 0);
        mSocket.set(zmq::sockopt::subscribe, "");
        mSocket.set(zmq::sockopt::rcvtimeo, 200);
        mSocket.connect("tcp://127.0.0.1:" + std::to_string(port + 1));
    }

    // The first message within `timeout` that `wanted` takes.
    std::optional<Msg::ServerPublishMessage> WaitFor(const std::function<bool(const Msg::ServerPublishMessage&)>& wanted,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            zmq::message_t frame;
            if (!mSocket.recv(frame))
                continue;
            Msg::ServerPublishMessage message;
            if (message.ParseFromArray(frame.data(), static_cast<int>(frame.size())) && wanted(message))
                return message;
        }
        return std::nullopt;
    }

private:
    zmq::context_t mContext{1};
    zmq::socket_t mSocket;
};

Msg::ObjectPath PathOf(const std::string& path)
{
    Msg::ObjectPath objectPath;
    objectPath.set_path(path);
    return objectPath;
}

// A program run with its panel, its own port pair and the test bank.
class PanelRun : public TovikSynthLauncher {
public:
    PanelRun(const fs::path& root, const std::string& name, int port, const std::string& audio,
             std::map<std::string, std::string> environment = {})
        : TovikSynthLauncher(MakeOptions(root, name, port, audio, std::move(environment)))
    {
    }

private:
    static Options MakeOptions(const fs::path& root, const std::string& name, int port, const std::string& audio,
                               std::map<std::string, std::string> environment)
    {
        Options options;
        options.program = TOVIKSYNTH_PATH;
        options.folder = root;
        options.name = name;
        options.apiPort = port;
        options.panelSocket = true;
        options.audio = audio;
        options.environment = std::move(environment);
        return options;
    }
};

class PanelGoldenEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(mRoot.Path().empty());
        mPort = TovikSynthLauncher::FreePortPair();
        ASSERT_NE(mPort, 0);
    }

    // Starts the program and connects the socket, the client (joined) and
    // the notification stream.
    void Start(const std::string& name, const std::string& audio, std::map<std::string, std::string> environment = {})
    {
        ASSERT_TRUE(Quorvane::Testing::WriteFactoryMasterReverbPreset(mRoot.Path() / "system" / "data", "Umbrel"));
        mRun = std::make_unique<PanelRun>(mRoot.Path(), name, mPort, audio, std::move(environment));
        ASSERT_TRUE(mRun->Started());
        ASSERT_TRUE(mRun->WaitForOutput("Success: sound data loaded", std::chrono::seconds(60)))
            << mRun->Out() << mRun->Err();
        ASSERT_NE(mRun->Out().find("Panel control socket: " + mRun->SocketPath().string()), std::string::npos)
            << mRun->Out() << mRun->Err();
        ASSERT_TRUE(mPanel.Connect(mRun->SocketPath()));
        mNotifications = std::make_unique<Notifications>(mPort);
        ASSERT_TRUE(mNotifications->WaitFor([](const auto& m) { return m.has_server_ping(); })) << mRun->Err();
        mClient = std::make_unique<RpcClient>(mPort);
        Msg::ClientAddRequest add;
        add.set_client_name("Panel Test");
        add.set_client_version("1");
        Msg::ClientAddResponse added;
        ASSERT_EQ(mClient->Call("Add", add, added), rpcz::status::OK);
        // The start-up check's notice (auto power-off is on) goes with the
        // first input, which it takes; `sync` before it: the loading display
        // lets inputs through again on the panel's thread, after the program
        // has said the data is loaded.
        ASSERT_TRUE(mPanel.Steps({"sync", "press Enter", "release Enter"}));
    }

    template <typename Response, typename Request>
    Response Call(const char* service, const char* method, const Request& request)
    {
        Response response;
        EXPECT_EQ(mClient->Call(std::string(service), method, request, response), rpcz::status::OK)
            << service << "." << method << "\n" << mRun->Err();
        return response;
    }

    Msg::GetDigestResponse Digest(const std::string& path)
    {
        Msg::GetDigestRequest request;
        *request.mutable_object_path() = PathOf(path);
        return Call<Msg::GetDigestResponse>(kObjectService, "GetDigest", request);
    }

    Msg::Value GetValue(const std::string& path)
    {
        Msg::GetValueRequest request;
        *request.mutable_object_path() = PathOf(path);
        const auto response = Call<Msg::GetValueResponse>(kObjectService, "GetValue", request);
        EXPECT_EQ(response.result(), Msg::RESULT_OK) << path;
        return response.value();
    }

    void SetValue(const std::string& path, const Msg::Value& value)
    {
        Msg::SetValueRequest request;
        *request.mutable_object_path() = PathOf(path);
        *request.mutable_value() = value;
        request.set_change_type(Msg::OBJECT_CHANGED_BY_USER_ACTION);
        EXPECT_EQ(Call<Msg::SetValueResponse>(kObjectService, "SetValue", request).result(), Msg::RESULT_OK) << path;
    }

    static Msg::Value IntValue(int value)
    {
        Msg::Value v;
        v.set_int_value(value);
        return v;
    }

    // The picture `name` saved through the socket (or at exit) compared with
    // its golden "PanelEndToEnd/<name>", after pngcheck passes it.
    ::testing::AssertionResult PictureMatchesGolden(const std::string& name)
    {
        const fs::path picture = mRun->ScreenFolder() / (name + ".png");
        if (!RunCommand("command -v pngcheck").empty()) {
            const std::string check = RunCommand("pngcheck '" + picture.string() + "'");
            if (check.rfind("OK:", 0) != 0)
                return ::testing::AssertionFailure() << "pngcheck: " << check;
        }
        Quorvane::TovikPi::EmulatedDisplay::Pixels pixels{};
        std::string error;
        if (!Quorvane::TovikPi::ReadScreenPng(picture.string(), pixels, error))
            return ::testing::AssertionFailure() << picture << ": " << error;
        return Quorvane::TestSupport::ScreenMatchesGolden(pixels, "PanelEndToEnd/" + name);
    }

    TemporaryRoot mRoot;
    int mPort = 0;
    std::unique_ptr<PanelRun> mRun;
    PanelSocket mPanel;
    std::unique_ptr<Notifications> mNotifications;
    std::unique_ptr<RpcClient> mClient;
};

// The RMS level (dB) and the frequency of the left channel of `wav` from
// frame `from` for `frames` frames: the frequency from the zero crossings of
// the samples sox converted, and sox's own rough estimate (`stat`).
struct Tone {
    double rmsDb = 0.0;
    double hz = 0.0;
    double soxHz = 0.0;
};

// The "Rough frequency" of `sox ... stat` over the left channel of `wav`
// from `start` for `length` seconds; NaN when sox does not give one.
double SoxRoughFrequency(const fs::path& wav, double start, double length)
{
    char range[64];
    std::snprintf(range, sizeof range, "trim %.6f %.6f", start, length);
    const std::string stat = RunCommand("sox '" + wav.string() + "' -n " + range + " remix 1 stat");
    const std::size_t at = stat.find("Rough   frequency:");
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(stat.c_str() + at + std::strlen("Rough   frequency:"), nullptr);
}

Tone ToneOf(const fs::path& wav, const std::vector<float>& left, std::uint64_t from, std::uint64_t frames)
{
    Tone tone;
    tone.rmsDb = SoxStat(SoxStatsOf(wav, from / 48000.0, frames / 48000.0), "RMS lev dB");
    tone.hz = ZeroCrossingFrequency(left, from, std::min<std::size_t>(left.size(), from + frames));
    tone.soxHz = SoxRoughFrequency(wav, from / 48000.0, frames / 48000.0);
    return tone;
}

// Layers, knobs, LEDs and Shift through the socket and RPC on one tree; a
// held note through the event service under the amp level and the pitch
// wheel, and a key of the key scanner held by the damper, in the WAV; one
// knob move sets its value in "Jump" and only records the knob in the
// default mode; the performance file carries the panel's state and the
// calibration decodes; Quit ends with the shutdown screen at the
// controllers and status 0.
TEST_F(PanelGoldenEndToEndTest, ThePanelRpcAndMidiActOnOneTree)
{
    const bool tools = !RunCommand("command -v sox").empty() && !RunCommand("command -v protoc").empty();
    if (!tools)
        GTEST_SKIP() << "sox or protoc is not installed";
    const fs::path wav = mRoot.Path() / "panel.wav";
    Start("panel", wav.string(), {{"TOVIKSYNTH_PANEL_EXIT_PICTURE", "exit"}});

    // A layer button: the notification, its LED and the product service's
    // answer; the product service's SelectLayer moves the LED back.
    ASSERT_TRUE(mPanel.Steps({"press \"Layer B\"", "release \"Layer B\""}));
    const auto selected = mNotifications->WaitFor([](const auto& m) { return m.has_panel_layer_selected(); });
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->panel_layer_selected().layer_index(), 1u);
    EXPECT_GT(mPanel.LedLevel("Layer B"), 0);
    EXPECT_EQ(mPanel.LedLevel("Layer A"), 0);
    EXPECT_EQ(Call<Product::GetSelectedLayerResponse>(kProductService, "GetSelectedLayer",
                                                      Product::GetSelectedLayerRequest())
                  .layer_index(),
              1);
    Product::SelectLayerRequest selectFirst;
    selectFirst.set_layer_index(0);
    EXPECT_EQ(Call<Product::SelectLayerResponse>(kProductService, "SelectLayer", selectFirst).result(), Msg::RESULT_OK);
    ASSERT_TRUE(mPanel.Steps({}));
    EXPECT_GT(mPanel.LedLevel("Layer A"), 0);
    EXPECT_EQ(mPanel.LedLevel("Layer B"), 0);

    // A knob: in the default knob mode the first reading only records where
    // the knob is, the sweep down then takes the level down with it; the
    // undo service takes the edit back.
    const Msg::GetDigestResponse level = Digest(kAmpLevel);
    ASSERT_EQ(level.result(), Msg::RESULT_OK);
    const int before = level.value().int_value();
    ASSERT_TRUE(mPanel.Steps({"set \"Amp Level\" 1.0", "set \"Amp Level\" 0.75", "set \"Amp Level\" 0.5",
                              "set \"Amp Level\" 0.25", "set \"Amp Level\" 0.0"}));
    const int swept = GetValue(kAmpLevel).int_value();
    EXPECT_LT(swept, before);
    Msg::UndoRequest undo;
    undo.set_undo_manager_id(level.undo_manager_id());
    EXPECT_EQ(Call<Msg::UndoResponse>(kUndoService, "Undo", undo).result(), Msg::RESULT_OK);
    EXPECT_EQ(GetValue(kAmpLevel).int_value(), before);

    // An effect enable set through RPC changes its LED.
    const int enabled = GetValue(kMasterEffectEnable).int_value();
    ASSERT_TRUE(mPanel.Steps({}));
    EXPECT_EQ(mPanel.LedLevel("Reverb On") > 0, enabled != 0);
    SetValue(kMasterEffectEnable, IntValue(enabled != 0 ? 0 : 1));
    ASSERT_TRUE(mPanel.Steps({}));
    EXPECT_EQ(mPanel.LedLevel("Reverb On") > 0, enabled == 0);
    SetValue(kMasterEffectEnable, IntValue(enabled));
    ASSERT_TRUE(mPanel.Steps({}));
    EXPECT_EQ(mPanel.LedLevel("Reverb On") > 0, enabled != 0);

    // A double press of Shift lights the Shift LED.
    EXPECT_EQ(mPanel.LedLevel("Shift"), 0);
    ASSERT_TRUE(mPanel.Steps({"double-press Shift"}));
    EXPECT_GT(mPanel.LedLevel("Shift"), 0);
    ASSERT_TRUE(mPanel.Steps({"press Shift", "release Shift"}));
    EXPECT_EQ(mPanel.LedLevel("Shift"), 0);

    // The sound. "Jump": one move sets the value. A note held through the
    // event service at full level, then at a low one.
    SetValue(kKnobMode, IntValue(1));
    ASSERT_TRUE(mPanel.Steps({"set \"Amp Level\" 1.0"}));
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 0.3)));
    Msg::NoteOnRequest noteOn;
    noteOn.set_channel(0);
    noteOn.set_note(69);
    noteOn.set_velocity(100);
    EXPECT_EQ(Call<Msg::NoteOnResponse>(kEventService, "NoteOn", noteOn).result(), Msg::RESULT_OK);
    constexpr std::uint64_t kSettle = 48000 / 4;
    constexpr std::uint64_t kWindow = 48000 / 4;
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 0.6)));
    const std::uint64_t loud = RecordedFrames(wav);
    ASSERT_TRUE(mPanel.Steps({"set \"Amp Level\" 0.3"}));
    const std::uint64_t quiet = RecordedFrames(wav);
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 0.6)));
    // The pitch wheel up to its end bends the held note up by the voice's
    // bend range; back at its centre the note is at its own pitch again.
    const int bendRange = GetValue(kBendRangeUp).int_value();
    EXPECT_EQ(bendRange, 2);
    ASSERT_TRUE(mPanel.Steps({"set \"Pitch Wheel\" 1.0"}));
    const std::uint64_t bent = RecordedFrames(wav);
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 0.6)));
    ASSERT_TRUE(mPanel.Steps({"set \"Pitch Wheel\" 0.5"}));
    const std::uint64_t centred = RecordedFrames(wav);
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 0.6)));
    Msg::NoteOffRequest noteOff;
    noteOff.set_channel(0);
    noteOff.set_note(69);
    EXPECT_EQ(Call<Msg::NoteOffResponse>(kEventService, "NoteOff", noteOff).result(), Msg::RESULT_OK);
    ASSERT_TRUE(mPanel.Steps({"set \"Amp Level\" 1.0"}));
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.5)));

    // A key of the key scanner, held past its release by the damper.
    const std::uint64_t keyDown = RecordedFrames(wav);
    ASSERT_TRUE(mPanel.Steps({"key-press 69 100"}));
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 0.6)));
    ASSERT_TRUE(mPanel.Steps({"damper 1.0", "key-release 69"}));
    const std::uint64_t keyUp = RecordedFrames(wav);
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.0)));
    ASSERT_TRUE(mPanel.Steps({"damper 0.0"}));
    const std::uint64_t pedalUp = RecordedFrames(wav);
    ASSERT_TRUE(WaitForRecordedFrames(wav, FramesAhead(wav, 1.5)));

    // From the same level, the same single move of the knob (from its top to
    // its bottom): in "Jump" the level is at the bottom at once; in the
    // default mode, the first reading after "Jump" only records where the
    // knob is and the level stays.
    struct KnobModeCase {
        const char* mode;
        int index;
        int expected;
    };
    for (const KnobModeCase& c : {KnobModeCase{"Jump", 1, 0}, KnobModeCase{"Scale", 0, before}}) {
        SCOPED_TRACE(c.mode);
        SetValue(kKnobMode, IntValue(c.index));
        EXPECT_EQ(Digest(kKnobMode).value_as_text(), c.mode);
        SetValue(kAmpLevel, IntValue(before));
        ASSERT_TRUE(mPanel.Steps({"set \"Amp Level\" 0.0"}));
        EXPECT_EQ(GetValue(kAmpLevel).int_value(), c.expected);
        if (c.index == 1)
            ASSERT_TRUE(mPanel.Steps({"set \"Amp Level\" 1.0"}));
    }

    // The performance written to a file carries the panel's state; the
    // calibration decodes.
    ASSERT_TRUE(mPanel.Steps({"press \"Layer C\"", "release \"Layer C\""}));
    Msg::WriteToFileRequest write;
    *write.mutable_object_path() = PathOf("|Current Performance|Object");
    write.set_file_path("/data/Internal/panel-test.performance");
    EXPECT_EQ(Call<Msg::WriteToFileResponse>(kObjectService, "WriteToFile", write).result(), Msg::RESULT_OK);
    const fs::path written = mRun->DataRoot() / "Internal" / "panel-test.performance";
    Msg::FileInfo header;
    ASSERT_TRUE(Quorvane::StoredFile::ReadHeader(written, header)) << written;
    ASSERT_GT(header.payload_info_size(), 0);
    Msg::Performance performance;
    const std::string type = header.payload_info(0).type();
    ASSERT_TRUE(Quorvane::StoredFile::Read(written, {type, header.payload_info(0).version()},
                                           [&](std::string_view bytes) {
                                               return performance.ParseFromArray(bytes.data(),
                                                                                 static_cast<int>(bytes.size()));
                                           },
                                           nullptr));
    EXPECT_EQ(performance.panel_state().product_id(), "m52730");
    EXPECT_NE(Quorvane::TestSupport::DecodeWithProtoc(performance.panel_state().state_data(),
                                                      "ZarnProtocolMessage.TessaloomPerformancePanelState",
                                                      "Products/Tessal8/MainLib/Panel/Tessal8PerformancePanelState.proto",
                                                      {"."})
                  .find("layer_index: 2\n"),
              std::string::npos);
    const auto calibration =
        Call<Msg::GetCalibrationDataResponse>(kFileSystemService, "GetCalibrationData", Msg::GetCalibrationDataRequest());
    EXPECT_EQ(calibration.result(), Msg::RESULT_OK);
    const std::string decoded = Quorvane::TestSupport::DecodeWithProtoc(
        calibration.calibration_data(), "ZarnProtocolMessage.Tessal8.FrontPanelCalibration",
        "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.proto", {"core", "."});
    EXPECT_NE(decoded.find("controllers_section {"), std::string::npos) << decoded;

    // Quit: the shutdown's LED sequence reaches the controllers, the picture
    // at exit shows its text, and the program ends with status 0.
    EXPECT_EQ(Call<Msg::ServerQuitResponse>("ZarnProtocolMessage.ClientService", "Quit", Msg::ServerQuitRequest())
                  .result(),
              Msg::RESULT_OK);
    const auto status = mRun->WaitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << mRun->Err();
    EXPECT_NE(mRun->Out().find("Panel picture at exit: "), std::string::npos) << mRun->Out();
    EXPECT_TRUE(PictureMatchesGolden("exit"));
    const std::string leds = ReadWholeFile(mRun->ScreenFolder() / "exit.leds");
    EXPECT_NE(leds.find("Step 1\tlevel "), std::string::npos) << leds;

    // What was played, as sox reads it.
    const std::vector<float> left = SoxLeftChannel(wav, mRoot.Path() / "panel.f32");
    ASSERT_GT(left.size(), pedalUp + 48000);
    const Tone full = ToneOf(wav, left, loud - kWindow, kWindow);
    const Tone lowered = ToneOf(wav, left, quiet + kSettle, kWindow);
    EXPECT_GT(full.rmsDb, -60.0);
    EXPECT_LT(lowered.rmsDb, full.rmsDb - 3.0) << full.rmsDb << " dB, then " << lowered.rmsDb << " dB";
    EXPECT_NEAR(full.hz, 440.0, 3.0);
    const Tone up = ToneOf(wav, left, bent + kSettle, kWindow);
    const Tone back = ToneOf(wav, left, centred + kSettle, kWindow);
    const double bentHz = 440.0 * std::pow(2.0, bendRange / 12.0);
    for (const Tone& tone : {lowered, back}) {
        EXPECT_NEAR(tone.hz, 440.0, 3.0);
        EXPECT_NEAR(tone.soxHz, 440.0, 10.0);
    }
    EXPECT_GT(up.rmsDb, -60.0);
    EXPECT_NEAR(up.hz, bentHz, 3.0) << lowered.hz << " Hz, then " << up.hz << " Hz";
    EXPECT_NEAR(up.soxHz, bentHz, 10.0) << lowered.soxHz << " Hz, then " << up.soxHz << " Hz";
    const Tone key = ToneOf(wav, left, keyDown + kSettle, kWindow);
    const Tone held = ToneOf(wav, left, keyUp + kSettle + kWindow, kWindow);
    const Tone released = ToneOf(wav, left, pedalUp + 48000, kWindow);
    EXPECT_GT(key.rmsDb, -60.0);
    EXPECT_NEAR(key.hz, 440.0, 3.0);
    EXPECT_GT(held.rmsDb, key.rmsDb - 6.0) << key.rmsDb << " dB, then " << held.rmsDb << " dB";
    EXPECT_LT(released.rmsDb, key.rmsDb - 20.0) << released.rmsDb << " dB";
}

// The product service's Reboot shows "Restarting..." within its delay (here
// the reboot is only recorded and the program ends) and darkens every LED.
TEST_F(PanelGoldenEndToEndTest, RebootShowsRestartingAndDarkensTheLeds)
{
    Start("reboot", "null");
    ASSERT_TRUE(mPanel.Steps({}));
    EXPECT_GT(mPanel.LedLevel("Layer A"), 0);
    EXPECT_EQ(Call<Product::RebootResponse>(kProductService, "Reboot", Product::RebootRequest()).result(),
              Msg::RESULT_OK);
    ASSERT_TRUE(mPanel.Steps({}));
    ASSERT_EQ(mPanel.Run("save restarting"), "ok");
    EXPECT_TRUE(PictureMatchesGolden("restarting"));
    EXPECT_EQ(mPanel.LedLevel("Layer A"), 0);
    EXPECT_EQ(mPanel.LedLevel("Perform"), 0);
    const auto status = mRun->WaitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(mRun->Out().find("SystemUtil::Reboot"), std::string::npos) << mRun->Out();
}

// A program change on the serial MIDI port selects the set-list favourite:
// its step LED lights and the current performance's selector follows.
// Quit then ends with status 0.
TEST_F(PanelGoldenEndToEndTest, AProgramChangeOnTheSerialPortSelectsTheSetListFavourite)
{
    // The serial MIDI port: a pseudo-terminal standing for "/dev/ttyS0".
    int line = -1;
    int slave = -1;
    char lineName[256] = {};
    if (::openpty(&line, &slave, lineName, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    ::close(slave);
    struct termios settings {};
    ::tcgetattr(line, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(line, TCSANOW, &settings);
    fs::create_directories(mRoot.Path() / "system" / "dev");
    fs::create_symlink(lineName, mRoot.Path() / "system" / "dev" / "ttyS0");
    struct LineCloser {
        int fd;
        ~LineCloser() { ::close(fd); }
    } closer{line};

    Start("favourite", "null");
    // A program change on the serial port selects the set-list favourite:
    // its step LED lights and the current performance's selector follows.
    // The set list's second slot holds the performance written to the
    // database first; a second write leaves the selector on another row.
    Msg::WriteToDatabaseRequest toDatabase;
    *toDatabase.mutable_object_path() = PathOf("|Current Performance|Object");
    const std::int64_t favourite =
        Call<Msg::WriteToDatabaseResponse>(kObjectService, "WriteToDatabase", toDatabase).database_row_id();
    const std::int64_t other =
        Call<Msg::WriteToDatabaseResponse>(kObjectService, "WriteToDatabase", toDatabase).database_row_id();
    ASSERT_GT(favourite, 0);
    ASSERT_NE(other, favourite);
    Msg::Value row;
    row.set_int_64_value(favourite);
    SetValue("|tessaloom|Set List|Items|1", row);
    ASSERT_EQ(GetValue("|Current Performance|Select").int_64_value(), other);
    EXPECT_EQ(mPanel.LedLevel("Step 2"), 0);
    const std::uint8_t programChange[] = {0xC0, 0x01};
    ASSERT_EQ(::write(line, programChange, sizeof programChange), static_cast<ssize_t>(sizeof programChange));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetValue("|Current Performance|Select").int_64_value() != favourite && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GetValue("|Current Performance|Select").int_64_value(), favourite);
    ASSERT_TRUE(mPanel.Steps({}));
    EXPECT_GT(mPanel.LedLevel("Step 2"), 0);
    EXPECT_EQ(mPanel.LedLevel("Step 1"), 0);

    EXPECT_EQ(Call<Msg::ServerQuitResponse>("ZarnProtocolMessage.ClientService", "Quit", Msg::ServerQuitRequest())
                  .result(),
              Msg::RESULT_OK);
    const auto status = mRun->WaitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << mRun->Err();
}

} // namespace
