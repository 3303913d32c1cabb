/*
 * Drives the USB boot page through the application's own commands, with an emulated boot ROM and a
 * folder on disk standing in for the device and its volume. A test adjusts the ROM settings or the
 * volume, installs them as the page's environment, chooses a command, answers the instructions box
 * and then waits for the final box or cancels. The run goes on in the page's worker while the test
 * pumps the message loop, so each step waits for a visible state before it looks at results.
 * Afterwards the tests check box texts, written files, enabled commands and, in the last one, the
 * pixels of a captured window.
 */
#include "Products/Common/Applications/Source/RpiBootComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/NamedResources.h"
#include "Products/Common/Applications/Source/UpdaterCommands.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "Products/Common/Applications/Source/ZipArchiveExtractor.h"
#include "TestSupport/ToolRun.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"
#include "TestSupport/Updater/UsbBoot/EmulatedBootRom.h"
#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"
#include "TestSupport/Updater/UsbBoot/RecordingConsole.h"
#include "TestSupport/Updater/UsbBoot/ShortTiming.h"

namespace Quorvane::Common {
namespace {

namespace Commands = UpdaterCommands;
using TestSupport::EmulatedBootRom;
using TestSupport::RunMessageLoopUntil;
using TestSupport::RunTool;

// The expected titles and instructions are built from this name, so it must be the one the
// application under test shows.
const std::string kProduct = "tessaloom";

// Opens in binary mode so that CR LF and zero bytes stay as they are. A file that cannot be opened
// reads as an empty string, so a caller that compares contents must know that the expected text is
// not empty.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Resource(const char* name)
{
    int size = 0;
    const char* bytes = GetNamedResource(name, size);
    return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

// Gives the frontmost modal component, or null when nothing is modal or when the modal component
// is not an alert window.
juce::AlertWindow* OpenBox()
{
    juce::ModalComponentManager* modal = juce::ModalComponentManager::getInstance();
    return modal->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*>(modal->getModalComponent(0))
                                              : nullptr;
}

// The box's message: JUCE gives it only as the accessible description, the
// title and ". " before it.
std::string BoxMessage(juce::AlertWindow& box)
{
    // The prefix is built from the title even when that ends in a full stop: "Files written
    // successfully." is followed by another ". " before the message. A description without the
    // prefix is returned whole.
    const juce::String description = box.getDescription();
    const juce::String prefix = box.getName() + ". ";
    return (description.startsWith(prefix) ? description.substring(prefix.length()) : description).toStdString();
}

// Returns the texts in the order of the box's child components, so a comparison with a list checks
// that order too.
std::vector<std::string> BoxButtons(juce::AlertWindow& box)
{
    std::vector<std::string> texts;
    for (juce::Component* child : box.getChildren()) {
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            texts.push_back(button->getButtonText().toStdString());
    }
    return texts;
}

// The page's environment holds plain pointers to the emulator, the volume, the extractor and the
// console, all owned here. They must therefore stay alive and in place for as long as a run may
// use them. Settings are read when the objects are built: changes to mRomSettings and calls of
// UseVolume belong before InstallEnvironment.
class RpiBootComponentTest : public TestSupport::UpdaterApplicationFixture {
protected:
    void SetUp() override
    {
        UpdaterApplicationFixture::SetUp();
        // A skip in the base class only returns from its own SetUp, so this one has to ask before
        // it goes on.
        if (IsSkipped())
            return;
        // Comes before UseVolume, which puts the volume's root inside this folder.
        mOuter = std::make_unique<TestSupport::TemporaryFolder>("usb-boot-page");
        UseVolume({});
        mRomSettings.requests = EmulatedBootRom::LoadFirmware("start.elf");
    }

    void TearDown() override
    {
        // There is no page to stop when SetUp was skipped before an application existed.
        if (mApplication != nullptr) {
            // No run outlives the emulator and the volume it works with.
            Page().GetFlags().abort.Set();
            Page().GetWorker().Stop(5000);
        }
        UpdaterApplicationFixture::TearDown();
    }

    RpiBootComponent& Page() { return MainComponent().GetUsbBootPage(); }

    // Replaces the volume with a new one on the same folder. A page that already has an
    // environment keeps the old pointer until InstallEnvironment is called again.
    void UseVolume(TestSupport::FakeBootVolume::Settings settings)
    {
        settings.root = mOuter->GetPath() / "volume";
        // Destroys the old volume first. Assigning alone would build the new one while the old
        // still held the same folder, and then run the old one's destructor over it.
        mVolume.reset();
        mVolume = std::make_unique<TestSupport::FakeBootVolume>(settings);
    }

    // Installs the emulator, the fake volume and the shortened pauses.
    void InstallEnvironment(UsbBootInstall::ResourceLookup resources = {})
    {
        // This destroys an earlier emulator while the page still points to it, until
        // SetEnvironment below. No run may be going on when this is called.
        mRom = std::make_unique<EmulatedBootRom>(mRomSettings);
        // Starts from the page's present environment, so whatever is not replaced here keeps its
        // value.
        UsbBootInstall::Environment environment = Page().GetEnvironment();
        environment.usb = mRom.get();
        environment.volumes = mVolume.get();
        environment.extractor = &mExtractor;
        // An empty function, the default argument, leaves the page's present lookup in place.
        if (resources)
            environment.resources = std::move(resources);
        environment.server.timing = TestSupport::ShortTiming();
        environment.server.temporaryFolder = mOuter->GetPath();
        environment.server.console = &mConsole;
        Page().SetEnvironment(environment);
    }

    bool CommandActive(int id)
    {
        // Asks the application for the command's current flags, the way a menu would. The command
        // is active when the disabled bit is clear.
        juce::ApplicationCommandInfo info(id);
        mApplication->getCommandInfo(id, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    }

    // Chooses the command and answers the instructions box with `ok`.
    void StartCommand(int id, bool ok)
    {
        ASSERT_TRUE(mApplication->perform(juce::ApplicationCommandTarget::InvocationInfo(id)));
        ASSERT_TRUE(RunMessageLoopUntil([] { return OpenBox() != nullptr; }));
        juce::AlertWindow* box = OpenBox();
        EXPECT_EQ(box->getName().toStdString(), RpiBootComponent::InstructionsTitle(kProduct));
        // The box only ends its modal state here; what follows from the answer needs the message
        // loop, hence the second wait.
        box->exitModalState(ok ? 1 : 0);
        // A run that fails at once may have its final box open before the
        // loop looks: the instructions box gone is what counts then.
        ASSERT_TRUE(RunMessageLoopUntil([this, ok] {
            juce::AlertWindow* open = OpenBox();
            // After Cancel there is nothing more to come once the box is gone and the page is
            // hidden.
            if (!ok)
                return open == nullptr && !Page().isVisible();
            // An open box is either still the instructions box, which means waiting on, or the
            // final box of a run that is already over.
            if (open != nullptr)
                return open->getName().toStdString() != RpiBootComponent::InstructionsTitle(kProduct);
            // With no box open the run may not have started yet, so this waits until the worker is
            // running or has marked the run finished.
            return Page().GetWorker().IsRunning() || Page().GetFlags().finished;
        }));
    }

    // Waits for the box that ends a run; its title and message.
    std::pair<std::string, std::string> WaitForFinalBox()
    {
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // nothing. Without a box the function returns two empty strings, which fail the caller's
        // comparisons.
        EXPECT_TRUE(RunMessageLoopUntil([] { return OpenBox() != nullptr; }));
        juce::AlertWindow* box = OpenBox();
        if (box == nullptr)
            return {};
        // The texts are copied before the box is closed, as the box may be deleted once its modal
        // state ends.
        std::pair<std::string, std::string> texts{box->getName().toStdString(), BoxMessage(*box)};
        box->exitModalState(0);
        // Waits for the worker and the busy state as well as for the box, so that callers can read
        // the files, the volume's records and the commands without racing the run.
        EXPECT_TRUE(RunMessageLoopUntil([this] {
            return OpenBox() == nullptr && !mApplication->GetContext()->IsBusy() && !Page().GetWorker().IsRunning();
        }));
        return texts;
    }

    // Declared first and so destroyed last: the volume's root lies in this folder.
    std::unique_ptr<TestSupport::TemporaryFolder> mOuter;
    EmulatedBootRom::Settings mRomSettings;
    std::unique_ptr<EmulatedBootRom> mRom;
    std::unique_ptr<TestSupport::FakeBootVolume> mVolume;
    ZipArchiveExtractor mExtractor;
    TestSupport::RecordingConsole mConsole;
};

// The instructions box names the product and the panel buttons; its Cancel
// starts nothing and leaves the commands enabled.
TEST_F(RpiBootComponentTest, CancelInTheInstructionsBoxStartsNothing)
{
    InstallEnvironment();
    // Performs the command directly instead of through StartCommand, because the texts and the
    // busy state are looked at while the box is still open.
    ASSERT_TRUE(mApplication->perform(juce::ApplicationCommandTarget::InvocationInfo(Commands::kUpdateViaUsbBootMode)));
    ASSERT_TRUE(RunMessageLoopUntil([] { return OpenBox() != nullptr; }));
    juce::AlertWindow* box = OpenBox();
    EXPECT_EQ(box->getName(), "Start tessaloom in USB Boot Mode");
    EXPECT_EQ(BoxMessage(*box),
              "Start with the tessaloom powered off.\nConnect the tessaloom via a USB cable.\nWith three fingers on one "
              "hand, press and hold the following buttons simultaneously:\nPERFORMANCE MOD KNOBS, MASTER, and NOTE "
              "ADVANCE\nWhile holding the three buttons, press and release the power button on the back of the "
              "tessaloom.\nWhen the tessaloom display shows the text \"USB Boot Mode,\" release the three buttons on "
              "the front panel.\n\n\t\tPress the OK button below to continue.\n\nNote: After pressing OK in this "
              "dialog, you may see a system message about accessing files on a remote volume. If so, press OK to "
              "allow access.");
    EXPECT_EQ(BoxButtons(*box), (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_TRUE(mApplication->GetContext()->IsBusy());
    EXPECT_FALSE(CommandActive(Commands::kUpdateViaUsbBootMode));
    EXPECT_FALSE(CommandActive(Commands::kRestoreBootPartition));

    box->exitModalState(0);
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Page().isVisible(); }));
    EXPECT_FALSE(mApplication->GetContext()->IsBusy());
    EXPECT_TRUE(CommandActive(Commands::kUpdateViaUsbBootMode));
    EXPECT_TRUE(CommandActive(Commands::kRestoreBootPartition));
    EXPECT_FALSE(Page().GetWorker().IsRunning());
    // The emulator was never initialised, so the cancelled command did not get as far as USB.
    EXPECT_EQ(mRom->GetInitCount(), 0);
    EXPECT_FALSE(Page().GetStatusLabel().isVisible());
}

// OK shows the status and Cancel while the page waits for the device;
// Cancel hides the page at once, with no box, and the program is no longer
// busy.
TEST_F(RpiBootComponentTest, CancelWhileWaitingHidesThePageAtOnce)
{
    // A count no test run uses up (1073741824), so that the device stays absent and the page keeps
    // waiting until it is cancelled.
    mRomSettings.absentLists = 1 << 30;
    InstallEnvironment();
    // Records every text the label takes. The first one can be replaced before a polling loop gets
    // to see it, so looking at the label alone could miss it.
    struct Texts : juce::Label::Listener {
        void labelTextChanged(juce::Label* label) override { shown.push_back(label->getText().toStdString()); }
        std::vector<std::string> shown;
    } texts;
    // Added before the command starts, otherwise the first status text would be lost.
    Page().GetStatusLabel().addListener(&texts);
    StartCommand(Commands::kRestoreBootPartition, true);
    EXPECT_TRUE(Page().GetStatusLabel().isVisible());
    EXPECT_TRUE(Page().GetCancelButton().isVisible());
    ASSERT_TRUE(RunMessageLoopUntil(
        [this] { return Page().GetStatusLabel().getText() == "Waiting for USB Boot Device..."; }));
    Page().GetStatusLabel().removeListener(&texts);
    ASSERT_FALSE(texts.shown.empty());
    EXPECT_EQ(texts.shown.front(), "Waiting for tessaloom in USB Boot Mode...");
    EXPECT_TRUE(Page().GetCancelButton().isVisible());

    const auto clicked = std::chrono::steady_clock::now();
    // Calls the handler directly, so everything it does happens before it returns. The page must
    // be hidden and the worker stopped without any turn of the message loop in between.
    Page().buttonClicked(&Page().GetCancelButton());
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(1000));
    EXPECT_FALSE(Page().isVisible());
    EXPECT_FALSE(Page().GetWorker().IsRunning());
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !mApplication->GetContext()->IsBusy(); }));
    // Delivers whatever is still queued, so that a box opened late by the cancelled run would be
    // found by the next check.
    TestSupport::RunPendingMessages();
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_TRUE(CommandActive(Commands::kRestoreBootPartition));
    EXPECT_TRUE(mConsole.HasOut("aborting rpi boot search...\n"));
    EXPECT_EQ(mRom->GetExitCount(), 1);
}

