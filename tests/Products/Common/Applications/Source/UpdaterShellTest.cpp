/*
 * Runs the whole updater on a test display with a scripted instrument client, and checks its
 * commands, menus, window, dialogs, stored settings and shutdown. The fixture starts the
 * application before a test's body, which then acts on it through mApplication and reads the
 * outcome from its context, its components or the client's recorded calls. Boxes and dialogs open
 * through the message loop, so a test runs the loop until one shows, ends its modal state and runs
 * the loop again before it looks at the result. A test that restarts the application must fetch
 * its window and context anew.
 */
#include <gtest/gtest.h>

#include "Products/Common/Applications/Source/AboutComponent.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/CommonLookAndFeel.h"
#include "Products/Common/Applications/Source/MainWindow.h"
#include "Products/Common/Applications/Source/RpiBootComponent.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdaterCommands.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "System/DeletedAtShutdown.h"
#include "TestSupport/StepWatchdog.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

namespace Quorvane::Tessaloom {
namespace {

namespace Commands = Common::UpdaterCommands;
using TestSupport::RunMessageLoopUntil;
using TestSupport::RunPendingMessages;

// A copy of the fields the menu tests compare, which stays valid after the temporary menu it was
// read from is gone.
struct MenuItem {
    int id;
    std::string text;
    bool enabled;
    bool ticked;
    bool separator;
};

// Lists the top level of a menu in order. Submenus are not entered, and a separator counts as an
// entry of its own, so it adds to the sizes the tests expect.
std::vector<MenuItem> Items(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item& item = it.getItem();
        items.push_back({item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked, item.isSeparator});
    }
    return items;
}

class UpdaterShellTest : public TestSupport::UpdaterApplicationFixture {
protected:
    // Every step bounded, also those in X or JUCE calls that wait without
    // a limit of their own.
    void SetUp() override
    {
        UpdaterApplicationFixture::SetUp();
        // Ends the set-up's step and starts the next one, so a hang from here on is reported under
        // the body's name.
        mWatchdog.Step("the test's body");
    }
    void TearDown() override
    {
        mWatchdog.Step("the tear-down: the updater's shutdown and JUCE's");
        UpdaterApplicationFixture::TearDown();
    }

