#include "SubRate/Mixer/OutputBusSelector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/MixerPerformanceStandIn.h"

namespace Quorvane {
namespace OutputBusSelectorTests {

using Testing::MixerPerformanceStandIn;
using Testing::MixerPortsStandIn;
using Identifier = ZarnProtocolMessage::MixerSignalIdentifier;

// Track types for AddTracks, InsertTracks and SetType. Tracks of type kAux get an entry in a
// selector's list, those of type kInstrument get none.
constexpr int kInstrument = 1;
constexpr int kAux = 2;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

Identifier MakeIdentifier(Identifier::SignalType type, int index = 0, const char* name = "")
{
    Identifier identifier;
    identifier.set_type(type);
    identifier.set_index(index);
    identifier.set_name(name);
    return identifier;
}

// Packs an expected routing code: the kind in the low 8 bits, the index from bit 8, the flag from
// bit 16. Code(3, 2) is 3 | 512 = 515. Kind and index have to stay below 256, or they would run
// into the next field. The tests use kind 4 for an output, 3 for a bus and 2 for an aux track;
// "None" routes to plain 0.
std::uint32_t Code(int kind, int index, int flag = 0)
{
    return static_cast<std::uint32_t>(kind | index << 8 | flag << 16);
}

// The maximum is itself a valid value, hence the "<=": a selector with maximum 1 yields two texts.
std::vector<std::string> Entries(const MixerSignalSelector& selector)
{
    std::vector<std::string> entries;
    for (int v = 0; v <= selector.GetMaximumInt(); ++v)
        entries.push_back(selector.ConvertValueToText(Int(v)));
    return entries;
}

// Tests that move entries compare this text besides the value, as the same number can stand for
// another signal after a list change.
std::string SelectedText(const MixerSignalSelector& selector)
{
    return selector.ConvertValueToText(Int(selector.GetSelectedValue()));
}

// The members' order matters: the context exists before it is installed, and the ports exist
// before the constructor body hands out their address. The destructor body runs before the members
// go, so the context drops its pointer while the ports are still alive.
class OutputBusSelectorTest : public testing::Test {
protected:
    OutputBusSelectorTest() : install(&context) { MixerSignalPorts::Install(context, &ports); }
    ~OutputBusSelectorTest() override { MixerSignalPorts::Install(context, nullptr); }

    static void Select(MixerSignalSelector& selector, int value) { selector.SetValue(Int(value), Object::DIRECT); }