// The update writes the recovery image and the boot configuration equal to
// their resources; the final box gives the instructions with the update's
// sentence, the page goes, the volume is flushed and unmounted and the
// commands are enabled again.
TEST_F(RpiBootComponentTest, TheUpdateWritesItsTwoFilesAndSaysHowItGoesOn)
{
    InstallEnvironment();
    StartCommand(Commands::kUpdateViaUsbBootMode, true);
    const auto [title, message] = WaitForFinalBox();
    EXPECT_EQ(title, "Files written successfully.");
    EXPECT_EQ(message, UsbBootInstall::Instructions(kProduct) +
                           "\nThe tessaloom will start the software update process.\nWhen the update is complete, the "
                           "screen may go dark for about 12 seconds. The system will then restart automatically, "
                           "ready to play.");
    const std::string image = Resource("scriptexecute_img");
    const std::string config = Resource("config_txt");
    // A missing file reads as an empty string and would equal an empty resource, so the comparison
    // below means something only if the image has bytes.
    ASSERT_FALSE(image.empty());
    // Compared inside EXPECT_TRUE so that a difference does not print the whole binary image.
    EXPECT_TRUE(ReadText(mVolume->GetRoot() / "scriptexecute.img") == image);
    EXPECT_EQ(ReadText(mVolume->GetRoot() / "config.txt"), config);
    // One flush in all, and of the volume's root, although two files were written.
    EXPECT_EQ(mVolume->GetFlushes(), std::vector<std::filesystem::path>{mVolume->GetRoot()});
    EXPECT_TRUE(mVolume->IsUnmounted());
    EXPECT_FALSE(Page().isVisible());
    EXPECT_FALSE(Page().GetCancelButton().isVisible());
    // The label keeps its last text after the page is hidden, which is why it can still be read
    // here.
    EXPECT_EQ(Page().GetStatusLabel().getText(), "Completed writing tessaloom updater file.");
    EXPECT_FALSE(mApplication->GetContext()->IsBusy());
    EXPECT_TRUE(CommandActive(Commands::kUpdateViaUsbBootMode));
    EXPECT_TRUE(CommandActive(Commands::kRestoreBootPartition));
}