    // Built with the fixture object, before SetUp runs, so its first step already covers the whole
    // set-up.
    TestSupport::StepWatchdog mWatchdog{"the set-up: the test display (Xvfb), JUCE's GUI and the updater's start"};
    // Asks the application itself and not the command manager, so it also answers for commands
    // that are described but not registered, such as 1.
    juce::ApplicationCommandInfo Info(juce::CommandID id)
    {
        juce::ApplicationCommandInfo info(id);
        mApplication->getCommandInfo(id, info);
        return info;
    }
    // JUCE marks an inactive command with a flag bit, so a command without that bit counts as
    // active.
    bool IsActive(juce::CommandID id) { return (Info(id).flags & juce::ApplicationCommandInfo::isDisabled) == 0; }
};

TEST_F(UpdaterShellTest, TheListedCommandsTheirTextsAndKeys)
{
    juce::Array<juce::CommandID> commands;
    mApplication->getAllCommands(commands);
    // The array comparison includes the order. 0x1001 is JUCE's standard ID for quit, as 0x1008
    // and 0x1009 are for undo and redo.
    EXPECT_EQ(commands, juce::Array<juce::CommandID>({19, 20, 0x1001, 24, 25}));
    EXPECT_EQ(mApplication->getApplicationName(), "tessaloom Updater 2.1.0");
    EXPECT_EQ(mApplication->getApplicationVersion(), "2.1.0");
    // JUCE's machine-wide check is off: the program keeps one instance per
    // home folder and display itself (the program tests).
    EXPECT_TRUE(mApplication->moreThanOneInstanceAllowed());

    // Holds more commands than the list above: 1, 21, undo and redo have a description although
    // getAllCommands leaves them out.
    const struct {
        juce::CommandID id;
        const char* name;
        const char* description;
        const char* category;
    } table[] = {
        {1, "Reset Global Utility Settings...", "Resets all global Utility settings to defaults", "General"},
        {19, "Update Via USB Boot Mode", "Updates using USB Boot Mode", "General"},
        {20, "Restore Boot Partition", "Restores the Boot Partition using USB Boot Mode", "General"},
        {21, "Main Window", "Shows the main window", "Windows"},
        {24, "Open PDF Manual", "Shows the application documentation", "General"},
        {25, "About tessaloom Updater 2.1.0", "Shows information about this application", "General"},
        {0x1001, "Quit", "Quits the application", "Application"},
        {0x1008, "Undo", "Undo the last operation", "Editing"},
        {0x1009, "Redo", "Redo the last operation", "Editing"},
    };
    for (const auto& row : table) {
        const juce::ApplicationCommandInfo info = Info(row.id);
        EXPECT_EQ(info.shortName, row.name) << row.id;
        EXPECT_EQ(info.description, row.description) << row.id;
        EXPECT_EQ(info.categoryName, row.category) << row.id;
    }
    EXPECT_EQ(Info(0x1008).defaultKeypresses[0], juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(Info(0x1009).defaultKeypresses[0],
              juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    // Only the listed commands are registered.
    EXPECT_NE(mApplication->GetContext()->GetCommandManager()->getCommandForID(19), nullptr);
    EXPECT_EQ(mApplication->GetContext()->GetCommandManager()->getCommandForID(1), nullptr);
}

TEST_F(UpdaterShellTest, EnablementFollowsTheConnectedAndBusyFlags)
{
    // The USB boot commands 19 and 20 need a program that is neither connected nor busy, while the
    // reset, 1, needs one that is connected and not busy. The flags change one at a time, so that
    // each condition is seen to disable a command by itself.
    Common::ApplicationContext& context = *mApplication->GetContext();
    EXPECT_TRUE(IsActive(19));
    EXPECT_TRUE(IsActive(20));
    EXPECT_FALSE(IsActive(1));
    context.SetConnected(true);
    EXPECT_FALSE(IsActive(19));
    EXPECT_FALSE(IsActive(20));
    EXPECT_TRUE(IsActive(1));
    context.SetBusy(true);
    EXPECT_FALSE(IsActive(1));
    context.SetConnected(false);
    // No device is connected any more, so it is the busy flag alone that still disables the
    // command.
    EXPECT_FALSE(IsActive(19));
    context.SetBusy(false);
    EXPECT_TRUE(IsActive(19));
    for (const juce::CommandID always : {21, 24, 25, 0x1001})
        EXPECT_TRUE(IsActive(always)) << always;
}

// An action without effect. It must report success both ways: JUCE's undo manager keeps no action
// whose perform fails, and clears its history when an undo fails.
class NamedAction : public juce::UndoableAction {
public:
    bool perform() override { return true; }
    bool undo() override { return true; }
};

TEST_F(UpdaterShellTest, UndoAndRedoNamesCarryThePendingDescriptions)
{
    juce::UndoManager& undo = *mApplication->GetContext()->GetUndoManager();
    EXPECT_EQ(Info(0x1008).shortName, "Undo");
    EXPECT_FALSE(IsActive(0x1008));
    // The name belongs to the transaction and not to the action, and it is what the command names
    // show after "Undo" or "Redo".
    undo.beginNewTransaction("Rename");
    // The undo manager takes ownership of the action.
    undo.perform(new NamedAction());
    EXPECT_EQ(Info(0x1008).shortName, "Undo Rename");
    EXPECT_TRUE(IsActive(0x1008));
    mApplication->GetContext()->SetBusy(true);
    EXPECT_FALSE(IsActive(0x1008));
    mApplication->GetContext()->SetBusy(false);
    // Undoing the only transaction moves its name to the redo side and leaves nothing to undo, so
    // the undo command gets its plain name back.
    undo.undo();
    EXPECT_EQ(Info(0x1009).shortName, "Redo Rename");
    EXPECT_EQ(Info(0x1008).shortName, "Undo");
}

TEST_F(UpdaterShellTest, TheFourMenus)
{
    EXPECT_EQ(mApplication->GetMenuBarNames(), juce::StringArray({"File", "Device", "Tools", "Help"}));
    const std::vector<MenuItem> file = Items(mApplication->GetMenuForIndex(0, "File"));
    ASSERT_FALSE(file.empty());
    // Only the last entry is fixed here: the File menu ends with quit, whatever comes before it.
    EXPECT_EQ(file.back().id, 0x1001);
    const std::vector<MenuItem> tools = Items(mApplication->GetMenuForIndex(2, "Tools"));
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].id, 19);
    EXPECT_EQ(tools[1].id, 20);
    const std::vector<MenuItem> help = Items(mApplication->GetMenuForIndex(3, "Help"));
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].id, 25);

    const std::vector<MenuItem> device = Items(mApplication->GetMenuForIndex(1, "Device"));
    // Without a device the menu holds a placeholder, a separator and the entry for connecting by
    // address.
    ASSERT_EQ(device.size(), 3u);
    EXPECT_EQ(device[0].id, 299);
    EXPECT_EQ(device[0].text, "No connected devices");
    // The placeholder is enabled like a real entry; the busy flag, set below, is what disables it.
    EXPECT_TRUE(device[0].enabled);
    EXPECT_FALSE(device[0].ticked);
    EXPECT_TRUE(device[1].separator);
    EXPECT_EQ(device[2].id, 290);
    EXPECT_EQ(device[2].text, "Connect to Address...");
    mApplication->GetContext()->SetBusy(true);
    // The menu is built again after the flag changed, since the items copied above keep their old
    // state. Separators are left out of the check.
    for (const MenuItem& item : Items(mApplication->GetMenuForIndex(1, "Device")))
        EXPECT_TRUE(item.separator || !item.enabled) << item.id;
}

