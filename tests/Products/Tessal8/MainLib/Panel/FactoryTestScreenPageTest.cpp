/*
 * Drives the factory test page through a simulated instrument: key taps, incoming system exclusive
 * messages and advancing time go in, and drawn texts, sent messages and the current sub-page come
 * out. The panel mode given to the rig picks the page sequence, 1 for the factory test, 2 for
 * inspection and 3 for validation, while 0 has no test page. Start-up results have to be handed
 * over before a page that shows or judges them. Sent messages and drawn texts pile up, so tests
 * clear them before checking what one step adds.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8FactoryTestScreenPage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/InspectionPages.h"
#include "SystemPagesRig.h"
#include "TestSupport/StartupCheckStandIns.h"
#include "UI/Panel/FactoryTestSysEx.h"
#include "platform/StartupSelfTests.h"

namespace Quorvane::Testing {
namespace FactoryTestScreenPageTests {

using CommonPanel::FactoryTestScreenPage;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t M = MidiMessage::kManufacturerId;
constexpr int kEnter = 9;
constexpr int kShift = 8;

// The instrument's message with command and data.
Bytes Reply(int id, std::uint8_t command, Bytes data)
{
    // The identifier goes out as three 7-bit groups, highest first, because system exclusive data
    // bytes must stay below 0x80. 219 becomes 00 01 5B and 0x1ABCD becomes 06 57 4D. The top group
    // is not masked, so identifiers must fit in 21 bits.
    Bytes bytes{0xF0, M, 0x22, static_cast<std::uint8_t>(id >> 14), static_cast<std::uint8_t>((id >> 7) & 0x7F),
                static_cast<std::uint8_t>(id & 0x7F), command};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0xF7);
    return bytes;
}

// An index without a page yields (none), so a gap fails as a readable difference in the lists
// instead of a null access.
std::vector<std::string> Titles(FactoryTestScreenPage& page)
{
    std::vector<std::string> titles;
    for (int i = 0; i < page.GetSubPageCount(); ++i)
        titles.push_back(page.GetPage(i) != nullptr ? page.GetPage(i)->GetTitle() : std::string("(none)"));
    return titles;
}

std::vector<Bytes> Sent(const SystemPagesRig& rig)
{
    std::vector<Bytes> sent;
    for (const MidiMessage& message : rig.sent)
        sent.push_back(BytesOf(message));
    return sent;
}

// ----- The pages of each mode. -----

TEST(FactoryTestModesTest, EachPanelModeHasItsSequenceOfTestPages)
{
    const std::vector<std::string> factory = {"Factory Test", "All LEDs", "Switches/LEDs", "Knobs", "Rotary Encoder",
                                              "Calibration",  "OLED Screen", "Pedal",       "Keyboard", "Factory Test"};
    std::vector<std::string> validation = {"Validation", "MIDI Loopback", "All LEDs", "Switches/LEDs", "Knobs",
                                           "Rotary Encoder", "Joystick", "Wheels", "OLED Screen", "Pedal", "Keyboard",
                                           "Aftertouch", "Audio", "LED Lab"};
    {
        SystemPagesRig rig({1});
        EXPECT_EQ(Titles(*rig.FactoryTest()), factory);
        EXPECT_EQ(rig.Page(CommonPanel::kUtilityPage), nullptr) << "only page 8 in the test modes";
    }
    {
        SystemPagesRig rig({3});
        EXPECT_EQ(Titles(*rig.FactoryTest()), validation);
    }
    {
        SystemPagesRig rig({3, false});
        // Index 11 is Aftertouch; taking it out moves Audio from 12 to 11 and LED Lab from 13 to
        // 12.
        validation.erase(validation.begin() + 11);
        EXPECT_EQ(Titles(*rig.FactoryTest()), validation);
        EXPECT_EQ(rig.FactoryTest()->GetPage(11)->GetTitle(), "Audio") << "the audio test moves up to 11";
        EXPECT_EQ(rig.FactoryTest()->GetPage(12)->GetTitle(), "LED Lab");
    }
    {
        SystemPagesRig rig({2});
        EXPECT_EQ(Titles(*rig.FactoryTest()),
                  (std::vector<std::string>{"Internal", "Model And Version", "Audio", "Auto Power Off"}));
        // Items 1 to 3 stand for sub-pages 1 to 3; the internal test on sub-page 0 has no item
        // number.
        EXPECT_EQ(rig.FactoryTest()->GetInspectionItems(), (std::map<int, int>{{1, 1}, {2, 2}, {3, 3}}));
    }
    {
        SystemPagesRig rig({0});
        EXPECT_EQ(rig.FactoryTest(), nullptr);
        EXPECT_NE(rig.Page(CommonPanel::kUtilityPage), nullptr);
        EXPECT_NE(rig.Page(CommonPanel::kWritePage), nullptr);
        EXPECT_NE(rig.Page(CommonPanel::kRandomizePage), nullptr);
    }
}

TEST(FactoryTestModesTest, TheTitleBarCountsTheVisibleTestPages)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 2);
    // The index counts from 0 and the title bar from 1, so sub-page 2 of the ten shows as 3/10.
    EXPECT_EQ(rig.FactoryTest()->GetVisiblePosition(), 3);
    EXPECT_TRUE(rig.screen->Drew("3/10"));
    EXPECT_TRUE(rig.screen->Drew("Switches/LEDs"));
}

// ----- The entry and end pages. -----

TEST(FactoryTestEntryTest, TheEntryPageListsTheStartUpChecksAndOnlyAllPassedProceeds)
{
    SystemPagesRig rig({1});
    TovikPi::McuCheckResults results;
    // A passed controller shows only OK, without its 1.2.3, whereas a reported version replaces
    // the word.
    results["KeyScanner"] = {TovikPi::McuCheckResult::kOk, {1, 2, 3}};
    results["Panel 0"] = {TovikPi::McuCheckResult::kVersionReported, {1, 0, 7}};
    results["Panel 1"] = {TovikPi::McuCheckResult::kTimeout, {0, 0, 0}};
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(false, true, results); });
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    for (const char* line : {"App: 2.1.0", "RAM: FAILED", "EMMC: OK", "KBD: BA61 + AT", "KeyScanner: OK",
                             "Panel 0: 1.0.7", "Panel 1: TIMEOUT"})
        EXPECT_TRUE(rig.screen->Drew(line)) << line;
    EXPECT_FALSE(rig.screen->Drew("MCUs: OK"));
    EXPECT_FALSE(rig.screen->Drew("Press ENTER to proceed"));
    rig.Tap(kEnter);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 0) << "a failed check keeps the entry page";

    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(true, true, {{"Panel 0", {0, {0, 0, 0}}}}); });
    // Drops the lines of the first drawing, so the next checks can match only what Draw puts up
    // with the new results.
    rig.screen->texts.clear();
    rig.OnPanel([&] { rig.FactoryTest()->Draw(); });
    EXPECT_TRUE(rig.screen->Drew("MCUs: OK"));
    EXPECT_TRUE(rig.screen->Drew("Press ENTER to proceed"));
    EXPECT_EQ(rig.screen->contrasts.back(), 127);
    rig.Press(kShift);
    rig.Tap(kEnter);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 0) << "not with SHIFT held";
    rig.Release(kShift);
    rig.Tap(kEnter);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 1);
}

TEST(FactoryTestEntryTest, TheStartUpChecksResultsShowAsTheirLines)
{
    // The checks themselves, on memory and files that pass or fail, hand
    // their results to the page as the program does.
    const struct {
        // The four rows below cover the combinations of the two flags, which would also show the
        // two results being swapped.
        bool ramFails;
        bool storageFails;
        const char* ram;
        const char* storage;
    } cases[] = {
        {false, false, "RAM: OK", "EMMC: OK"},
        {true, false, "RAM: FAILED", "EMMC: OK"},
        {false, true, "RAM: OK", "EMMC: FAILED"},
        {true, true, "RAM: FAILED", "EMMC: FAILED"},
    };
    // The process id in the name keeps test runs at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("entry-checks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        SystemPagesRig rig({1});
        StandInMemory memory;
        StandInStorage storage;
        if (c.ramFails)
            memory.StickBit(1, 9, false);
        if (c.storageFails)
            storage.Fail(StandInStorage::kCreate, EROFS);
        const auto checks = TovikPi::StartupSelfTests::Run(1, 64 * 1024, memory, folder.string(), storage);
        // The controller map stays empty, so RAM and storage alone decide whether the proceed line
        // appears.
        rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(checks.ramPassed, checks.storagePassed, {}); });
        rig.Show(CommonPanel::kFactoryTestPage, 0);
        EXPECT_TRUE(rig.screen->Drew(c.ram)) << c.ram << " " << c.storage;
        EXPECT_TRUE(rig.screen->Drew(c.storage)) << c.ram << " " << c.storage;
        EXPECT_EQ(rig.screen->Drew("Press ENTER to proceed"), !c.ramFails && !c.storageFails)
            << c.ram << " " << c.storage;
    }
    // Reached after failed expectations too, since EXPECT does not leave the test.
    std::filesystem::remove_all(folder);
}

TEST(FactoryTestEntryTest, MoreThanTenLinesShowTheFirstTen)
{
    SystemPagesRig rig({1});
    TovikPi::McuCheckResults results;
    // App, RAM, EMMC and KBD take four lines, which leaves six for controllers: Panel 0 to Panel 5
    // fit and Panel 6 is cut.
    for (int i = 0; i < 8; ++i)
        results["Panel " + std::to_string(i)] = {TovikPi::McuCheckResult::kDeviceFailure, {0, 0, 0}};
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(true, true, results); });
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    EXPECT_TRUE(rig.screen->Drew("Panel 5: DEV FAIL")) << "the tenth line";
    EXPECT_FALSE(rig.screen->Drew("Panel 6: DEV FAIL"));
}

TEST(FactoryTestEntryTest, TheEndPagePowersOffWithEnterButNotWithShift)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 9);
    EXPECT_TRUE(rig.screen->Drew("Press ENTER to power off"));
    rig.Press(kShift);
    rig.Tap(kEnter);
    EXPECT_FALSE(rig.panel->IsPowerOffRequested());
    rig.Release(kShift);
    rig.Tap(kEnter);
    EXPECT_TRUE(rig.panel->IsPowerOffRequested());
}

// ----- System exclusive. -----

class InspectionTest : public ::testing::TestWithParam<int> {};

TEST_P(InspectionTest, StationCommandsSelectItemsAndTheRepliesAreByteForByte)
{
    const int id = GetParam();
    SystemPagesRig rig({2, true, 61, id});
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(true, true, {}); });
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    // Opening sub-page 0 starts the internal test, which sends reports of its own.
    rig.sent.clear();
    // Item 2 (audio) with 6: "Crosstalk (L)".
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x03, 0x11, 0x02, 0x06, 0xF7}));
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 2);
    EXPECT_TRUE(rig.screen->Drew("Crosstalk (L)"));
    EXPECT_TRUE(rig.screen->Drew("-6.0 dBFS, 997.0 Hz, L"));
    // 997 Hz and channel 1 are the settings behind the drawn line, so the generator is checked and
    // not just the text.
    const TestSignalGenerator::Settings playing = rig.preferences.Get()->GetTestSignalGenerator().GetSettings();
    EXPECT_TRUE(playing.enable);
    EXPECT_EQ(playing.frequencyHz, 997);
    EXPECT_EQ(playing.channelSelect, 1);
    // Two reports answer a selection: 0x6F carries the item, 2, and 0x6D the value, 6.
    EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Reply(id, 0x6F, {0x02}), Reply(id, 0x6D, {0x06})}));

    // Another marker byte: consumed, nothing happens.
    rig.sent.clear();
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x03, 0x12, 0x02, 0x05, 0xF7}));
    EXPECT_TRUE(rig.sent.empty());
    // Item 2 with 0: the page empties and the signal stops.
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x03, 0x11, 0x02, 0x00, 0xF7}));
    EXPECT_FALSE(rig.preferences.Get()->GetTestSignalGenerator().GetSettings().enable);

    // The query goes to the current page only.
    rig.sent.clear();
    // True means the message was taken, not that it was answered: the command is for the page even
    // where it has no reply.
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x07, 0x00, 0x01, 0x00, 0x00, 0xF7}));
    EXPECT_TRUE(rig.sent.empty()) << "the audio page answers no query";
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x03, 0x11, 0x01, 0x00, 0xF7}));
    // Selecting item 1 with 0 reports 0x6D with 1, so the second report is not always the value
    // received.
    EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Reply(id, 0x6F, {0x01}), Reply(id, 0x6D, {0x01})}));
    const struct {
        Bytes query;
        Bytes reply;
    } queries[] = {
        {{0x00, 0x01, 0x00, 0x00}, {0x00, 0x01, '2', 0x00}},
        {{0x00, 0x02, 0x00, 0x00}, {0x00, 0x02, '1', 0x00}},
        {{0x00, 0x03, 0x00, 0x00}, {0x00, 0x03, '0', 0x00}},
        {{0x00, 0x00, 0x00, 0x7F}, {0x00, 0x00, 't', 'e', 's', 's', 'a', 'l', 'o', 'o', 'm', 0x00}},
    };
    // A reply repeats the query's first two bytes, then gives the text and a closing 0: 00 01 00
    // 00 brings back 00 01 '2' 00.
    for (const auto& q : queries) {
        rig.sent.clear();
        Bytes command{0xF0, M, 0x22, 0x22, 0x07};
        command.insert(command.end(), q.query.begin(), q.query.end());
        command.push_back(0xF7);
        EXPECT_TRUE(rig.SysEx(command));
        EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Reply(id, 0x08, q.reply)}));
    }
    rig.sent.clear();
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x07, 0x00, 0x04, 0x00, 0x00, 0xF7}));
    EXPECT_TRUE(rig.sent.empty()) << "another query gets no reply";

    // Item 3 with 2: the report, then the power-off.
    rig.sent.clear();
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x03, 0x11, 0x03, 0x02, 0xF7}));
    EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Reply(id, 0x6F, {0x03}), Reply(id, 0x6D, {0x02})}));
    EXPECT_TRUE(rig.panel->IsPowerOffRequested());
}

// 219 fits in two 7-bit groups, while 0x1ABCD needs all three and more than 16 bits, so a
// shortened identifier would show in the replies.
INSTANTIATE_TEST_SUITE_P(ModelIdentifiers, InspectionTest, ::testing::Values(219, 0x1ABCD));

TEST(FactoryTestSysExTest, OnlyTheInspectionModeTakesStationCommandsAndOtherMessagesAreNotThePages)
{
    const Bytes selectAudio{0xF0, M, 0x22, 0x22, 0x03, 0x11, 0x02, 0x05, 0xF7};
    {
        SystemPagesRig rig({3});
        rig.Show(CommonPanel::kFactoryTestPage, 0);
        EXPECT_FALSE(rig.SysEx(selectAudio)) << "validation does not take the station's commands";
        EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 0);
    }
    {
        SystemPagesRig rig({1});
        EXPECT_FALSE(rig.SysEx(selectAudio)) << "the factory test takes no system exclusive";
    }
    SystemPagesRig rig({2});
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    // In turn: another second byte, one byte under the minimum of six, another third byte, and a
    // bare frame. False tells the caller that the page has not taken the message.
    for (const Bytes& other : {Bytes{0xF0, 0x7E, 0x22, 0x22, 0x03, 0xF7}, Bytes{0xF0, M, 0x22, 0x22, 0xF7},
                               Bytes{0xF0, M, 0x21, 0x22, 0x03, 0x11, 0x02, 0x05, 0xF7}, Bytes{0xF0, M, 0xF7}})
        EXPECT_FALSE(rig.SysEx(other)) << other.size();
    EXPECT_TRUE(rig.SysEx({0xF0, M, 0x22, 0x22, 0x55, 0xF7})) << "any other station command is consumed";
}

TEST(FactoryTestSysExTest, TheHandOffRefusesAMessageLongerThanASlotOrWhenEverySlotIsTaken)
{
    SystemPagesRig rig({2});
    const MidiMessage command(Bytes{0xF0, M, 0x22, 0x22, 0x55, 0xF7}.data(), 6);
    // Service does not run inside the loop, so nothing empties the slots and exactly kSlotCount
    // messages fit.
    for (std::size_t i = 0; i < SysExHandOff::kSlotCount; ++i)
        EXPECT_TRUE(rig.panel->HandleFactoryTestSysEx(command, rig.product.modelId));
    EXPECT_FALSE(rig.panel->HandleFactoryTestSysEx(command, rig.product.modelId)) << "every slot taken";
    EXPECT_EQ(rig.panel->GetSysExHandOff().GetRefusedCount(), 1u);
    // The panel's turn takes the waiting messages out, which frees the slots.
    rig.Service();
    EXPECT_TRUE(rig.panel->HandleFactoryTestSysEx(command, rig.product.modelId)) << "drained";
    // One byte over a slot, with the right header, so length is the only ground for refusal. It
    // has its own count, apart from the one for full slots.
    Bytes longer(SysExHandOff::kSlotBytes + 1, 0x01);
    longer[0] = 0xF0, longer[1] = M, longer[2] = 0x22, longer[3] = 0x22, longer.back() = 0xF7;
    EXPECT_FALSE(rig.panel->HandleFactoryTestSysEx(MidiMessage(longer.data(), static_cast<std::uint32_t>(longer.size())),
                                                   rig.product.modelId));
    EXPECT_EQ(rig.panel->GetSysExHandOff().GetTooLongCount(), 1u);
}

// ----- The MIDI loopback. -----

class LoopbackTest : public ::testing::TestWithParam<int> {};

TEST_P(LoopbackTest, PassVerifyErrorAndTimeout)
{
    const int id = GetParam();
    SystemPagesRig rig({3, true, 61, id});
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(true, true, {}); });
    rig.Show(CommonPanel::kFactoryTestPage, 1);
    EXPECT_TRUE(rig.screen->Drew("Connect MIDI loopback"));
    rig.Tap(kEnter);
    ASSERT_EQ(rig.sent.size(), 1u);
    const Bytes loopback = BytesOf(rig.sent.front());
    EXPECT_EQ(loopback, BytesOf(MidiMessage::CreateLoopbackMessage(id)));
    EXPECT_EQ(loopback.size(), 136u);

    // The echo of the instrument's own message passes, whatever the size of
    // its identifier.
    EXPECT_TRUE(rig.SysEx(loopback));
    EXPECT_TRUE(rig.screen->Drew("Result: OK"));
    EXPECT_TRUE(rig.screen->Drew("Press ENTER to proceed"));

    // Retry with SHIFT: a changed payload byte is a verify error.
    rig.Press(kShift);
    rig.Tap(kEnter);
    rig.Release(kShift);
    Bytes changed = loopback;
    // Offset 50 lies behind the seven header bytes, so the message is still recognised as the echo
    // and fails on its contents. Flipping the lowest bit keeps the byte below 0x80.
    changed[50] ^= 0x01;
    EXPECT_TRUE(rig.SysEx(changed));
    EXPECT_TRUE(rig.screen->Drew("Result: Verify error"));
    EXPECT_TRUE(rig.screen->Drew("Press ENTER to retry"));
    // A message one byte short with the right header too.
    rig.Tap(kEnter);
    // Cuts the last payload byte and the end byte, then puts the end byte back: 136 becomes 135.
    Bytes shorter(loopback.begin(), loopback.end() - 2);
    shorter.push_back(0xF7);
    // The same result was drawn by the case before, so its text must go or the check would pass on
    // it.
    rig.screen->texts.clear();
    EXPECT_TRUE(rig.SysEx(shorter));
    EXPECT_TRUE(rig.screen->Drew("Result: Verify error"));

    // No echo: a time-out 200 ms after the message went.
    rig.Tap(kEnter);
    rig.screen->texts.clear();
    // The limit is met from both sides: nothing at 199 ms, the error at 200.
    rig.Advance(199);
    EXPECT_FALSE(rig.screen->Drew("Result: Timeout error"));
    rig.Advance(1);
    EXPECT_TRUE(rig.screen->Drew("Result: Timeout error"));
    // An echo now is ignored.
    EXPECT_TRUE(rig.SysEx(loopback));
    // The late echo is still taken from the stream, as the true return shows, but the finished run
    // stays finished.
    EXPECT_EQ(rig.FactoryTest()->GetLoopback().GetState(), FactoryTestScreenPage::MidiLoopbackProcessor::kFinished);
}

INSTANTIATE_TEST_SUITE_P(ModelIdentifiers, LoopbackTest, ::testing::Values(219, 0x12345));

TEST(InternalTestTest, AtStartTheStationHearsTheStepsTheLoopbackAndItsResult)
{
    SystemPagesRig rig({2});
    const int id = rig.product.modelId;
    rig.OnPanel([&] { rig.FactoryTest()->SetStartupResults(true, true, {{"Panel 0", {0, {0, 0, 0}}}}); });
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    // 0x6E announces a step and 0x6C gives its result, with 0 in the second byte for a pass: step
    // 1 starts and passes on the controller results, then step 2 starts. Its loopback message goes
    // out one second later.
    EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Reply(id, 0x6E, {0x01}), Reply(id, 0x6C, {0x01, 0x00}),
                                             Reply(id, 0x6E, {0x02})}));
    rig.Advance(999);
    EXPECT_EQ(rig.sent.size(), 3u);
    rig.Advance(1);
    ASSERT_EQ(rig.sent.size(), 4u);
    EXPECT_EQ(rig.sent.back().GetSize(), 136u);
    rig.sent.clear();
    EXPECT_TRUE(rig.SysEx(BytesOf(MidiMessage::CreateLoopbackMessage(id))));
    EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Reply(id, 0x6C, {0x01, 0x00})}));
    EXPECT_TRUE(rig.screen->Drew("MIDI Loopback: OK"));
    rig.Tap(kEnter);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 1) << "on to the model and version";
}

TEST(InternalTestTest, WithoutTheCableTheLoneEndByteThenTheFailure)
{
    SystemPagesRig rig({2});
    const int id = rig.product.modelId;
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    // Runs up to the loopback message; clearing then leaves just what the 200 ms without an echo
    // add.
    rig.Advance(1000);
    rig.sent.clear();
    rig.Advance(200);
    // A lone end byte goes out before the report, and a second byte of 1 marks the failure.
    EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Bytes{0xF7}, Reply(id, 0x6C, {0x01, 0x01})}));
    EXPECT_TRUE(rig.screen->Drew("MIDI Loopback: Timeout error"));
    rig.Tap(kEnter);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 0) << "no way on after a failure";
}

TEST(InternalTestTest, AControllerFailureStopsTheTestBeforeTheLoopback)
{
    SystemPagesRig rig({2});
    const int id = rig.product.modelId;
    rig.OnPanel([&] {
        rig.FactoryTest()->SetStartupResults(true, true, {{"KeyScanner", {TovikPi::McuCheckResult::kTimeout, {0, 0, 0}}}});
    });
    rig.Show(CommonPanel::kFactoryTestPage, 0);
    // No second 0x6E follows, because a failed step 1 ends the test.
    EXPECT_EQ(Sent(rig), (std::vector<Bytes>{Reply(id, 0x6E, {0x01}), Reply(id, 0x6C, {0x01, 0x01})}));
    EXPECT_TRUE(rig.screen->Drew("KeyScanner: TIMEOUT"));
    rig.Advance(2000);
    EXPECT_EQ(rig.sent.size(), 2u) << "no loopback";
}

TEST(FactoryTestSysExClassifyTest, RecognitionComparesTheWholeIdentifierAndCommand)
{
    using FactoryTestSysEx::Classify;
    using FactoryTestSysEx::Kind;
    const Bytes echo = BytesOf(MidiMessage::CreateLoopbackMessage(0x1ABCD));
    EXPECT_EQ(Classify(echo.data(), echo.size(), 3, 0x1ABCD), Kind::kEcho);
    // Both identifiers share the low 16 bits, 0xABCD, so a comparison cut to 16 bits would accept
    // this one.
    EXPECT_EQ(Classify(echo.data(), echo.size(), 3, 0x0ABCD), Kind::kNotOurs) << "not the 16-bit cut";
    Bytes otherCommand = echo;
    // Byte 6 is the command, after the start byte, two fixed bytes and three of identifier.
    otherCommand[6] = 0x07;
    EXPECT_EQ(Classify(otherCommand.data(), otherCommand.size(), 3, 0x1ABCD), Kind::kNotOurs);
    const Bytes command{0xF0, M, 0x22, 0x22, 0x03, 0x11, 0x02, 0x05, 0xF7};
    EXPECT_EQ(Classify(command.data(), command.size(), 2, 219), Kind::kCommand);
    EXPECT_EQ(Classify(command.data(), command.size(), 3, 219), Kind::kNotOurs);
    EXPECT_EQ(Classify(command.data(), 5, 2, 219), Kind::kNotOurs) << "shorter than six bytes";
    // A null pointer with size 0 must be turned away by the length before a byte is read.
    EXPECT_EQ(Classify(nullptr, 0, 2, 219), Kind::kNotOurs);
}

} // namespace FactoryTestScreenPageTests
} // namespace Quorvane::Testing