// The restore writes every entry of the compiled-in archive, the overlays
// folder included; its final box has no update sentence.
TEST_F(RpiBootComponentTest, TheRestoreWritesEveryEntry)
{
    InstallEnvironment();
    StartCommand(Commands::kRestoreBootPartition, true);
    const auto [title, message] = WaitForFinalBox();
    EXPECT_EQ(title, "Files written successfully.");
    EXPECT_EQ(message, UsbBootInstall::Instructions(kProduct));

    const std::string archive = Resource("bootRestore_zip");
    // Reads from the string without copying it, so archive has to outlive both the stream and the
    // zip file.
    juce::MemoryInputStream stream(archive.data(), archive.size(), false);
    juce::ZipFile zip(stream);
    ASSERT_EQ(zip.getNumEntries(), 44);
    for (int i = 0; i < zip.getNumEntries(); ++i) {
        const std::string name = zip.getEntry(i)->filename.toStdString();
        const std::filesystem::path path = mVolume->GetRoot() / name;
        // A name ending in a slash, such as "overlays/", is a folder entry and has no size to
        // compare.
        if (name.back() == '/') {
            EXPECT_TRUE(std::filesystem::is_directory(path)) << name;
            continue;
        }
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << name;
        EXPECT_EQ(static_cast<juce::int64>(std::filesystem::file_size(path)), zip.getEntry(i)->uncompressedSize)
            << name;
    }
    EXPECT_TRUE(mVolume->IsUnmounted());
}