TEST_F(UpdaterShellTest, TheMissingManualIsReportedWithTheApplicationFolder)
{
    // Performed on the application directly, without the command manager, so the message is there
    // as soon as the call returns.
    ASSERT_TRUE(mApplication->perform(juce::ApplicationCommandTarget::InvocationInfo(24)));
    ASSERT_EQ(mApplication->boxes.size(), 1u);
    // The message names the folder that holds the running program, not the path of the manual.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::currentApplicationFile).getParentDirectory();
    EXPECT_EQ(mApplication->boxes[0].title, "Warning");
    EXPECT_EQ(mApplication->boxes[0].message, "Missing help file:\n'" + folder.getFullPathName().toStdString() + "'");
}

TEST_F(UpdaterShellTest, TheUsbBootCommandsSetThePage)
{
    auto& page = MainComponent().GetUsbBootPage();
    // Each command sets the page and starts it: the program is busy and the
    // instructions box asks; its Cancel hides the page again.
    const auto cancelBox = [&page] {
        // The box opens only once the loop runs. A failed assertion in here leaves just the
        // lambda, and the test goes on after it.
        ASSERT_TRUE(RunMessageLoopUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
        juce::ModalComponentManager::getInstance()->getModalComponent(0)->exitModalState(0);
        ASSERT_TRUE(RunMessageLoopUntil([&page] { return !page.isVisible(); }));
    };
    // Restore comes first and update second, so the second command has to replace the mode and the
    // title that the first one left on the same page.
    ASSERT_TRUE(mApplication->perform(juce::ApplicationCommandTarget::InvocationInfo(20)));
    EXPECT_EQ(page.GetMode(), Common::RpiBootComponent::kRestore);
    EXPECT_EQ(page.GetTitle(), "Restore Boot Partition");
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(mApplication->GetContext()->IsBusy());
    cancelBox();
    ASSERT_TRUE(mApplication->perform(juce::ApplicationCommandTarget::InvocationInfo(19)));
    EXPECT_EQ(page.GetMode(), Common::RpiBootComponent::kUpdate);
    EXPECT_EQ(page.GetTitle(), "Update Via USB Boot Mode");
    cancelBox();
    EXPECT_FALSE(mApplication->GetContext()->IsBusy());
    EXPECT_EQ(page.GetUsbBootButtonNames(), "PERFORMANCE MOD KNOBS, MASTER, and NOTE ADVANCE");
}

TEST_F(UpdaterShellTest, TheResetAsksFirstThenResetsBothSettingsAndWritesThem)
{
    ASSERT_TRUE(mApplication->ConnectToDevice({"Zarn tessaloom 1", "zarn-1.local.", 50000, false}));
    // Drops the calls recorded while connecting, so that only those of the reset are compared.
    mClient->ClearCalls();
    // Opens the reset's box and closes it with the given result: 0 declines and 1 confirms.
    const auto answer = [&](int result) {
        mApplication->ResetGlobalUtilitySettings();
        ASSERT_TRUE(RunMessageLoopUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
        auto* box = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Reset Global Utility Settings");
        EXPECT_EQ(box->getNumButtons(), 2);
        box->exitModalState(result);
        // JUCE reports a box's result through the message loop, so the reset happens here and not
        // in exitModalState. The wait after it makes sure that the next answer meets a new box and
        // not this one.
        RunPendingMessages();
        RunMessageLoopUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    };
    answer(0);
    EXPECT_TRUE(mClient->GetCalls().empty());
    answer(1);
    // The order counts: both groups are set back to their defaults before the single write, so the
    // write covers both.
    EXPECT_EQ(mClient->GetCalls(), (std::vector<std::string>{"RecallDefaultSettings |System Preferences",
                                                             "RecallDefaultSettings |tessaloom",
                                                             "WriteGlobalSettings"}));
}

TEST_F(UpdaterShellTest, ShutdownEndsDiscoveryFirstAndTheContextLast)
{
    // The count is shared by all tests in the process, so only its growth is compared.
    const int destroyed = TestSupport::ScriptedInstrumentClient::DestroyedCount().load();
    ASSERT_TRUE(mApplication->ConnectToDevice({"Zarn tessaloom 1", "zarn-1.local.", 50000, false}));
    // This check and the next show that a listener and registered objects exist before the
    // shutdown, which gives the zeros after it a meaning.
    EXPECT_EQ(mClient->CountListeners(), 1u);
    EXPECT_GE(DeletedAtShutdown::GetRegisteredCount(), 1u);
    mApplication->shutdown();
    EXPECT_EQ(mApplication->GetDiscovery(), nullptr);
    EXPECT_EQ(mApplication->GetMainWindow(), nullptr);
    EXPECT_EQ(mApplication->GetAboutComponent(), nullptr);
    EXPECT_EQ(mApplication->GetContext(), nullptr);
    // Exactly one client was destroyed, the one this application used.
    EXPECT_EQ(TestSupport::ScriptedInstrumentClient::DestroyedCount().load(), destroyed + 1);
    EXPECT_EQ(Common::ApplicationContext::GetLivingContextCount(), 0);
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), 0u);
    // The browse went with the discovery.
    EXPECT_EQ(mFake->CountLiveOperations(), 0);
    // The application is already shut down and goes here, so the tear-down finds none left to end.
    mApplication.reset();
}

