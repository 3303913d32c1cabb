// The updater's device connection over the client library's product client,
// against the scripted instrument: the join and what follows it, the
// instrument's refusal text, a lost instrument and a new join, the updater
// leaving an instrument it does not support.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"
#include "TestSupport/Updater/UpdatePackages.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/TessaloomClientConnection.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"
#include "core/API/Client/ScriptedServer/ObjectTable.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace Quorvane::Tessaloom {
namespace LibraryConnectionTests {

using TestSupport::RunMessageLoopUntil;
using TestSupport::RunPendingMessages;
using Device = TessaloomUpdaterApplication::DeviceEntry;

// Runs the updater application in the test's process against a scripted instrument on the loopback
// address. Each test gets a fresh server, application and display. A test scripts the server's
// answers, joins through Connect() and then compares the requests the server recorded with what
// the window and the message boxes show.
class LibraryConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUORVANE_START_TEST_DISPLAY(mDisplay);
        // The fixture builds and owns the application object itself, so JUCE's factory is set to
        // make none.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        mFake = std::make_unique<TestSupport::FakeDnsSd>();
        mServer = std::make_unique<Testing::ScriptedServer>();
        mTable = std::make_unique<Testing::ObjectTable>(*mServer);
        mTable->Add(Testing::Digest(1, "Root", "|"));
        mApplication = std::make_unique<TestSupport::RecordingUpdaterApplication>(MakeTessaloomClientConnection());
        // Protobuf cannot be used again in a process once its library is shut down, and later
        // tests still build messages.
        mApplication->SetShutsDownProtobuf(false);
        mApplication->initialise({});
        // The port is read from the running server, so the server has to exist before the device
        // entry is filled in.
        mDevice = {"127.0.0.1", "127.0.0.1", static_cast<std::uint16_t>(mServer->Port()), true};
    }

    // The scripted server shares the process's ZeroMQ context, which the
    // application's ordered shutdown deletes: the server goes first.
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, hence the null checks. The client leaves
        // while the server object still exists.
        if (mApplication != nullptr)
            Context().GetClient()->Disconnect();
        mServer.reset();
        mTable.reset();
        if (mApplication != nullptr)
            mApplication->shutdown();
        // The application goes before the JUCE initialiser, because its components need JUCE's
        // message manager while they are destroyed.
        mApplication.reset();
        mFake.reset();
        mJuce.reset();
    }

    // Joins the scripted instrument and then handles the messages already queued, so that a test
    // sees the window as it is after the join. The result is the one ConnectToDevice gave, taken
    // before those messages ran.
    bool Connect()
    {
        const bool connected = mApplication->ConnectToDevice(mDevice);
        RunPendingMessages();
        return connected;
    }

    Common::ApplicationContext& Context() { return *mApplication->GetContext(); }
    Common::UpdaterMainComponent& Main()
    {
        // The cast to a reference throws if the main component is of another type, which fails the
        // test instead of returning a null pointer.
        return dynamic_cast<Common::UpdaterMainComponent&>(*mApplication->GetMainComponent());
    }
    std::string StatusText() { return Main().GetConnectionComponent().GetStatusLabel().getText().toStdString(); }

    // Declared first and therefore destroyed last: JUCE's connection to the display has to be gone
    // before the display is.
    TestSupport::TestDisplay mDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    std::unique_ptr<TestSupport::FakeDnsSd> mFake;
    std::unique_ptr<Testing::ScriptedServer> mServer;
    std::unique_ptr<Testing::ObjectTable> mTable;
    // Its boxes list holds the title and text of the message boxes, which lets tests check what
    // the user is told without a window waiting for a click.
    std::unique_ptr<TestSupport::RecordingUpdaterApplication> mApplication;
    Device mDevice;
};