    Context context;
    Context::ScopedInstall install;
    MixerPortsStandIn ports;
};

TEST_F(OutputBusSelectorTest, AFreshSelectorOffersNoneAndTheOutputs)
{
    OutputBusSelector selector("Bus", nullptr, 1, nullptr);
    EXPECT_EQ(selector.GetSelectedValue(), 0);
    EXPECT_EQ(Entries(selector), (std::vector<std::string>{"None", "Main Out"}));
    EXPECT_EQ(selector.GetType(), ParameterDescriptor::STRING_LIST);
    // Both base classes have a GetName, so the calls are qualified: the descriptor gives a fixed
    // name for this kind of parameter, the parameter gives the name passed to the constructor.
    EXPECT_STREQ(selector.ParameterDescriptor::GetName(), "Output Bus Selector");
    EXPECT_STREQ(selector.IntParameter::GetName(), "Bus");
    EXPECT_EQ(selector.GetSelectedRouting(), 0u);
    Identifier none;
    selector.GetSelectedSignal(none);
    EXPECT_EQ(none.type(), Identifier::SIGNAL_TYPE_OFF);

    // The stored name is "Main", not the list text "Main Out". A recall compares with the stored
    // form, so the two must not be mixed up.
    selector.SelectFirstOutput();
    EXPECT_EQ(selector.GetSelectedValue(), 1);
    Identifier stored;
    selector.GetSelectedSignal(stored);
    EXPECT_EQ(stored.type(), Identifier::SIGNAL_TYPE_OUTPUT);
    EXPECT_EQ(stored.name(), "Main");
    EXPECT_EQ(selector.GetSelectedRouting(), Code(4, 0));
}

// An output is found by its whole name or the alias "Master" in any case. The list text "Main Out"
// and the partial name "Mai" match nothing and select "None".
TEST_F(OutputBusSelectorTest, RecallsAnOutputByNameOrAliasIgnoringCase)
{
    const struct {
        const char* name;
        int value;
    } cases[] = {{"Main", 1}, {"main", 1}, {"MAIN", 1}, {"MASTER", 1}, {"Master", 1},
                 {"", 1},     {"Main Out", 0}, {"Mai", 0}, {"Aux", 0}};
    for (const auto& c : cases) {
        OutputBusSelector selector("Bus", nullptr, 1, nullptr);
        // Starts on the opposite value, so that a recall that does nothing fails in each case.
        Select(selector, c.value == 0 ? 1 : 0);
        // No output has index 7; a match despite it shows that outputs are found by name and not
        // by index.
        selector.RecallSelectedSignal(MakeIdentifier(Identifier::SIGNAL_TYPE_OUTPUT, 7, c.name));
        EXPECT_EQ(selector.GetSelectedValue(), c.value) << '"' << c.name << '"';
    }
}

// Without a performance a bus identifier cannot be matched, so the selector stays on "None" and
// keeps the identifier as pending. Attaching a performance settles it: position 1 becomes value 2
// + 1 = 3 if there are two buses, and "None" if there is only one.
TEST_F(OutputBusSelectorTest, ARecalledBusWaitsForAPerformance)
{
    const struct {
        std::vector<const char*> buses;
        int value;
        const char* text;
    } cases[] = {{{"A", "B"}, 3, "B"}, {{"A"}, 0, "None"}};
    for (const auto& c : cases) {
        MixerPerformanceStandIn performance;
        for (const char* name : c.buses)
            performance.AddBuses({name});
        OutputBusSelector selector("Bus", nullptr, 1, nullptr);
        selector.RecallSelectedSignal(MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, 1));
        EXPECT_EQ(selector.GetSelectedValue(), 0);
        ASSERT_NE(selector.GetPendingIdentifier(), nullptr);
        EXPECT_EQ(selector.GetPendingIdentifier()->index(), 1);

        selector.SetContext(&performance);
        EXPECT_EQ(selector.GetSelectedValue(), c.value);
        EXPECT_EQ(SelectedText(selector), c.text);
        // The pending identifier is dropped on failure too, so a bus added later is not picked up
        // by an old recall.
        EXPECT_EQ(selector.GetPendingIdentifier(), nullptr);
    }
}

// A newer choice wins over an older recall. Were the identifier still pending after
// SelectFirstOutput, attaching the performance would move the selection to B.
TEST_F(OutputBusSelectorTest, AnOwnValueChangeDropsThePendingIdentifier)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A", "B"});
    OutputBusSelector selector("Bus", nullptr, 1, nullptr);
    selector.RecallSelectedSignal(MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, 1));
    selector.SelectFirstOutput();
    EXPECT_EQ(selector.GetPendingIdentifier(), nullptr);
    selector.SetContext(&performance);
    EXPECT_EQ(SelectedText(selector), "Main Out");
}

TEST_F(OutputBusSelectorTest, TheSelectionFollowsItsBusThroughListChanges)
{
    // Each case starts from "Main Out" and the buses A and B with B selected.
    const struct {
        const char* what;
        std::function<void(BusList&)> change;
        // The expected value is 2 plus B's position after the change: 2 + 0 once A is gone, 2 + 2
        // after an insertion at 0, and still 2 + 1 when the new bus lands behind B. Removing B
        // itself leaves no bus to follow, so the value falls to 0.
        int value;
        const char* text;
    } cases[] = {
        {"remove A", [](BusList& b) { b.DeleteChildObject(0, 1, Object::DIRECT); }, 2, "B"},
        {"remove B", [](BusList& b) { b.DeleteChildObject(1, 1, Object::DIRECT); }, 0, "None"},
        {"add at 0", [](BusList& b) { b.CreateChildObject(0, 1, Object::DIRECT); }, 4, "B"},
        {"add at 2", [](BusList& b) { b.CreateChildObject(2, 1, Object::DIRECT); }, 3, "B"},
        {"swap", [](BusList& b) { b.RearrangeChildObject({1, 0}, Object::DIRECT); }, 2, "B"},
    };
    for (const auto& c : cases) {
        MixerPerformanceStandIn performance;
        performance.AddBuses({"A", "B"});
        OutputBusSelector selector("Bus", &performance, 1, nullptr);
        Select(selector, 3);
        ASSERT_EQ(SelectedText(selector), "B");
        // Taken before the change: moving a bus within the list must not alter where its signal
        // goes. The case that ends on "None" is left out of the comparison below, since its bus no
        // longer exists.
        const std::uint32_t code = selector.GetSelectedRouting();
        c.change(performance.buses);
        EXPECT_EQ(selector.GetSelectedValue(), c.value) << c.what;
        EXPECT_EQ(SelectedText(selector), c.text) << c.what;
        if (c.value != 0) {
            EXPECT_EQ(selector.GetSelectedRouting(), code) << c.what;
        }
    }
}