TEST_F(UpdaterShellTest, TheWindowAndTheMainComponentsLayout)
{
    Common::MainWindow& window = *mApplication->GetMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.getName(), "tessaloom Updater 2.1.0");
    Common::UpdaterMainComponent& main = MainComponent();
    EXPECT_EQ(main.getBounds(), juce::Rectangle<int>(0, 0, 800, 600));
    EXPECT_EQ(window.GetViewport().getBounds().getWidth(), 800);
    EXPECT_EQ(main.GetHeader().getBounds(), juce::Rectangle<int>(0, 0, 800, 66));
    // The header takes 66 of the 600 pixels and leaves 534 to the pages. The USB boot page is
    // inset by 50 on each side of that area: 800 - 100 = 700 wide and 534 - 100 = 434 high, from
    // 50, 66 + 50 = 116.
    EXPECT_EQ(main.GetConnectionComponent().getBounds(), juce::Rectangle<int>(0, 66, 800, 534));
    EXPECT_EQ(main.GetSystemUpdatePage().getBounds(), juce::Rectangle<int>(0, 66, 800, 534));
    EXPECT_EQ(main.GetUsbBootPage().getBounds(), juce::Rectangle<int>(50, 116, 700, 434));
    EXPECT_TRUE(main.GetConnectionComponent().isVisible());
    EXPECT_FALSE(main.GetSystemUpdatePage().isVisible());
    EXPECT_FALSE(main.GetUsbBootPage().isVisible());

    // The connection panel's lines: 40 % down, 30 pixels each.
    auto& panel = main.GetConnectionComponent();
    // 40 % of 534 is 213.6, cut off to 213.
    EXPECT_EQ(panel.GetStatusLabel().getBounds(), juce::Rectangle<int>(0, 213, 800, 30));
    EXPECT_EQ(panel.GetStatusLabel().getFont().getHeight(), 32.0f);
    EXPECT_EQ(StatusText(), "Waiting for device...");

    // The header's logos: the maker's at the left, the product's at a
    // quarter of its pixel size at the right.
    auto& header = main.GetHeader();
    EXPECT_EQ(header.GetProductLogo().getWidth(), 390);
    EXPECT_EQ(header.GetProductLogo().getHeight(), 94);
    // Half the header's height, 33, centred: (66 - 33) / 2 = 16.5, cut off to 16.
    EXPECT_EQ(header.MakerLogoBox(66), juce::Rectangle<int>(8, 16, 80, 33));
    // The box is half of 390 by 94 each way and ends 8 pixels before the right edge: 800 - 8 - 195
    // = 597. Its top is (66 - 47) / 2 = 9.5, cut off to 9.
    EXPECT_EQ(header.ProductLogoBox(800, 66), juce::Rectangle<int>(597, 9, 195, 47));

    // Sizes smaller than the header and the insets together must give empty children, not negative
    // ones. A width of 90 leaves the USB boot page 0 pixels, and 120 leaves it 20.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{90, 80}, {40, 30}, {0, 0}, {120, 60}}) {
        main.setSize(w, h);
        for (juce::Component* child : {static_cast<juce::Component*>(&main.GetHeader()),
                                       static_cast<juce::Component*>(&main.GetConnectionComponent()),
                                       static_cast<juce::Component*>(&main.GetUsbBootPage())}) {
            EXPECT_GE(child->getWidth(), 0) << w << "x" << h;
            EXPECT_GE(child->getHeight(), 0) << w << "x" << h;
        }
        EXPECT_EQ(main.GetUsbBootPage().getWidth(), w < 100 ? 0 : w - 100);
        EXPECT_LE(main.GetHeader().getHeight(), 66);
    }
}

