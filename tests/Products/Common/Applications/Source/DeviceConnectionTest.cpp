/*
 * Drives the updater application through its connections to a scripted instrument: found by
 * discovery, chosen from the Device menu, typed as an address or named on the command line. A
 * script sets what mClient answers, and the tests read back its recorded calls, the context's
 * state, the recorded boxes and the panel's texts. Announcements and withdrawals go through the
 * fake discovery service. Many effects are posted as messages, so a test handles the pending ones,
 * or runs the loop until a condition holds, before it checks them.
 */
#include <gtest/gtest.h>

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

namespace Quorvane::Tessaloom {
namespace DeviceConnectionTests {

using Client = Common::InstrumentClient;
using TestSupport::RunMessageLoopUntil;
using TestSupport::RunPendingMessages;
using Device = TessaloomUpdaterApplication::DeviceEntry;

// The default target of Connect. Its host and port come back in the recorded calls and its host in
// the error text, so a change here means changing those expectations too.
const Device kDevice{"Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000, false};

class DeviceConnectionTest : public TestSupport::UpdaterApplicationFixture {
protected:
    // Connects with `script`, then handles what the connection posted.
    bool Connect(const TestSupport::ScriptedInstrumentClient::Script& script, const Device& device = kDevice)
    {
        // The script has to be in place before the connection, which is answered from it. Clearing
        // the calls makes later counts cover this one connection and not what came before.
        mClient->SetScript(script);
        mClient->ClearCalls();
        // The result is what ConnectToDevice returned at once; the messages are handled after it,
        // so that callers find the panel and the context settled.
        const bool connected = mApplication->ConnectToDevice(device);
        RunPendingMessages();
        return connected;
    }
    // Builds the menu anew and gives its items in order, without the separators, a ticked one with
    // " [x]" after its text.
    std::vector<std::string> DeviceMenuTexts()
    {
        std::vector<std::string> texts;
        // Kept in a local, because the iterator refers to the menu's items and must not outlive
        // them.
        const juce::PopupMenu menu = mApplication->GetMenuForIndex(1, "Device");
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& item = it.getItem();
            if (!item.isSeparator)
                texts.push_back(item.text.toStdString() + (item.isTicked ? " [x]" : ""));
        }
        return texts;
    }
    // Asked of the application each time, so no reference is kept across StopApplication and
    // StartApplication.
    Common::ApplicationContext& Context() { return *mApplication->GetContext(); }
};

TEST_F(DeviceConnectionTest, ASuccessfulConnectionSetsTheClockAndThePanelAndShowsTheUpdatePage)
{
    ASSERT_TRUE(Connect({}));
    // The whole list is compared, so the order counts and an additional call fails the test: join,
    // ask for the root, set the clock, then the two calls for the instrument's panel.
    EXPECT_EQ(mClient->GetCalls(), (std::vector<std::string>{"Connect Zarn-tessaloom-1.local.:50000", "GetRemoteObject |",
                                                             "SetDateTime", "PreventActivity false true",
                                                             "ShowPopupMessage \"\" -1"}));
    EXPECT_EQ(mClient->GetRequestTimeoutMs(), 1000);
    EXPECT_EQ(mClient->GetTransferTimeoutMs(), 4000);
    EXPECT_TRUE(Context().IsConnected());
    // The context's device name is the host, not the service's name; the name a user reads is the
    // label.
    EXPECT_EQ(Context().GetConnectedDeviceName(), kDevice.host);
    EXPECT_EQ(Context().GetConnectedDeviceLabel(), kDevice.name);
    EXPECT_FALSE(MainComponent().GetConnectionComponent().isVisible());
    EXPECT_TRUE(MainComponent().GetSystemUpdatePage().isVisible());
    EXPECT_TRUE(mApplication->boxes.empty());
}

TEST_F(DeviceConnectionTest, FailedConnectionsAreRetriedByTheirResult)
{
    // A host not resolved, a failed notification connection and a missing identification are tried
    // five times; a refusal, a wrong API or a wrong product ends it after one. A single result
    // answers every attempt, as the rows with one result and five attempts show. The rejection
    // reason replaces "Error 3" for a refusal if it is not empty, and is left out for other
    // results, such as "ignored" with kWrongApi. The last row fails twice and connects on the
    // third attempt.
    const struct {
        std::deque<std::int32_t> results;
        const char* reason;
        int attempts;
        const char* shown;
    } cases[] = {
        {{Client::kHostNotResolved}, "", 5, "'Error 1'"},
        {{Client::kNotificationConnectFailed}, "", 5, "'Error 2'"},
        {{Client::kNotIdentified}, "", 5, "'Error 4'"},
        {{Client::kAddRefused}, "Too many clients", 1, "'Too many clients'"},
        {{Client::kAddRefused}, "", 1, "'Error 3'"},
        {{Client::kWrongApi}, "ignored", 1, "'Error 5'"},
        {{Client::kWrongProduct}, "", 1, "'Error 6'"},
        {{Client::kNotIdentified, Client::kHostNotResolved, Client::kConnected}, "", 3, nullptr},
    };
    for (const auto& c : cases) {
        // Each row expects exactly one box at index 0, so the boxes of the row before must go.
        mApplication->boxes.clear();
        TestSupport::ScriptedInstrumentClient::Script script;
        script.connectResults = c.results;
        script.rejectionReason = c.reason;
        const bool connected = Connect(script);
        EXPECT_EQ(mClient->CountCalls("Connect "), c.attempts) << c.results.front();
        // Null marks a row that ends connected. It is disconnected here, because the next Connect
        // would otherwise be a switch between devices and take the busy way.
        if (c.shown == nullptr) {
            EXPECT_TRUE(connected);
            mClient->Disconnect();
            RunPendingMessages();
            continue;
        }
        EXPECT_FALSE(connected);
        // Asserted before index 0 is read. A failure ends the whole test, so the remaining rows
        // are not run.
        ASSERT_EQ(mApplication->boxes.size(), 1u) << c.results.front();
        EXPECT_EQ(mApplication->boxes[0].title, "Connection Error");
        EXPECT_EQ(mApplication->boxes[0].message,
                  "Unable to connect to the device\n\nZarn-tessaloom-1.local. responded with:\n" + std::string(c.shown));
        EXPECT_EQ(mApplication->boxes[0].button, "Ok");
        EXPECT_FALSE(Context().IsConnected());
        EXPECT_EQ(StatusText(), "Waiting for device...");
    }
}

TEST_F(DeviceConnectionTest, TheVersionAndTheProductAreChecked)
{
    const struct {
        const char* version;
        const char* code;
        bool hasRoot;
        const char* message;
    } cases[] = {
        {"1.0.3", "m52730", true, nullptr},
        {"2.1.0", "m52730", true, nullptr},
        {"1.0.2", "m52730", true, "Please update device to minimum version: tessaloom 1.0.3"},
        {"1.1", "m52730", true, "Please update device to minimum version: tessaloom 1.0.3"},
        {"1.0.3.4", "m52730", true, "Please update device to minimum version: tessaloom 1.0.3"},
        {"2.0.0", "m99999", true, "Unable to communicate with device"},
        {"2.0.0", "", true, "Unable to communicate with device"},
        {"2.0.0", "m52730", false, "Unable to communicate with device"},
    };
    for (const auto& c : cases) {
        mApplication->boxes.clear();
        TestSupport::ScriptedInstrumentClient::Script script;
        script.productVersion = c.version;
        script.productNameCode = c.code;
        script.hasRootObject = c.hasRoot;
        const bool connected = Connect(script);
        // The accepted rows are disconnected again, so that each row starts without a connection.
        if (c.message == nullptr) {
            EXPECT_TRUE(connected) << c.version;
            mClient->Disconnect();
            RunPendingMessages();
            continue;
        }
        EXPECT_FALSE(connected) << c.version << " " << c.code;
        ASSERT_EQ(mApplication->boxes.size(), 1u) << c.version;
        EXPECT_EQ(mApplication->boxes[0].title, "Communication Error");
        EXPECT_EQ(mApplication->boxes[0].message, c.message);
        // Then the client leaves.
        EXPECT_EQ(mClient->CountCalls("Disconnect"), 1);
        EXPECT_FALSE(mClient->IsConnected());
        EXPECT_FALSE(Context().IsConnected());
    }
    // A service whose name names no supported product.
    mApplication->boxes.clear();
    // The script is the default one, which connects under kDevice, so it is the device entry that
    // causes the refusal.
    EXPECT_FALSE(Connect({}, {"Zarn other 1", "other.local.", 50000, false}));
    ASSERT_EQ(mApplication->boxes.size(), 1u);
    EXPECT_EQ(mApplication->boxes[0].message, "Unable to communicate with device");
}

// A root that does not answer within the request time-out (an instrument
// under load) is asked for again, as often as the join is tried, while the
// instrument stays joined; only then is it an instrument without a tree.
TEST_F(DeviceConnectionTest, ARootThatAnswersLateIsAskedForAsOftenAsTheJoinIsTried)
{
    // Taken from the application, so the rows follow the constant. With five attempts, four misses
    // leave the fifth ask to answer and five misses leave none.
    const int attempts = TessaloomUpdaterApplication::kConnectAttempts;
    const struct {
        const char* name;
        int misses;
        bool connected;
    } cases[] = {
        {"the last ask answers", attempts - 1, true},
        {"no ask answers", attempts, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mApplication->boxes.clear();
        TestSupport::ScriptedInstrumentClient::Script script;
        script.rootMisses = c.misses;
        EXPECT_EQ(Connect(script), c.connected);
        // Both rows ask as often as allowed, the first because its answer comes with the last ask.
        // One Connect call shows that a late root does not lead to another join.
        EXPECT_EQ(mClient->CountCalls("GetRemoteObject |"), attempts);
        EXPECT_EQ(mClient->CountCalls("Connect "), 1);
        EXPECT_EQ(Context().IsConnected(), c.connected);
        if (c.connected) {
            // The message is read only when the expectation fails, and then there is a box, so
            // front() is not called on an empty list.
            EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
            mClient->Disconnect();
            RunPendingMessages();
        } else {
            ASSERT_EQ(mApplication->boxes.size(), 1u);
            EXPECT_EQ(mApplication->boxes[0].message, "Unable to communicate with device");
        }
    }
}

TEST_F(DeviceConnectionTest, OneInstrumentIsConnectedByItselfSeveralAreOffered)
{
    Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
    // No menu item is chosen: a single resolved instrument is joined as soon as the loop has
    // handled its announcement.
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
    EXPECT_EQ(Context().GetConnectedDeviceName(), "Zarn-tessaloom-1.local.");
    EXPECT_EQ(DeviceMenuTexts(), (std::vector<std::string>{"Zarn tessaloom 1 [x]", "Connect to Address..."}));

    // A second instrument makes two; the connection's loss brings the panel
    // back (the lost one is tried again only while it is the only one).
    Announce("Zarn tessaloom 2", "studio.local.", 50010);
    // The second instrument must be known before the disconnection below; with one known, the lost
    // one would be joined again and the panel would not ask for a choice.
    ASSERT_TRUE(RunMessageLoopUntil([&] { return mApplication->GetDiscovery()->CountMatchingServices() == 2; }));
    EXPECT_TRUE(Context().IsConnected());
    mClient->Disconnect();
    RunPendingMessages();
    EXPECT_TRUE(MainComponent().GetConnectionComponent().isVisible());
    ASSERT_TRUE(RunMessageLoopUntil([&] { return StatusText() == "Please select a device"; }));
    EXPECT_EQ(DetailText(), "Multiple devices detected. Please select one from the Devices menu.");
    EXPECT_FALSE(Context().IsConnected());
    // The second entry shows its host, which is unlike its name; the first is shown by name alone.
    // Neither is ticked after the loss.
    EXPECT_EQ(DeviceMenuTexts(), (std::vector<std::string>{"Zarn tessaloom 1", "Zarn tessaloom 2 (studio.local.)",
                                                           "Connect to Address..."}));

    // Choosing one connects it, on the port its announcement carries.
    mClient->ClearCalls();
    // Item ids start at 300 in the order of the menu, so 301 is the second instrument. The last
    // argument is the menu's index, as in GetMenuForIndex.
    mApplication->MenuItemSelected(301, 1);
    EXPECT_TRUE(Context().IsConnected());
    // Only the first call is looked at, as the calls of the set-up follow it.
    EXPECT_EQ(mClient->GetCalls().front(), "Connect studio.local.:50010");
    EXPECT_EQ(DeviceMenuTexts(), (std::vector<std::string>{"Zarn tessaloom 1", "Zarn tessaloom 2 (studio.local.) [x]",
                                                           "Connect to Address..."}));
    // Choosing it again does nothing.
    mClient->ClearCalls();
    mApplication->MenuItemSelected(301, 1);
    // Two instruments take 300 and 301, so these two ids have no device behind them and must be
    // passed over.
    mApplication->MenuItemSelected(555, 1);
    mApplication->MenuItemSelected(310, 1);
    EXPECT_TRUE(mClient->GetCalls().empty());
}

TEST_F(DeviceConnectionTest, AnUnresolvedServiceHoldsBackTheAutomaticConnection)
{
    // Browsed but not resolved: the service has a name and as yet no host or port. It is queued
    // before the other's announcement, so that it is already known when the first instrument
    // resolves.
    mFake->QueueBrowseReply(true, "Zarn tessaloom 2");
    Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
    // The count leaves out the unresolved service, so 1 is not by itself a reason to connect.
    ASSERT_TRUE(RunMessageLoopUntil([&] { return mApplication->GetDiscovery()->CountMatchingServices() == 1; }));
    RunPendingMessages();
    EXPECT_EQ(mClient->CountCalls("Connect "), 0);
    EXPECT_EQ(StatusText(), "Waiting for device...");
    // Once resolved there are two to choose from, so the wait ends in a question to the user and
    // still without a Connect.
    mFake->QueueResolveReply("Zarn tessaloom 2", "Zarn-tessaloom-2.local.", 50000);
    ASSERT_TRUE(RunMessageLoopUntil([&] { return StatusText() == "Please select a device"; }));
    EXPECT_EQ(mClient->CountCalls("Connect "), 0);
}

TEST_F(DeviceConnectionTest, ADeviceSwitchGoesThroughTheBusyState)
{
    Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
    Announce("Zarn tessaloom 2", "Zarn-tessaloom-2.local.", 50000);
    ASSERT_TRUE(RunMessageLoopUntil([&] { return StatusText() == "Please select a device"; }));
    // Called for building the menu, not for its texts: as with a user, the menu is asked for
    // before one of its ids comes back.
    DeviceMenuTexts();
    mApplication->MenuItemSelected(300, 1);
    ASSERT_TRUE(Context().IsConnected());

    // The teardown's notices are posted; until they are handled the switch
    // waits, busy, with the USB boot commands and the Device menu disabled.
    mClient->ClearCalls();
    mApplication->MenuItemSelected(301, 1);
    // Checked before the loop runs again, since the busy state ends once the posted notices are
    // handled.
    EXPECT_TRUE(Context().IsBusy());
    EXPECT_TRUE(mApplication->IsConnectionPending());
    juce::ApplicationCommandInfo info(19);
    mApplication->getCommandInfo(19, info);
    // The flags are a set of bits, so the disabled one is masked out rather than compared with the
    // whole value.
    EXPECT_NE(info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    const juce::PopupMenu menu = mApplication->GetMenuForIndex(1, "Device");
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        EXPECT_TRUE(it.getItem().isSeparator || !it.getItem().isEnabled);
    // The old connection has been left and the new one not yet begun; its Connect waits for the
    // loop.
    EXPECT_EQ(mClient->GetCalls(), std::vector<std::string>{"Disconnect"});

    ASSERT_TRUE(RunMessageLoopUntil([&] { return !Context().IsBusy(); }));
    EXPECT_FALSE(mApplication->IsConnectionPending());
    EXPECT_TRUE(Context().IsConnected());
    EXPECT_EQ(Context().GetConnectedDeviceName(), "Zarn-tessaloom-2.local.");
}

TEST_F(DeviceConnectionTest, WhileAnUpdateWaitsOnlyItsInstrumentIsReconnected)
{
    Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
    // The page changes state through the loop, so the test waits until it is installing before it
    // drops the connection.
    MainComponent().GetSystemUpdatePage().RequestState(Common::SystemUpdateComponent::kInstalling);
    ASSERT_TRUE(RunMessageLoopUntil([&] {
        return MainComponent().GetSystemUpdatePage().GetCurrentState() == Common::SystemUpdateComponent::kInstalling;
    }));

    // The instrument restarts: its connection goes, its announcement too.
    mClient->DropConnection();
    Withdraw("Zarn tessaloom 1");
    // Waits for the withdrawal too and not just for the lost connection: while replies are
    // pending, the old announcement could still count as present.
    ASSERT_TRUE(RunMessageLoopUntil([&] { return !Context().IsConnected() && mFake->CountPendingReplies() == 0; }));
    RunPendingMessages();
    // The name outlives the connection while the update waits, so the returning instrument can be
    // told from others. The update page stays in front, where a loss without an update brings back
    // the connection panel.
    EXPECT_EQ(Context().GetConnectedDeviceName(), "Zarn-tessaloom-1.local.");
    EXPECT_TRUE(MainComponent().GetSystemUpdatePage().isVisible());

    // Another instrument appears first, then the restarted one.
    mClient->ClearCalls();
    Announce("Zarn tessaloom 3", "Zarn-tessaloom-3.local.", 50000);
    // One matching service would normally be joined by itself; during the wait the unfamiliar host
    // holds that back.
    ASSERT_TRUE(RunMessageLoopUntil([&] { return mApplication->GetDiscovery()->CountMatchingServices() == 1; }));
    RunPendingMessages();
    EXPECT_EQ(mClient->CountCalls("Connect "), 0);
    Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
    EXPECT_EQ(mClient->GetCalls().front(), "Connect Zarn-tessaloom-1.local.:50000");
    // The other instrument is still announced at this point, yet a single join is made, and it
    // goes to the one being updated.
    EXPECT_EQ(mClient->CountCalls("Connect "), 1);
    // The page hears that its instrument is back.
    EXPECT_TRUE(RunMessageLoopUntil([&] {
        return MainComponent().GetSystemUpdatePage().GetCurrentState() == Common::SystemUpdateComponent::kFinished;
    }));
}

TEST_F(DeviceConnectionTest, AnAddressConnectsAndIsRemembered)
{
    // The blanks around the address are removed: the call, the label and the remembered setting
    // below are all without them.
    EXPECT_TRUE(mApplication->ConnectToAddress("  studio.local:50010 "));
    RunPendingMessages();
    EXPECT_EQ(mClient->GetCalls().front(), "Connect studio.local:50010");
    EXPECT_TRUE(Context().IsConnected());
    EXPECT_EQ(Context().GetConnectedDeviceLabel(), "studio.local:50010");
    EXPECT_EQ(Context().GetUserSettings()->getValue("LastDeviceAddress"), "studio.local:50010");

    // An IPv6 address, with the default port, switches through the busy
    // state.
    mClient->ClearCalls();
    // True says that the address was accepted, not that it is connected: the old connection is
    // still being taken down.
    EXPECT_TRUE(mApplication->ConnectToAddress("[::1]"));
    EXPECT_TRUE(Context().IsBusy());
    ASSERT_TRUE(RunMessageLoopUntil([&] { return !Context().IsBusy(); }));
    // The brackets are dropped for the connection and port 50000 is filled in, so "[::1]" becomes
    // "::1:50000". Disconnect comes before the new join.
    EXPECT_EQ(mClient->GetCalls(), (std::vector<std::string>{"Disconnect", "Connect ::1:50000", "GetRemoteObject |",
                                                             "SetDateTime", "PreventActivity false true",
                                                             "ShowPopupMessage \"\" -1"}));

    // Text that is no address is refused.
    mClient->ClearCalls();
    // Refused before the client is touched, so the present connection stays and the remembered
    // address is still the last good one.
    EXPECT_FALSE(mApplication->ConnectToAddress("not an address"));
    EXPECT_TRUE(mClient->GetCalls().empty());
    ASSERT_FALSE(mApplication->boxes.empty());
    EXPECT_EQ(mApplication->boxes.back().message, "Not an instrument address:\n'not an address'");
    EXPECT_EQ(Context().GetUserSettings()->getValue("LastDeviceAddress"), "[::1]");
}

TEST_F(DeviceConnectionTest, AnAddressesProductIsTheOneTheInstrumentNames)
{
    TestSupport::ScriptedInstrumentClient::Script other;
    other.productName = "other";
    mClient->SetScript(other);
    // True again, although the instrument is turned down: a typed address carries no service name,
    // so the product is known only once the instrument has named it.
    EXPECT_TRUE(mApplication->ConnectToAddress("127.0.0.1:50100"));
    RunPendingMessages();
    EXPECT_FALSE(Context().IsConnected());
    ASSERT_EQ(mApplication->boxes.size(), 1u);
    EXPECT_EQ(mApplication->boxes[0].message, "Unable to communicate with device");
}

TEST_F(DeviceConnectionTest, TheAddressBoxIsPrefilledAndConnects)
{
    Context().GetUserSettings()->setValue("LastDeviceAddress", "earlier.local");
    mApplication->MenuItemSelected(TessaloomUpdaterApplication::kConnectToAddressItem, 1);
    // The wait gives the box time to become modal before it is fetched.
    ASSERT_TRUE(RunMessageLoopUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    // Not used after exitModalState below, since a modal box may be deleted when it is dismissed.
    auto* box = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->getTextEditor("address"), nullptr);
    EXPECT_EQ(box->getTextEditor("address")->getText(), "earlier.local");
    box->getTextEditor("address")->setText("later.local:50004");
    // Ends the box with result 1, as its confirming button would. The connection follows in the
    // loop, not within this call.
    box->exitModalState(1);
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
    EXPECT_EQ(mClient->GetCalls().front(), "Connect later.local:50004");
}

TEST_F(DeviceConnectionTest, TheCommandLineNamesAnAddress)
{
    // Both forms are read, with a blank or with "=", and the address ends at the next blank: "-x
    // --connect=[::1]:7 y" gives "[::1]:7". The option without an address counts as no address.
    EXPECT_EQ(TessaloomUpdaterApplication::FindConnectAddress("--connect localhost:50002"), "localhost:50002");
    EXPECT_EQ(TessaloomUpdaterApplication::FindConnectAddress("-x --connect=[::1]:7 y"), "[::1]:7");
    EXPECT_EQ(TessaloomUpdaterApplication::FindConnectAddress("--connect"), "");
    EXPECT_EQ(TessaloomUpdaterApplication::FindConnectAddress(""), "");

    // The fixture's application was started without this option, so it has to be stopped and
    // started again. Nothing is announced, so the connection can come from the command line alone.
    StopApplication();
    StartApplication("--connect cmdline.local:50006");
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
    EXPECT_EQ(mClient->GetCalls().front(), "Connect cmdline.local:50006");
}

TEST_F(DeviceConnectionTest, ThePanelSaysWhyNothingIsFound)
{
    EXPECT_EQ(StatusText(), "Waiting for device...");
    EXPECT_EQ(DetailText(), Common::ClientMainWindowComponentBase::kNothingFound);
    // Without the DNS-SD service the browse does not start.
    StopApplication();
    // The old fake goes before the new one is made; assigning alone would build the second while
    // the first still exists. The application is stopped before that because it uses the fake.
    mFake.reset();
    mFake = std::make_unique<TestSupport::FakeDnsSd>(false);
    StartApplication();
    EXPECT_EQ(StatusText(), "Waiting for device...");
    // The status reads the same in both cases, so the detail text is what tells a missing service
    // from an empty network.
    EXPECT_EQ(DetailText(), Common::ClientMainWindowComponentBase::kDiscoveryUnavailable);
}

} // namespace DeviceConnectionTests
} // namespace Quorvane::Tessaloom