// A bus has a number that stays with it and a position that shifts with the list. Routing uses the
// number, the stored identifier uses the position, and the two start out equal, so buses must be
// removed or moved before a mix-up can show.
TEST_F(OutputBusSelectorTest, ABusRoutesByItsNumberAndStoresItsPosition)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"X", "Y", "Z"});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    Select(selector, 4);  // Z, number 2 at position 2
    EXPECT_EQ(selector.GetSelectedRouting(), Code(3, 2));

    // Without Y, Z moves from position 2 to position 1 but keeps number 2. The route stays Code(3,
    // 2) while the stored index drops to 1.
    performance.buses.DeleteChildObject(1, 1, Object::DIRECT);
    EXPECT_EQ(SelectedText(selector), "Z");
    EXPECT_EQ(selector.GetSelectedRouting(), Code(3, 2));
    Identifier stored;
    selector.GetSelectedSignal(stored);
    EXPECT_EQ(stored.type(), Identifier::SIGNAL_TYPE_BUS);
    EXPECT_EQ(stored.index(), 1);  // the list position, not the number

    // The new bus sits at position 2 but takes number 1, which Y left free. Numbers therefore say
    // nothing about the order of the list.
    performance.buses.CreateChildObject(2, 1, Object::DIRECT);
    EXPECT_EQ(performance.BusAt(2).GetBusNumber(), 1);
    // Z changes its position once more, now with a bus in the list whose number equals Z's former
    // position. Selection and route still have to hold on to Z.
    performance.buses.RearrangeChildObject({2, 0, 1}, Object::DIRECT);
    EXPECT_EQ(SelectedText(selector), "Z");
    EXPECT_EQ(selector.GetSelectedRouting(), Code(3, 2));
}

// An entry without a name of its own shows the object name in brackets. The number in "(Track 2)"
// is the position among all tracks, not among the aux tracks: the two instrument tracks before it
// count although they are not offered.
TEST_F(OutputBusSelectorTest, UnnamedBusesAndTracksShowTheirObjectNames)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({""});
    performance.AddTracks({kInstrument, kInstrument, kAux});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    EXPECT_EQ(Entries(selector), (std::vector<std::string>{"None", "Main Out", "(Bus 0)", "(Track 2)"}));

    // Renaming needs no new attachment; the same selector gives the new texts, without brackets,
    // on the next read.
    performance.BusAt(0).GetNameParameter().SetValue(ParameterValue("Drums"), Object::DIRECT);
    performance.Track(2).SetTrackName("Verb");
    EXPECT_EQ(Entries(selector), (std::vector<std::string>{"None", "Main Out", "Drums", "Verb"}));
}

// A display shows texts that come from other objects, so a rename of a bus or an aux track has to
// arrive as a change of the selector's descriptor, although the selected value stays as it is.
TEST_F(OutputBusSelectorTest, ANameChangeTellsTheDisplays)
{
    struct Listener : ParameterDescriptorListener {
        void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override { changed = descriptor; }
        ParameterDescriptor* changed = nullptr;
    } listener;
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A"});
    performance.AddTracks({kAux});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    selector.ParameterDescriptor::AddListener(&listener);
    performance.BusAt(0).GetNameParameter().SetValue(ParameterValue("B"), Object::DIRECT);
    EXPECT_EQ(listener.changed, static_cast<ParameterDescriptor*>(&selector));
    // Cleared so that the check after the track's rename cannot pass on the notice from the bus.
    listener.changed = nullptr;
    performance.Track(0).SetTrackName("T");
    EXPECT_EQ(listener.changed, static_cast<ParameterDescriptor*>(&selector));
    selector.ParameterDescriptor::RemoveListener(&listener);
}