TEST_F(UpdaterShellTest, TheWindowsPlaceIsKeptAndOneOffTheDisplayIsMoved)
{
    const juce::Rectangle<int> user(0, 0, 1280, 1024);
    const juce::BorderSize<int> frame(20, 2, 4, 2);
    EXPECT_EQ(Common::MainWindow::CorrectedBounds({100, 80, 800, 622}, user, frame),
              juce::Rectangle<int>(100, 80, 800, 622));
    // The left edge moves to 0 and the width stays. The top moves to 24, the frame's 20 above plus
    // its 4 below, and the height loses the same 24: 622 - 24 = 598.
    EXPECT_EQ(Common::MainWindow::CorrectedBounds({-300, -50, 800, 622}, user, frame),
              juce::Rectangle<int>(0, 24, 800, 598));

    mApplication->GetMainWindow()->setTopLeftPosition(123, 77);
    // Read back instead of taken as 123, 77, so the comparison is with the place the window really
    // got.
    const juce::Point<int> placed = mApplication->GetMainWindow()->getPosition();
    StopApplication();
    StartApplication();
    EXPECT_EQ(mApplication->GetMainWindow()->getPosition(), placed);
    EXPECT_TRUE(mApplication->GetContext()->GetUserSettings()->containsKey("MainWindow"));

    // A place off the display is moved onto it.
    mApplication->GetContext()->GetUserSettings()->setValue("MainWindow", "-3000 -3000 800 622");
    mApplication->GetContext()->GetUserSettings()->saveIfNeeded();
    StopApplication();
    juce::PropertiesFile::Options options;
    StartApplication();
    const juce::Rectangle<int> bounds = mApplication->GetMainWindow()->getBounds();
    const juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Only the top left corner has to be on the display; the rest of the window is not checked.
    EXPECT_TRUE(area.contains(bounds.getPosition())) << bounds.toString();
}

