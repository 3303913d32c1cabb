#include "SubRate/Mixer/InputSignalSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Mixer/EffectInputSignalSelector.h"
#include "SubRate/Mixer/InsertEffectContainerInfo.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "TestSupport/MixerPerformanceStandIn.h"

namespace Quorvane {
namespace InputSignalSelectorTests {

using Testing::MixerPerformanceStandIn;
using Testing::MixerPortsStandIn;
using Identifier = ZarnProtocolMessage::MixerSignalIdentifier;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

Identifier MakeIdentifier(Identifier::SignalType type, const char* name, int index = 0)
{
    Identifier identifier;
    identifier.set_type(type);
    identifier.set_name(name);
    identifier.set_index(index);
    return identifier;
}

// GetMaximumInt is itself a valid value, hence the inclusive bound: a maximum of 4 gives five
// entries.
std::vector<std::string> Entries(const MixerSignalSelector& selector)
{
    std::vector<std::string> entries;
    for (int v = 0; v <= selector.GetMaximumInt(); ++v)
        entries.push_back(selector.ConvertValueToText(Int(v)));
    return entries;
}

// A mixer with two audio inputs (the product has none).
class InputSignalSelectorTest : public testing::Test {
protected:
    InputSignalSelectorTest() : install(&context)
    {
        ports.inputs = {{"Line", "Line In", {"LINE 1"}}, {"Mic", "Mic In", {}}};
        MixerSignalPorts::Install(context, &ports);
        performance.AddBuses({"A"});
    }
    // The context holds a pointer to `ports`, so it is cleared here, before the members are
    // destroyed.
    ~InputSignalSelectorTest() override { MixerSignalPorts::Install(context, nullptr); }

    // Declared first because `install` takes its address during construction; it is also destroyed
    // last.
    Context context;
    Context::ScopedInstall install;
    MixerPortsStandIn ports;
    MixerPerformanceStandIn performance;
};

TEST_F(InputSignalSelectorTest, OffersInputsBusesThenOutputs)
{
    InputSignalSelector selector("Envelope Source", &performance, 1, "Effect Input");
    // The qualified call reads the descriptor's name, which differs from the "Envelope Source"
    // given to the constructor.
    EXPECT_STREQ(selector.ParameterDescriptor::GetName(), "Input Signal Selector");
    EXPECT_EQ(Entries(selector), (std::vector<std::string>{"Effect Input", "Line In", "Mic In", "A", "Main Out"}));
    const struct {
        int value;
        // The low byte holds the group and the next byte the index within it: the second input is
        // group 1, index 1, so 1 + 256 = 257.
        std::uint32_t code;
        Identifier::SignalType type;
        const char* name;
    } cases[] = {
        {0, 0, Identifier::SIGNAL_TYPE_OFF, ""},
        {1, 1, Identifier::SIGNAL_TYPE_INPUT, "Line"},
        {2, 1 + 256, Identifier::SIGNAL_TYPE_INPUT, "Mic"},
        {3, 3, Identifier::SIGNAL_TYPE_BUS, ""},
        {4, 4, Identifier::SIGNAL_TYPE_OUTPUT, "Main"},
    };
    for (const auto& c : cases) {
        selector.SetValue(Int(c.value), Object::DIRECT);
        EXPECT_EQ(selector.GetSelectedRouting(), c.code) << c.value;
        Identifier stored;
        // A bus is stored without a name, unlike inputs and outputs, so a renamed bus does not
        // disturb the stored selection.
        selector.GetSelectedSignal(stored);
        EXPECT_EQ(stored.type(), c.type) << c.value;
        EXPECT_EQ(stored.name(), c.name) << c.value;
    }
}

TEST_F(InputSignalSelectorTest, MatchesInputsByNameIgnoringCaseOrByAlias)
{
    // The type decides which group is searched. "Mic In" is a display text and finds nothing, a
    // bus goes by its index although its name is "Line", and "master" finds the main output.
    const struct {
        Identifier identifier;
        int value;
    } cases[] = {
        {MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, "mic"), 2},
        {MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, "LINE"), 1},
        {MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, "line 1"), 1},
        {MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, "Mic In"), 0},
        {MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, "Line", 0), 3},
        {MakeIdentifier(Identifier::SIGNAL_TYPE_OUTPUT, "Line"), 0},
        {MakeIdentifier(Identifier::SIGNAL_TYPE_OUTPUT, "master"), 4},
    };
    for (const auto& c : cases) {
        InputSignalSelector selector("Envelope Source", &performance, 1, "Effect Input");
        // Starts from a value other than the expected one, so the result has to come from the
        // recall: 2 when 0 is expected, otherwise 0.
        selector.SetValue(Int(c.value == 0 ? 2 : 0), Object::DIRECT);
        selector.RecallSelectedSignal(c.identifier);
        EXPECT_EQ(selector.GetSelectedValue(), c.value) << c.identifier.ShortDebugString();
    }
}