// Without a volume marked as the boot volume the search ends with its
// error, titled with the command's name.
TEST_F(RpiBootComponentTest, NoVolumeFoundEndsWithTheError)
{
    UseVolume({"OTHER", 0, true, {}});
    InstallEnvironment();
    StartCommand(Commands::kUpdateViaUsbBootMode, true);
    const auto [title, message] = WaitForFinalBox();
    EXPECT_EQ(title, "Update Via USB Boot Mode");
    EXPECT_EQ(message, "Internal Error. Target device mount path not found.");
    // The search used up all its rounds before giving up; it did not stop at the first miss.
    EXPECT_EQ(mVolume->GetSearchCount(), TestSupport::ShortTiming().volumeSearchCount);
    EXPECT_FALSE(Page().isVisible());
}

// A restore that stops at an entry is an error box naming it, not the
// success box; an entry that leads outside the volume writes nothing there.
TEST_F(RpiBootComponentTest, AFailedOrEscapingRestoreEntryEndsWithAnError)
{
    struct Case {
        const char* what;
        std::string badEntry;
        std::string prepare;  // a folder in the way on the volume
    };
    // With the root at "volume" in the outer folder, "../outside.txt" would land beside the
    // volume. An absolute entry would replace the root altogether, since joining a path with an
    // absolute one gives the absolute one. In the first case kernel.img is already a folder with
    // another folder inside, so a file cannot take its place.
    for (const Case& c : {Case{"a file that cannot replace a folder", "kernel.img", "kernel.img/inside"},
                          Case{"an entry outside the volume", "../outside.txt", ""},
                          Case{"an absolute entry", (mOuter->GetPath() / "absolute.txt").string(), ""}}) {
        juce::ZipFile::Builder builder;
        // The bad entry stands between two good ones: the one before it must be written and the
        // one after it must not. Each entry's content is its own name, copied into the stream
        // because the strings end with this loop while the archive is written after it.
        for (const std::string& name : {std::string("bootcode.bin"), c.badEntry, std::string("start.elf")})
            builder.addEntry(new juce::MemoryInputStream(name.data(), name.size(), true), 0, juce::String(name),
                             juce::Time::getCurrentTime());
        juce::MemoryOutputStream zip;
        ASSERT_TRUE(builder.writeToStream(zip, nullptr));
        const std::string archive(static_cast<const char*>(zip.getData()), zip.getDataSize());
        // Taken before the new lookup is installed, which passes every other resource name on to
        // this one.
        const auto defaults = Page().GetEnvironment().resources;

        // A fresh volume for each round, so that the counts of flushes start again at zero.
        UseVolume({});
        if (!c.prepare.empty())
            std::filesystem::create_directories(mVolume->GetRoot() / c.prepare);
        // The view it returns points into archive, which lives only for this round, so no run may
        // still be reading when the round ends. The archive's name is tested first; only other
        // names go on to the earlier lookup.
        InstallEnvironment([&archive, defaults](const char* name) -> std::optional<std::string_view> {
            if (std::string(name) == "bootRestore_zip")
                return std::string_view(archive);
            return defaults(name);
        });
        StartCommand(Commands::kRestoreBootPartition, true);
        const auto [title, message] = WaitForFinalBox();
        EXPECT_EQ(title, "Restore Boot Partition") << c.what;
        EXPECT_EQ(message, "Internal Error. Re-writing the boot partition failed at \"" + c.badEntry + "\".")
            << c.what;
        EXPECT_TRUE(std::filesystem::is_regular_file(mVolume->GetRoot() / "bootcode.bin")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(mVolume->GetRoot() / "start.elf")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(mOuter->GetPath() / "outside.txt")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(mOuter->GetPath() / "absolute.txt")) << c.what;
        // The volume is flushed once even though the restore failed, as the entries before the bad
        // one have been written.
        EXPECT_EQ(mVolume->GetFlushes().size(), 1u) << c.what;
        EXPECT_FALSE(mApplication->GetContext()->IsBusy()) << c.what;
        // Ends the worker before archive goes out of scope and before the next round replaces the
        // volume and the emulator.
        Page().GetWorker().Stop(5000);
    }
}