TEST_F(UpdaterShellTest, NoTooltipWithoutEnableTooltips)
{
    juce::TextButton button("Button");
    button.setTooltip("A tip");
    MainComponent().addAndMakeVisible(button);
    button.setBounds(10, 100, 80, 20);
    auto& tooltips = mApplication->GetMainWindow()->GetTooltipWindow();
    // The tip is asked for directly, so no mouse has to rest on the button.
    EXPECT_EQ(tooltips.getTipFor(button), "");
    mApplication->GetContext()->GetUserSettings()->setValue("EnableTooltips", true);
    // The same tooltip window answers differently now, so the setting takes effect without a
    // restart.
    EXPECT_EQ(tooltips.getTipFor(button), "A tip");
    // The button is a local of this test, so the main component lets go of it before it is
    // destroyed.
    MainComponent().removeChildComponent(&button);
}

TEST_F(UpdaterShellTest, TheAboutDialogShowsTheSameContentEachTime)
{
    Common::AboutComponent& about = *mApplication->GetAboutComponent();
    EXPECT_EQ(about.GetVersionLabel().getName(), "Version");
    EXPECT_EQ(about.GetVersionLabel().getText(), "Version: 2.1.0");
    // The logo is centred at its full size: (600 - 390) / 2 = 105 and (400 - 94) / 2 = 153.
    EXPECT_EQ(about.LogoBox(600, 400), juce::Rectangle<int>(105, 153, 390, 94));
    about.setSize(600, 400);
    // The two labels share the bottom line inside a margin of 10: 600 - 20 = 580 gives 290 each,
    // and 400 - 10 - 20 = 370 is their top.
    EXPECT_EQ(about.GetNoticeLabel().getBounds(), juce::Rectangle<int>(10, 370, 290, 20));
    EXPECT_EQ(about.GetVersionLabel().getBounds(), juce::Rectangle<int>(300, 370, 290, 20));

    // The second round shows that closing the first dialog left the content fit to be shown again.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        mWatchdog.Step("the About command (" + std::to_string(i) + ") to launch its dialog");
        ASSERT_TRUE(mApplication->perform(juce::ApplicationCommandTarget::InvocationInfo(25)));
        mWatchdog.Step("the About dialog (" + std::to_string(i) + ") to show");
        ASSERT_TRUE(RunMessageLoopUntil([&] { return about.isShowing(); })) << "the About dialog did not show";
        // While it shows, the content sits inside the dialog, which is therefore its top-level
        // component.
        auto* dialog = dynamic_cast<juce::DialogWindow*>(about.getTopLevelComponent());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "About tessaloom Updater 2.1.0");
        mWatchdog.Step("the About dialog (" + std::to_string(i) + ") to close");
        dialog->exitModalState(0);
        ASSERT_TRUE(RunMessageLoopUntil([&] { return !about.isShowing(); })) << "the About dialog did not close";
        // Puts the general step back, so that a later hang is not reported as the dialog's
        // closing.
        mWatchdog.Step("the test's body");
        // The dialog deleted itself; the content stays the application's.
        EXPECT_EQ(mApplication->GetAboutComponent(), &about);
    }
}

} // namespace
} // namespace Quorvane::Tessaloom