TEST_F(LibraryConnectionTest, AJoinSetsTheClockAndQuietensTheInstrumentAndShowsTheUpdatePage)
{
    Common::InstrumentClient* client = Context().GetClient();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->GetLibraryClient(), nullptr);
    EXPECT_NE(Context().GetClipboard(), nullptr);

    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Context().IsConnected());
    EXPECT_EQ(client->GetProductName(), "tessaloom");
    EXPECT_EQ(client->GetProductNameCode(), "m52730");
    // Add can be counted at once because the join depends on its answer. The requests that follow
    // may still be on their way when Connect() returns, so they are waited for.
    EXPECT_EQ(mServer->CountRequests("ClientService", "Add"), 1u);
    const auto added = mServer->GetRequests("ClientService", "Add")[0].As<ZarnProtocolMessage::ClientAddRequest>();
    EXPECT_EQ(added.client_name(), "tessaloom Updater 2.1.0");
    EXPECT_TRUE(mServer->WaitForRequests("ClientService", "SetDateTime", 1));
    EXPECT_TRUE(mServer->WaitForRequests("ProductService", "PreventActivity", 1));
    EXPECT_TRUE(mServer->WaitForRequests("ProductService", "ShowPopupMessage", 1));
    // Every request of the join on one connection: the machine-changing
    // calls are admitted.
    const std::string peer = mServer->GetRequests("ClientService", "Add")[0].peer;
    EXPECT_EQ(mServer->GetRequests("ClientService", "SetDateTime")[0].peer, peer);
    EXPECT_EQ(mServer->GetRequests("ProductService", "PreventActivity")[0].peer, peer);
    EXPECT_FALSE(Main().GetConnectionComponent().isVisible());
    EXPECT_TRUE(Main().GetSystemUpdatePage().isVisible());
    EXPECT_TRUE(mApplication->boxes.empty());
    EXPECT_EQ(Context().GetConnectedDeviceLabel(), "127.0.0.1");

    // Leaving sends Remove, and the window waits for a device again.
    client->Disconnect();
    EXPECT_TRUE(mServer->WaitForRequests("ClientService", "Remove", 1));
    // The context's state follows the client's through the message loop, so the loop has to run
    // before the status text is read.
    EXPECT_TRUE(RunMessageLoopUntil([&] { return !Context().IsConnected(); }));
    EXPECT_EQ(StatusText(), "Waiting for device...");
}

TEST_F(LibraryConnectionTest, TheInstrumentsRefusalTextIsShownAfterOneAttempt)
{
    // A client id of 0 with a reason is a refusal. The synth_is_unavailable flag stays unset here,
    // and that is what separates this case, which ends in a box, from the silent retry in the next
    // test.
    ZarnProtocolMessage::ClientAddResponse refused;
    refused.set_client_id(0);
    refused.set_rejection_reason("Another updater is connected");
    mServer->SetResponse("ClientService", "Add", refused);
    EXPECT_FALSE(Connect());
    // Exactly one Add: a plain refusal is not tried again.
    EXPECT_EQ(mServer->CountRequests("ClientService", "Add"), 1u);
    ASSERT_EQ(mApplication->boxes.size(), 1u);
    EXPECT_EQ(mApplication->boxes[0].title, "Connection Error");
    EXPECT_EQ(mApplication->boxes[0].message,
              "Unable to connect to the device\n\n127.0.0.1 responded with:\n'Another updater is connected'");
    EXPECT_FALSE(Context().IsConnected());
    EXPECT_EQ(StatusText(), "Waiting for device...");
}

// An instrument restarting to install an update refuses joins, its synth
// unavailable, until it is back: no box, the address is tried again by
// itself and joins the instrument that came back.
TEST_F(LibraryConnectionTest, AJoinRefusedByARestartingInstrumentIsTriedAgainWithoutABox)
{
    ZarnProtocolMessage::ClientAddResponse restarting;
    restarting.set_client_id(0);
    restarting.set_rejection_reason("The instrument is restarting to install a system update");
    restarting.set_synth_is_unavailable(true);
    mServer->SetResponse("ClientService", "Add", restarting);
    // A short interval brings the second attempt soon instead of after the usual wait.
    mApplication->SetRetryIntervalMs(50);
    EXPECT_FALSE(Connect());
    EXPECT_EQ(mServer->CountRequests("ClientService", "Add"), 1u);
    // With the scripted refusal gone, the server accepts the next Add. The total of 2 below is the
    // refused attempt plus the accepted one.
    mServer->ClearHandler("ClientService", "Add");
    EXPECT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
    EXPECT_EQ(mServer->CountRequests("ClientService", "Add"), 2u);
    EXPECT_TRUE(mApplication->boxes.empty());
}

