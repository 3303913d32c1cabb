// README.md's C++ client example against the real TovikSynth. The build
// takes the example out of the README as it stands (so the two cannot
// drift) and builds it as the README says, against the client library
// alone; this test starts the program as `make run` does, runs the example
// with the program's port, and checks what it prints and what it set.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "API/Client/RemoteObject.h"
#include "API/Client/TessaloomClient.h"
#include "EndToEnd/InstrumentRun.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane {
namespace {

using Testing::InstrumentRun;

const std::filesystem::path kExample = std::filesystem::path(QUORVANE_BUILD_DIR) / "readme-example" / "MyTool";

TEST(ClientReadmeExampleTest, TheExampleReadsTheTransposeSetsItAndPrintsBoth)
{
    ASSERT_TRUE(std::filesystem::exists(kExample)) << kExample << " (the target readme_client_example)";
    InstrumentRun run("readme");
    ASSERT_TRUE(run.Running()) << run.Transcript();

    const TestSupport::ToolRun example = TestSupport::RunTool({kExample.string(), std::to_string(run.Port())});
    EXPECT_EQ(example.status, 0) << example.output << run.Transcript();
    EXPECT_EQ(example.Lines(), (std::vector<std::string>{"Transpose: 0", "Transpose: +2"})) << example.output;

    // The program holds what the example set, as another client reads it.
    Tessal8::TessaloomClient client;
    ASSERT_EQ(client.Connect("README check", "1", "127.0.0.1", run.Port(), "tessaloom"), Client::kJoined)
        << run.Transcript();
    ObjectReference transpose = client.GetRemoteObject("|System Preferences|Transpose");
    ASSERT_TRUE(transpose);
    EXPECT_EQ(transpose->GetValue().GetAsInt(), 2);
    client.Disconnect();
}

TEST(ClientReadmeExampleTest, WithoutAnInstrumentAtThePortTheExampleSaysSoAndFails)
{
    ASSERT_TRUE(std::filesystem::exists(kExample)) << kExample;
    // A port pair nothing listens on.
    const int port = Testing::FreePortPair();
    ASSERT_NE(port, 0);
    const TestSupport::ToolRun example = TestSupport::RunTool({kExample.string(), std::to_string(port)});
    EXPECT_EQ(example.status, 1) << example.output;
    EXPECT_EQ(example.output, "no tessaloom there\n");
}

} // namespace
} // namespace Quorvane