// The last constructor argument names the track the selector belongs to. That track is left out of
// the list even though it is an aux track, so its output cannot be sent back into itself.
TEST_F(OutputBusSelectorTest, TheOwnTrackIsNeverOffered)
{
    MixerPerformanceStandIn performance;
    performance.AddTracks({kAux, kAux});
    OutputBusSelector selector("Bus", &performance, 1, performance.Track(0).GetConcreteTrack());
    EXPECT_EQ(Entries(selector), (std::vector<std::string>{"None", "Main Out", "(Track 1)"}));

    // Track 0 is the selector's own and track 3 does not exist, so both recall as "None". Track 1
    // is the first aux track offered and gets value 2, one less than if track 0 were listed.
    const struct {
        int trackIndex;
        int value;
    } cases[] = {{0, 0}, {1, 2}, {3, 0}};
    for (const auto& c : cases) {
        Select(selector, 1);
        selector.RecallSelectedSignal(MakeIdentifier(Identifier::SIGNAL_TYPE_AUX_TRACK, c.trackIndex));
        EXPECT_EQ(selector.GetSelectedValue(), c.value) << c.trackIndex;
    }
}

TEST_F(OutputBusSelectorTest, TheSelectionFollowsItsAuxTrackThroughTrackChanges)
{
    // Each case starts from the tracks Instrument and Aux with the aux track
    // (track 1) selected: "None", "Main Out", "(Track 1)".
    using Performance = MixerPerformanceStandIn;
    const struct {
        const char* what;
        std::function<void(Performance&)> change;
        // The value counts aux tracks only, the stored index counts all tracks. With an aux and an
        // instrument track inserted in front, the selected track becomes track 3 but only the
        // second aux track, so the value is 2 + 1 = 3. With the instrument track removed the index
        // drops from 1 to 0 and the value stays 2.
        int value;
        int trackIndex;  // stored; -1: "None"
    } cases[] = {
        {"track 0 becomes aux", [](Performance& p) { p.Track(0).SetType(kAux); }, 3, 1},
        {"selected becomes instrument", [](Performance& p) { p.Track(1).SetType(kInstrument); }, 0, -1},
        {"two added before, one aux", [](Performance& p) { p.InsertTracks(0, {kAux, kInstrument}); }, 3, 3},
        {"instrument added after", [](Performance& p) { p.InsertTracks(2, {kInstrument}); }, 2, 1},
        {"aux added after", [](Performance& p) { p.InsertTracks(2, {kAux}); }, 2, 1},
        {"instrument removed", [](Performance& p) { p.tracks.DeleteChildObject(0, 1, Object::DIRECT); }, 2, 0},
        {"selected removed", [](Performance& p) { p.tracks.DeleteChildObject(1, 1, Object::DIRECT); }, 0, -1},
        {"rearranged", [](Performance& p) { p.tracks.RearrangeChildObject({1, 0}, Object::DIRECT); }, 2, 0},
    };
    for (const auto& c : cases) {
        Performance performance;
        performance.AddTracks({kInstrument, kAux});
        OutputBusSelector selector("Bus", &performance, 1, nullptr);
        Select(selector, 2);
        ASSERT_EQ(SelectedText(selector), "(Track 1)");
        c.change(performance);
        EXPECT_EQ(selector.GetSelectedValue(), c.value) << c.what;
        Identifier stored;
        selector.GetSelectedSignal(stored);
        if (c.trackIndex < 0) {
            EXPECT_EQ(stored.type(), Identifier::SIGNAL_TYPE_OFF) << c.what;
            EXPECT_EQ(selector.GetTargetUserList(), nullptr) << c.what;
        } else {
            EXPECT_EQ(stored.type(), Identifier::SIGNAL_TYPE_AUX_TRACK) << c.what;
            EXPECT_EQ(stored.index(), c.trackIndex) << c.what;
            // Compares addresses: the selector must point at the list of the very track it
            // followed, looked up here at its new position.
            EXPECT_EQ(selector.GetTargetUserList(), &performance.Track(c.trackIndex).users) << c.what;
        }
    }
}

// While the track has no channel slot the route is 0, the same as for "None". The route is worked
// out when it is asked for, so setting the slot to 5 is enough to get Code(2, 5), with no new
// selection.
TEST_F(OutputBusSelectorTest, AnAuxTrackRoutesToItsChannelOnlyWhileItSounds)
{
    MixerPerformanceStandIn performance;
    performance.AddTracks({kAux});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    Select(selector, 2);
    EXPECT_EQ(selector.GetSelectedRouting(), 0u);
    performance.Track(0).channelSlot = 5;
    EXPECT_EQ(selector.GetSelectedRouting(), Code(2, 5));
}