TEST_F(LibraryConnectionTest, ALostInstrumentShowsWaitingAndANewJoinConnects)
{
    ASSERT_TRUE(Connect());
    // The instrument goes away: the client notices the dropped connections
    // and tells the updater on its own thread; the window follows.
    mServer->Stop();
    EXPECT_TRUE(RunMessageLoopUntil([&] { return !Context().IsConnected(); }));
    EXPECT_EQ(StatusText(), "Waiting for device...");
    EXPECT_TRUE(Main().GetConnectionComponent().isVisible());
    // The context and the client each keep a connected state, so both are checked.
    EXPECT_FALSE(Context().GetClient()->IsConnected());

    // The instrument comes back: the updater tries its address again by
    // itself (a few times, a second apart) and joins.
    mServer->ClearRequests();
    mServer->Restart();
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
    EXPECT_EQ(mServer->CountRequests("ClientService", "Add"), 1u);
    EXPECT_TRUE(mServer->WaitForRequests("ClientService", "SetDateTime", 1));
    EXPECT_TRUE(Context().IsConnected());
}

TEST_F(LibraryConnectionTest, AnUnsupportedProductIsLeftAndAnOldSystemAsked)
{
    auto identity = Testing::ScriptedServer::TessaloomIdentity();
    // Only the product code differs from a supported instrument. The server still accepts the Add;
    // the updater turns away after learning the identity, which is why a Remove arrives although
    // Connect() returns false.
    identity.set_product_name_code("m00000");
    mServer->SetIdentity(identity);
    EXPECT_FALSE(Connect());
    ASSERT_EQ(mApplication->boxes.size(), 1u);
    EXPECT_EQ(mApplication->boxes[0].message, "Unable to communicate with device");
    EXPECT_TRUE(mServer->WaitForRequests("ClientService", "Remove", 1));
    // The first departure has to be complete before the second join starts.
    EXPECT_TRUE(RunMessageLoopUntil([&] { return !Context().GetClient()->IsConnected(); }));

    // Emptied so that the size check below counts only the second join's box.
    mApplication->boxes.clear();
    identity = Testing::ScriptedServer::TessaloomIdentity();
    // The identity is supported again apart from its version, one step below the minimum of 1.0.3,
    // so the version alone causes this refusal.
    identity.set_product_version("1.0.2");
    mServer->SetIdentity(identity);
    EXPECT_FALSE(Connect());
    ASSERT_EQ(mApplication->boxes.size(), 1u);
    EXPECT_EQ(mApplication->boxes[0].message, "Please update device to minimum version: tessaloom 1.0.3");
    // The count runs over the whole test: one Remove for the wrong product and one for the old
    // system.
    EXPECT_TRUE(mServer->WaitForRequests("ClientService", "Remove", 2));
}