TEST_F(InputSignalSelectorTest, TheInputGroupMatchesOnlyInputIdentifiers)
{
    // Built directly with group code 1, without a selector around it; that code comes back as the
    // first member of the position.
    const InputSignalSelector::InputSourceGroup group(1, &ports);
    SignalPosition position;
    EXPECT_FALSE(group.MatchIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, "Mic"), position));
    ASSERT_TRUE(group.MatchIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, "MIC"), position));
    EXPECT_EQ(position, (SignalPosition{1, 1, 0}));

    // Without ports the group is empty and matches nothing, even for a name that was found above.
    const InputSignalSelector::InputSourceGroup none(1, nullptr);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_FALSE(none.MatchIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, "Mic"), position));
}

TEST_F(InputSignalSelectorTest, TheBusFlagDependsOnTheMode)
{
    const struct {
        int mode;
        int flag;
    } cases[] = {{1, 0}, {2, -1}, {3, 0}, {0, -1}};
    for (const auto& c : cases) {
        InputSignalSelector selector("Envelope Source", &performance, c.mode, "Effect Input");
        EXPECT_EQ(selector.GetBusRouteFlag(), c.flag) << c.mode;
        selector.SetValue(Int(3), Object::DIRECT);
        // The flag goes through uint8_t so that -1 fills bits 16 to 23 and no higher ones: mode 2
        // gives 3 | 0xFF << 16 = 0xFF0003, while mode 1 gives plain 3.
        const std::uint32_t code = 3 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(c.flag)) << 16;
        EXPECT_EQ(selector.GetSelectedRouting(), code) << c.mode;
    }
}

TEST_F(InputSignalSelectorTest, TrackChangesDoNotTouchIt)
{
    InputSignalSelector selector("Envelope Source", &performance, 1, "Effect Input");
    selector.SetValue(Int(3), Object::DIRECT);
    performance.AddTracks({2, 2});
    performance.Track(0).SetType(1);
    EXPECT_EQ(selector.GetSelectedValue(), 3);
    // Value 3 is a bus, so there is no aux track index to report.
    EXPECT_EQ(selector.GetAuxTrackIndex(selector.DecomposeValue(3)), -1);
}

TEST_F(InputSignalSelectorTest, AnEffectSelectorFollowsItsContainer)
{
    // Declared before the selectors so that it outlives them, as they enter and leave its list.
    // The first one sits in a unique_ptr to be destroyed midway.
    InsertEffectContainerInfo container(InsertEffectContainerInfo::kOutputRackKind, false);
    auto first = std::make_unique<EffectInputSignalSelector>("Envelope Source", &performance, &container,
                                                             "Effect Input");
    EffectInputSignalSelector second("Envelope Source", nullptr, &container, "Effect Input");
    EffectInputSignalSelector third("Envelope Source", nullptr, &container, "Effect Input");
    EXPECT_EQ(first->GetMode(), InsertEffectContainerInfo::kOutputRackKind);
    // The constructor has already registered it; adding it again must leave neither a duplicate
    // nor a changed order.
    container.AddSelector(&second);
    EXPECT_EQ(container.GetSelectors(), (std::vector<MixerSignalSelector*>{first.get(), &second, &third}));

    first->SetValue(Int(3), Object::DIRECT);
    // Losing the performance resets the selection to off. Setting it again also reaches the two
    // selectors that were constructed with null.
    container.SetSelectorsContext(nullptr);
    EXPECT_EQ(first->GetSelectedValue(), 0);
    container.SetSelectorsContext(&performance);
    for (MixerSignalSelector* selector : container.GetSelectors())
        EXPECT_EQ(selector->GetPerformance(), &performance);

    first.reset();
    EXPECT_EQ(container.GetSelectors(), (std::vector<MixerSignalSelector*>{&second, &third}));
}

} // namespace InputSignalSelectorTests
} // namespace Quorvane