// The page as it waits for the device, captured from the screen: the status
// text in its place and the Cancel button below it.
TEST_F(RpiBootComponentTest, AScreenshotOfThePageWaitingForTheDevice)
{
    mRomSettings.absentLists = 1 << 30;
    InstallEnvironment();
    StartCommand(Commands::kUpdateViaUsbBootMode, true);
    ASSERT_TRUE(RunMessageLoopUntil(
        [this] { return Page().GetStatusLabel().getText() == "Waiting for USB Boot Device..."; }));
    juce::Component* window = MainComponent().getTopLevelComponent();
    // The capture needs a real native window, which a component has only while it is on the
    // desktop.
    ASSERT_NE(window->getPeer(), nullptr);
    // The capture tool takes the native window handle as a decimal number on its command line.
    const auto id = reinterpret_cast<std::uintptr_t>(window->getPeer()->getNativeHandle());
    const std::filesystem::path png = std::filesystem::path(UPDATER_TEST_OUTPUT_DIR) / "usb-boot-waiting.png";
    std::filesystem::create_directories(png.parent_path());

    // Where the page's parts lie in the window: the content's place in the
    // window, the page's in the content, the children's in the page.
    const juce::Rectangle<int> content =
        window->getLocalArea(&MainComponent(), MainComponent().getLocalBounds());
    // Bounds are relative to the parent, so each step adds the parent's position. The results are
    // window coordinates and are used directly as pixel positions in the captured image.
    const juce::Rectangle<int> page = Page().getBounds() + content.getPosition();
    const juce::Rectangle<int> status = Page().GetStatusLabel().getBounds() + page.getPosition();
    const juce::Rectangle<int> cancel = Page().GetCancelButton().getBounds() + page.getPosition();
    EXPECT_EQ(Page().GetStatusLabel().getBounds(), juce::Rectangle<int>(10, 100, Page().getWidth() - 20, 30));
    // This centres the 60 pixel wide button: on a page 500 wide it starts at (500 - 20) / 2 - 20 =
    // 220 and its middle is at 250. Its top, 140, is 10 below the label's bottom edge at 130.
    EXPECT_EQ(Page().GetCancelButton().getBounds(),
              juce::Rectangle<int>((Page().getWidth() - 20) / 2 - 20, 140, 60, 30));

    juce::Image shot;
    bool text = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The label may have its text before the window has been painted, so the window is captured
    // again, with pending messages run in between, until text shows or 20 seconds have passed.
    do {
        TestSupport::RunPendingMessages();
        const TestSupport::ToolRun capture = RunTool({WINDOW_CAPTURE_PATH, png.string(), std::to_string(id)});
        ASSERT_EQ(capture.status, 0) << capture.output;
        shot = juce::ImageFileFormat::loadFrom(juce::File(png.string()));
        ASSERT_TRUE(shot.isValid());
        // Looks at the lowest byte, the blue part, alone. The page's fill has 0x1c there, far
        // below 0x80, so a brighter pixel inside the label's bounds can only be text.
        for (int x = status.getX(); x < status.getRight() && !text; ++x)
            for (int y = status.getY(); y < status.getBottom() && !text; ++y)
                text = (shot.getPixelAt(x, y).getARGB() & 0xff) > 0x80;
    } while (!text && std::chrono::steady_clock::now() < end);
    EXPECT_TRUE(text) << "no status text in " << png;
    // Leaves out the alpha byte, so the colours compare as plain RGB values.
    const auto rgb = [&shot](int x, int y) { return shot.getPixelAt(x, y).getARGB() & 0xffffff; };
    // The page's own fill beside its children, and the Cancel button's
    // face, which is not the page's.
    EXPECT_EQ(rgb(page.getX() + 5, page.getY() + 60), 0x1c1c1cu);
    // Three pixels below the button's top edge, clear of the label in the middle, so this is the
    // face and not a letter.
    EXPECT_NE(rgb(cancel.getCentreX(), cancel.getY() + 3), 0x1c1c1cu);
    bool label = false;
    // One row through the middle of the button is enough, because the letters of its label cross
    // it.
    for (int x = cancel.getX(); x < cancel.getRight() && !label; ++x)
        label = (rgb(x, cancel.getCentreY()) & 0xff) > 0x80;
    EXPECT_TRUE(label) << "no text on the Cancel button";
    // Runs on the last image captured, the one whose pixels were just examined.
    const TestSupport::ToolRun check = RunTool({"pngcheck", png.string()});
    EXPECT_EQ(check.status, 0) << check.output;
}

} // namespace
} // namespace Quorvane::Common