// The transfer over the wire, as the instrument sees it: one WriteFile per
// chunk of each entry (install.info and unlisted entries included), at
// rising offsets, under the entry's basename, none for an empty entry, all
// of them after the old folder's deletion and the free-space query and
// before the start.
TEST_F(LibraryConnectionTest, AnUpdatesTransferTakesOneRequestPerChunk)
{
    constexpr std::size_t kChunk = Common::kUpdateChunkSize;
    // The extra 17 bytes make a short last chunk: 3 * kChunk + 17 bytes take four requests.
    std::vector<TestSupport::PackageEntry> entries = TestSupport::StandardEntries(3 * kChunk + 17);
    // An exact multiple of the chunk size must take two requests, with no empty third one.
    entries.push_back({"2.1.0/extras/two-chunks.bin", TestSupport::PseudoRandomBytes(2 * kChunk, 7)});
    entries.push_back({"2.1.0/extras/one-byte.txt", "x"});
    entries.push_back({"2.1.0/extras/empty.txt", ""});
    ZarnProtocolMessage::GetAvailableUserStorageSpaceResponse space;
    // 4 GiB, so that the free-space check does not stop the transfer. The shift is done in 64 bits
    // because it would overflow an int.
    space.set_available_space_bytes(std::uint64_t{1} << 32);
    mServer->SetResponse("FileSystemService", "GetAvailableUserStorageSpace", space);
    ZarnProtocolMessage::StartSystemUpdateResponse refused;
    // Refusing the start gives the test a definite end: the box with this text can only follow the
    // transfer, so its arrival shows that the writes are over.
    refused.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    refused.set_result_string("the scripted instrument installs nothing");
    mServer->SetResponse("FileSystemService", "StartSystemUpdate", refused);

    ASSERT_TRUE(Connect());
    Common::SystemUpdateComponent& page = Main().GetSystemUpdatePage();
    // The page has to be idle and offering its start button before its package source is replaced
    // and the button's handler is called.
    ASSERT_TRUE(RunMessageLoopUntil([&] {
        return page.GetCurrentState() == Common::SystemUpdateComponent::kIdle && page.GetStartButton().isVisible();
    }));
    page.SetHashPause(false);
    page.SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(entries));
    // Drops what was asked during the join, so that the order and the counts below cover the
    // transfer alone.
    mServer->ClearRequests();
    page.buttonClicked(&page.GetStartButton());
    ASSERT_TRUE(RunMessageLoopUntil([&] { return !mApplication->boxes.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(mApplication->boxes[0].message, "the scripted instrument installs nothing");
    // The page's thread must have ended before the requests are examined and the fixture is taken
    // down.
    ASSERT_TRUE(RunMessageLoopUntil([&] {
        return !page.GetThread().isThreadRunning() && page.GetCurrentState() == Common::SystemUpdateComponent::kIdle;
    }));

    // The requests in the order the instrument took them.
    std::vector<std::string> order;
    std::map<std::string, std::vector<ZarnProtocolMessage::WriteFileRequest>> writes;
    for (const Testing::RecordedRequest& request : mServer->GetRequests()) {
        if (request.service != "FileSystemService")
            continue;
        // Consecutive requests of one method fold into one item. A delete or query between two
        // writes would split the run and show up as additional items.
        if (order.empty() || order.back() != request.method)
            order.push_back(request.method);
        if (request.method == "WriteFile") {
            const auto write = request.As<ZarnProtocolMessage::WriteFileRequest>();
            // Writes to one path stay in arrival order, so index i below is the i-th chunk sent.
            writes[write.file_path()].push_back(write);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"DeleteFile", "GetAvailableUserStorageSpace", "WriteFile",
                                               "StartSystemUpdate"}));
    std::size_t expectedRequests = 0;
    for (const TestSupport::PackageEntry& entry : entries) {
        // Only the part after the last slash is kept: "2.1.0/extras/one-byte.txt" becomes
        // "/Updater/CurrentUpdater/one-byte.txt". A name without a slash stays whole, since npos +
        // 1 is 0.
        const std::string path = "/Updater/CurrentUpdater/" + entry.name.substr(entry.name.rfind('/') + 1);
        SCOPED_TRACE(path);
        // Rounds up: 0 bytes give 0 chunks, 1 byte gives 1, and exactly 2 * kChunk gives 2.
        const std::size_t chunks = (entry.bytes.size() + kChunk - 1) / kChunk;
        expectedRequests += chunks;
        const auto found = writes.find(path);
        if (chunks == 0) {
            EXPECT_EQ(found, writes.end());
            continue;
        }
        ASSERT_NE(found, writes.end());
        ASSERT_EQ(found->second.size(), chunks);
        std::string written;
        for (std::size_t i = 0; i < chunks; ++i) {
            EXPECT_EQ(found->second[i].file_offset_bytes(), i * kChunk);
            // Full chunks except for the last, which carries what is left: 17 bytes for an entry
            // of 3 * kChunk + 17.
            EXPECT_EQ(found->second[i].buffer().size(), std::min(kChunk, entry.bytes.size() - i * kChunk));
            written += found->second[i].buffer();
        }
        // Compared inside EXPECT_TRUE so that a failure does not print the whole content of an
        // entry.
        EXPECT_TRUE(written == entry.bytes);
    }
    EXPECT_EQ(mServer->CountRequests("FileSystemService", "WriteFile"), expectedRequests);
    // One less for empty.txt, which is never written. Another empty entry, or two entries sharing
    // a basename, would change this number.
    EXPECT_EQ(writes.size(), entries.size() - 1);
}

} // namespace LibraryConnectionTests
} // namespace Quorvane::Tessaloom