// An output exists independently of the performance, whereas a bus or track belongs to the old
// one. The second performance has enough entries for values 2 and 3 to be valid there too, so the
// fall to "None" comes from the switch and not from clipping.
TEST_F(OutputBusSelectorTest, AnotherPerformanceKeepsOnlyAnOutputSelection)
{
    const struct {
        const char* what;
        int value;
        bool toNone;  // else to the second performance
        int after;
    } cases[] = {
        {"output", 1, false, 1}, {"bus", 2, false, 0}, {"aux track", 3, false, 0},
        {"output", 1, true, 1},  {"bus", 2, true, 0},  {"aux track", 3, true, 0},
    };
    for (const auto& c : cases) {
        MixerPerformanceStandIn first;
        first.AddBuses({"A"});
        first.AddTracks({kAux});
        MixerPerformanceStandIn second;
        second.AddBuses({"C", "D"});
        second.AddTracks({kAux, kAux});
        OutputBusSelector selector("Bus", &first, 1, nullptr);
        Select(selector, c.value);
        selector.SetContext(c.toNone ? nullptr : &second);
        EXPECT_EQ(selector.GetSelectedValue(), c.after) << c.what << (c.toNone ? " to none" : " to second");
        // The second performance offers "None", "Main Out", two buses and two aux tracks, so its
        // maximum is 5. With no performance only the first two entries remain.
        EXPECT_EQ(selector.GetMaximumInt(), c.toNone ? 1 : 5) << c.what;
    }
}

// Attaching the performance that is already attached does not count as a switch, which would have
// dropped the bus.
TEST_F(OutputBusSelectorTest, TheSamePerformanceAgainKeepsTheSelection)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A"});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    Select(selector, 2);
    selector.SetContext(&performance);
    EXPECT_EQ(SelectedText(selector), "A");
}

TEST_F(OutputBusSelectorTest, TheSelectedBusOrTrackListsTheSelector)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A", "B"});
    performance.AddTracks({kAux});
    // Held by pointer so that the test can destroy the selector while the performance lives on.
    auto selector = std::make_unique<OutputBusSelector>("Bus", &performance, 1, nullptr);
    const MixerSignalUserList just{selector.get()};
    // Each selection has to leave the old target's list as well as enter the new one. The values
    // 3, 2 and 4 stand for B, A and the aux track.
    Select(*selector, 3);
    EXPECT_EQ(performance.BusAt(1).GetUserList(), just);
    Select(*selector, 2);
    EXPECT_TRUE(performance.BusAt(1).GetUserList().empty());
    EXPECT_EQ(performance.BusAt(0).GetUserList(), just);
    Select(*selector, 4);
    EXPECT_TRUE(performance.BusAt(0).GetUserList().empty());
    EXPECT_EQ(performance.Track(0).users, just);

    // The destructor takes the selector off the list; otherwise the track would keep a pointer to
    // a destroyed object.
    selector.reset();
    EXPECT_TRUE(performance.Track(0).users.empty());
}

TEST_F(OutputBusSelectorTest, ADeletedTargetLeavesTheSelectorWithoutAList)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A", "B"});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    Select(selector, 2);
    ASSERT_EQ(selector.GetTargetUserList(), &performance.BusAt(0).GetUserList());
    performance.buses.DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_EQ(selector.GetSelectedValue(), 0);
    EXPECT_EQ(selector.GetTargetUserList(), nullptr);
    // Value 2 now means B, which moved up to position 0. Choosing it shows that the selector can
    // register again after losing its target.
    Select(selector, 2);
    EXPECT_EQ(performance.BusAt(0).GetUserList(), MixerSignalUserList{&selector});
}

// A selector built with mode 1 sets the performance's dirty flag when it attaches, changes and
// detaches; one with mode 3 leaves it alone. Consume also clears the flag, so each check covers
// just the step before it.
TEST_F(OutputBusSelectorTest, TrackLevelSelectorsMarkTheRoutingDirty)
{
    const struct {
        int mode;
        bool marks;
    } cases[] = {{1, true}, {3, false}};
    for (const auto& c : cases) {
        MixerPerformanceStandIn performance;
        DirtyFlag& flag = performance.GetRoutingDirtyFlag();
        OutputBusSelector selector("Bus", &performance, c.mode, nullptr);
        EXPECT_EQ(flag.Consume(), c.marks) << "attach, mode " << c.mode;
        Select(selector, 1);
        EXPECT_EQ(flag.Consume(), c.marks) << "value, mode " << c.mode;
        selector.SetContext(nullptr);
        EXPECT_EQ(flag.Consume(), c.marks) << "detach, mode " << c.mode;
        // Once detached, the selector no longer reaches the flag of its former performance,
        // whatever its mode.
        Select(selector, 0);
        EXPECT_FALSE(flag.Consume()) << "detached, mode " << c.mode;
    }
}

