/*
 * Drives a panel script over a Unix-domain socket, with netcat as the client. Lines sent to the
 * socket go through a script runner into the emulated controllers, and one answer comes back for
 * each line, "ok" with output if there is any or "error:" with the reason. The tests also cover
 * which paths the socket accepts, what happens to its file when it closes, and when the
 * environment opens it at all. Each test works in its own rig's folder.
 */
#include "platform/Microcontroller/PanelScriptSocket.h"

#include "PanelScriptTestRig.h"
#include "TestSupport/ToolRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

namespace Quorvane::TovikPi {
namespace {

using TestRig::PanelScriptRig;

class PanelScriptSocketTest : public PanelScriptRig {
protected:
    std::string SocketPath() const { return Folder() + "/panel.socket"; }

    // Sends `script` through `nc -U` and gives back the answers.
    std::vector<std::string> SendWithNetcat(const std::string& script)
    {
        const std::string input = Folder() + "/script.txt";
        // The stream is a temporary, so the file is closed and fully written at the end of this
        // statement, before netcat reads it.
        std::ofstream(input) << script;
        // -N closes the sending side at the end of the input, which tells the server that no more
        // lines follow. -w 30 ends a connection that stays idle, so a missing answer cannot hang
        // the test.
        const TestSupport::ToolRun run = TestSupport::RunTool({"nc", "-N", "-w", "30", "-U", SocketPath()}, input);
        // EXPECT and not ASSERT, as a fatal check cannot be used in a function that returns a
        // value.
        EXPECT_EQ(run.status, 0) << run.output;
        return run.Lines();
    }
};

TEST_F(PanelScriptSocketTest, NetcatDrivesThePanelLineByLine)
{
    std::vector<std::uint8_t> leds;
    // The LED is set before the socket opens; the script later reads it back as level 127.
    PanelCommands::AppendLedLevel(leds, host.leds[4], 0, {1.0f, 1.0f, 1.0f});
    SendLeds(0, leds);

    PanelScriptSocket socket(controllers, host, SocketPath(), {Folder(), 5000});
    std::string error;
    ASSERT_TRUE(socket.Open(error)) << error;
    struct stat made;
    // lstat does not follow a symbolic link, so the path itself must be the socket.
    ASSERT_EQ(::lstat(SocketPath().c_str(), &made), 0);
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    // Only the owner may read or write the socket, whatever the process's umask is.
    EXPECT_EQ(made.st_mode & 0777, 0600);

    // Nine lines give nine answers; the comment gets its "ok" too, which lets a client match
    // answers to lines by counting.
    const auto answers = SendWithNetcat("press Shift\n# a comment\nturn Value 2\npress Nothing\nsync\nled Shift\nsave over-the-socket\n"
                                        "expect-led Shift 127\nrelease Shift");
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "ok",
                           "ok",
                           "ok",
                           "error: line 4: unknown input \"Nothing\"",
                           "ok",
                           "ok level 127 fade 0 trim 127",
                           "ok",
                           "ok",
                           "ok",
                       }));
    // The refused line left the rest alone; the last line, without its
    // newline, ran too.
    socket.Close();
    const auto events = panel.Events();
    // At least 2 and not exactly 3: the last release comes after the sync and may still be on its
    // way.
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(events[0].pressed);
    EXPECT_EQ(events[1].steps, 2);
    const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", Folder() + "/over-the-socket.png"});
    EXPECT_EQ(check.status, 0) << check.output;
    // Closing removes the socket's file from the folder.
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(PanelScriptSocketTest, RefusesPathsItMustNotTake)
{
    std::string error;
    // A file that is not a socket stays.
    const std::string file = Folder() + "/notes.txt";
    std::ofstream(file) << "keep me";
    PanelScriptSocket onFile(controllers, host, file, {});
    EXPECT_FALSE(onFile.Open(error));
    EXPECT_EQ(error, "\"" + file + "\" exists and is not a socket");
    EXPECT_TRUE(std::filesystem::exists(file));

    // A socket another server answers on is left to it.
    PanelScriptSocket first(controllers, host, SocketPath(), {});
    ASSERT_TRUE(first.Open(error)) << error;
    PanelScriptSocket second(controllers, host, SocketPath(), {});
    EXPECT_FALSE(second.Open(error));
    EXPECT_EQ(error, "\"" + SocketPath() + "\" is served by another process");
    // The refused second server must not have removed or replaced the file, so the first one still
    // answers on it.
    EXPECT_EQ(SendWithNetcat("sync\n"), (std::vector<std::string>{"ok"}));

    // A Unix-domain address holds a path of about a hundred bytes (108 on Linux), which the 120
    // letters alone exceed.
    PanelScriptSocket tooLong(controllers, host, Folder() + "/" + std::string(120, 's'), {});
    EXPECT_FALSE(tooLong.Open(error));
}

TEST_F(PanelScriptSocketTest, OverlongLinesAreRefusedAndTheConnectionGoesOn)
{
    PanelScriptSocket socket(controllers, host, SocketPath(), {});
    std::string error;
    ASSERT_TRUE(socket.Open(error)) << error;
    EXPECT_EQ(SendWithNetcat("press " + std::string(5000, 'x') + "\nsync\n"),
              (std::vector<std::string>{"error: line 1: longer than 4096 bytes", "ok"}));
}

// Controllers that call themselves hardware and have nothing behind them: the transports, the
// stream and the pins are null. The timing is a member because GetTiming returns a reference that
// must stay valid.
class HardwareStandIn : public MicroControllers {
public:
    const char* GetKind() const override { return "hardware"; }
    SpiTransport* GetPanelTransport(int) override { return nullptr; }
    ByteStream* GetUart() override { return nullptr; }
    McuGpio* GetGpio() override { return nullptr; }
    const McuTiming& GetTiming() const override { return mTiming; }

private:
    McuTiming mTiming;
};

TEST_F(PanelScriptSocketTest, EnvironmentOpensTheSocketOnlyForEmulatedControllers)
{
    std::map<std::string, std::string> environment;
    // The map is captured by reference, so entries added later in the test are seen by the next
    // call.
    const auto lookup = [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found != environment.end() ? found->second.c_str() : nullptr;
    };
    // Without the socket variable nothing is opened and the result is null.
    EXPECT_EQ(PanelScriptSocket::FromEnvironment(controllers, host, lookup), nullptr);

    environment[PanelScriptSocket::kSocketVariable] = SocketPath();
    HardwareStandIn hardware;
    // The variable is set this time, so the kind of the controllers is what prevents the socket.
    EXPECT_EQ(PanelScriptSocket::FromEnvironment(hardware, host, lookup), nullptr);
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));

    auto socket = PanelScriptSocket::FromEnvironment(controllers, host, lookup);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->GetPath(), SocketPath());
    // Pictures go beside the socket unless the environment says otherwise.
    EXPECT_EQ(SendWithNetcat("save beside\n"), (std::vector<std::string>{"ok"}));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/beside.png"));
    // Destroying the object closes the socket and removes its file, which also frees the path for
    // the second one below.
    socket.reset();
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));

    const std::string pictures = Folder() + "/pictures";
    // The folder is made here, before the save that writes into it.
    std::filesystem::create_directory(pictures);
    environment[PanelScriptSocket::kScreenFolderVariable] = pictures;
    socket = PanelScriptSocket::FromEnvironment(controllers, host, lookup);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(SendWithNetcat("save elsewhere\n"), (std::vector<std::string>{"ok"}));
    EXPECT_TRUE(std::filesystem::exists(pictures + "/elsewhere.png"));
}

} // namespace
} // namespace Quorvane::TovikPi