TEST_F(OutputBusSelectorTest, TextsAndValuesConvertBothWays)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A", "B"});
    performance.AddTracks({kAux});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    EXPECT_EQ(Entries(selector), (std::vector<std::string>{"None", "Main Out", "A", "B", "(Track 0)"}));
    EXPECT_EQ(selector.GetMaximumInt(), 4);
    const struct {
        const char* text;
        int value;
    } texts[] = {{"None", 0}, {"Main Out", 1}, {"B", 3}, {"(Track 0)", 4}, {"b", 0}, {"Nothing", 0}};
    // Text is matched exactly, unlike the name in a recalled identifier: "b" does not find bus B.
    // Unknown text gives 0.
    for (const auto& t : texts)
        EXPECT_EQ(selector.ConvertTextToValue(t.text).GetAsInt(), t.value) << t.text;
    // A float is not taken as a list value, even a whole one; read as 2 it would have given "A".
    EXPECT_EQ(selector.ConvertValueToText(ParameterValue(2.0f)), "None");

    // The first number picks the section (0 none, 1 outputs, 2 buses, 3 aux tracks), the second
    // the place within it. Value 3 is the second bus, hence {2, 1, 0}. Values outside the list,
    // here -1 and 5, give the position of "None".
    const struct {
        int value;
        SignalPosition position;
    } positions[] = {{-1, {0, 0, 0}}, {0, {0, 0, 0}}, {1, {1, 0, 0}}, {3, {2, 1, 0}}, {4, {3, 0, 0}}, {5, {0, 0, 0}}};
    for (const auto& p : positions) {
        EXPECT_EQ(selector.DecomposeValue(p.value), p.position) << p.value;
        // The way back is checked for valid values only: -1 and 5 share the position of "None",
        // which cannot turn into them again.
        if (p.value >= 0 && p.value <= 4) {
            EXPECT_EQ(selector.ComposeValue(p.position), p.value) << p.value;
        }
    }
    Select(selector, 9);  // clipped into the list
    EXPECT_EQ(selector.GetSelectedValue(), 4);
}

// With a performance attached, an identifier is settled at once, so a failed match selects "None"
// and leaves nothing pending. The cases are a bus past the end, a negative index, a track that is
// not an aux track, an input with an output's name, and no signal at all.
TEST_F(OutputBusSelectorTest, AnUnmatchedIdentifierSelectsNone)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A"});
    performance.AddTracks({kInstrument});
    const Identifier cases[] = {
        MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, 1),       MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, -1),
        MakeIdentifier(Identifier::SIGNAL_TYPE_AUX_TRACK, 0), MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, 0, "Main"),
        MakeIdentifier(Identifier::SIGNAL_TYPE_OFF),
    };
    for (const Identifier& identifier : cases) {
        OutputBusSelector selector("Bus", &performance, 1, nullptr);
        // Starts on bus A, so that "None" has to come from the recall.
        Select(selector, 2);
        selector.RecallSelectedSignal(identifier);
        EXPECT_EQ(selector.GetSelectedValue(), 0) << identifier.ShortDebugString();
        EXPECT_EQ(selector.GetPendingIdentifier(), nullptr);
    }
}

TEST_F(OutputBusSelectorTest, RouteCodesAreReadWithoutAllocating)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A"});
    performance.AddTracks({kAux});
    // Without a channel slot the aux track would route to 0 and look like "None".
    performance.Track(0).channelSlot = 3;
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    const std::uint32_t codes[] = {0, Code(4, 0), Code(3, 0), Code(2, 3)};
    for (int v = 0; v < 4; ++v) {
        Select(selector, v);
        std::uint32_t code = 0;
        std::uint64_t allocations = 0;
        {
            // The scope encloses the read alone. Selecting a value and the test macros may
            // allocate, so they stay outside.
            Testing::AllocationCountingScope counting;
            code = selector.GetSelectedRouting();
            allocations = counting.GetCount();
        }
        EXPECT_EQ(code, codes[v]) << v;
        EXPECT_EQ(allocations, 0u) << v;
    }
}

} // namespace OutputBusSelectorTests
} // namespace Quorvane
