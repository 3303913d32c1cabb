/*
 * Tests how a listener's bindings are parked when it turns to another object and taken back when
 * it returns. The fixture has two layers with like-named parameters on one tree, and one listener
 * that serves either. Each test serves A or a layer of its own, switches to B, changes something
 * meanwhile, and switches back. It then checks binding identity, LEDs and the effect of inputs, so
 * that both a stale binding and a needlessly new one would show.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UI/Panel/ParkedBindings.h"
#include "UI/Panel/PanelObjectRoundRobinToggleBinding.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelObjectToggleBinding.h"
#include "UI/Panel/PanelServerObjectListener.h"
#include "UI/Panel/PanelTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;

// These keep clear of the fixture's shift and enter inputs (8 and 9) and shift LED (4), and of
// LEDs 10 to 13, which the round-robin button uses.
constexpr int kToggleInput = 3;
constexpr int kToggleLed = 5;
constexpr int kSliderInput = 2;
constexpr int kRoundRobinInput = 6;

// A section in small: a toggle with an LED, a knob and a round-robin button
// on the object it serves.
class LayerListener final : public PanelServerObjectListener {
public:
    using PanelServerObjectListener::PanelServerObjectListener;

    void Refresh() override
    {
        // The old bindings go first, also when there is no object, so serving null leaves the
        // listener with none. The order of the three calls below is the order that Bindings
        // reports.
        ClearBindings();
        ServerObject* layer = GetServerObject();
        if (layer == nullptr)
            return;
        AddToggleBinding(kToggleInput, kToggleLed, 0, layer, "Enable");
        AddSliderBinding(kSliderInput, 0, layer, "Level", false, -1, -1);
        AddRoundRobinToggleBinding(kRoundRobinInput, 0, &values, layer, "Mode");
    }

    std::vector<PanelObjectBindingBase*> Bindings() const
    {
        // Raw pointers serve as identities here: equal lists mean the very same bindings, not just
        // similar ones.
        std::vector<PanelObjectBindingBase*> bindings;
        for (const auto& binding : GetBindings())
            bindings.push_back(binding.get());
        return bindings;
    }

    // Each entry pairs a value with its LED, so mode 2 lights LED 12.
    const std::vector<RoundRobinToggleEntry> values = {{0, 10}, {1, 11}, {2, 12}, {3, 13}};
};

class ParkedBindingsTest : public PanelFixture {
protected:
    struct Layer {
        // The object is declared before its parameters because they register with it while being
        // constructed. Level starts at 400 of 1000, which is knob position 0.4.
        explicit Layer(const char* name, RangeDescriptor& onOff, RangeDescriptor& four, RangeDescriptor& linear)
            : object(name)
            , enable(object, "Enable", &onOff, 0)
            , level(object, "Level", &linear, 400)
            , mode(object, "Mode", &four, 0)
        {
        }
        UndoablePerformance object;
        TestParameter enable;
        TestParameter level;
        TestParameter mode;
    };

    void SetUp() override
    {
        BuildPanel();
        root.AddChildObject(&a.object);
        root.AddChildObject(&b.object);
        listener = std::make_unique<LayerListener>(panel.get());
    }
    void TearDown() override
    {
        // The listener was made with a pointer to the panel, so it goes before the base deletes
        // the panel.
        listener.reset();
        PanelFixture::TearDown();
    }
    void Serve(Layer& layer) { listener->SetServerObject(&layer.object, false); }
    PanelObjectSliderBinding* Slider() const
    {
        // Null when the input has no binding or one of another type.
        return dynamic_cast<PanelObjectSliderBinding*>(listener->FindBinding(kSliderInput, false));
    }
    PanelObjectRoundRobinToggleBinding* RoundRobin() const
    {
        return dynamic_cast<PanelObjectRoundRobinToggleBinding*>(listener->FindBinding(kRoundRobinInput, false));
    }

    // Declared before the layers, whose parameters take the addresses of these descriptors during
    // construction.
    RangeDescriptor onOff{"Parked On Off", 0, 1};
    RangeDescriptor four{"Parked Four", 0, 3};
    RangeDescriptor linear{"Parked Linear", 0, 1000};
    Layer a{"A", onOff, four, linear};
    Layer b{"B", onOff, four, linear};
    std::unique_ptr<LayerListener> listener;
};

TEST_F(ParkedBindingsTest, AnObjectServedAgainGetsItsBindingsBackAsIfNew)
{
    Serve(a);
    const std::vector<PanelObjectBindingBase*> first = listener->Bindings();
    ASSERT_EQ(first.size(), 3u);
    // A's knob caught up and its round-robin stepped.
    Move(kSliderInput, 0.4f);
    // The first move meets the level of 400 and the second goes beyond it. The check that the
    // phase is not idle makes the later check for idle mean something.
    Move(kSliderInput, 0.5f);
    ASSERT_NE(Slider()->GetCatchUp().phase, PanelObjectSliderBinding::kIdle);
    Tap(kRoundRobinInput);
    ASSERT_EQ(a.mode.Get(), 1);

    Serve(b);
    EXPECT_EQ(listener->GetParkedBindings().GetCount(), 3u);
    for (PanelObjectBindingBase* parked : first) {
        EXPECT_TRUE(parked->IsParked());
        EXPECT_EQ(parked->GetInput(), nullptr);
    }
    // Edited while parked: A's values move on.
    a.enable.Set(1);
    // The binding had stepped to 1, so finding position 3 later proves that it was read from the
    // value and not remembered.
    a.mode.Set(3);

    Serve(a);
    EXPECT_EQ(listener->Bindings(), first) << "the same bindings, in the same order";
    EXPECT_EQ(listener->GetParkedBindings().GetCount(), 3u) << "B's parked meanwhile";
    for (PanelObjectBindingBase* binding : first) {
        EXPECT_FALSE(binding->IsParked());
        EXPECT_TRUE(binding->GetInput()->HasListener(binding)) << "on its input again";
        EXPECT_EQ(binding->GetInputIndex(), binding->GetInput()->GetIndex());
    }
    EXPECT_TRUE(Led(kToggleLed).IsLit()) << "the LED shows the value now";
    EXPECT_TRUE(Led(13).IsLit());
    EXPECT_FALSE(Led(10).IsLit());
    EXPECT_EQ(Slider()->GetCatchUp().phase, PanelObjectSliderBinding::kIdle) << "no catch-up under way";
    EXPECT_EQ(Slider()->GetLastSent(), -1);
    EXPECT_EQ(RoundRobin()->GetPosition(), 3) << "the position taken from the value";
    // 3 is the last of the four entries, so the next step wraps round to 0.
    Tap(kRoundRobinInput);
    EXPECT_EQ(a.mode.Get(), 0) << "and stepped on from there";
}

TEST_F(ParkedBindingsTest, AParkedBindingShowsNothingAndTakesNoInput)
{
    Serve(a);
    Serve(b);
    ASSERT_FALSE(Led(kToggleLed).IsLit());
    // Counting commands also catches one that would send the same dark colour again, which IsLit
    // could not show.
    const std::size_t commands = Led(kToggleLed).commands.size();
    a.enable.Set(1);
    a.mode.Set(2);
    EXPECT_EQ(Led(kToggleLed).commands.size(), commands) << "A's change reaches no LED";
    EXPECT_FALSE(Led(12).IsLit());
    // A's value is 1 and B's is 0 before the tap. Both being 1 afterwards shows that B's was
    // toggled and A's was not, as A's would have gone to 0.
    Tap(kToggleInput);
    Move(kSliderInput, 0.0f);
    Move(kSliderInput, 0.0f);
    EXPECT_EQ(a.enable.Get(), 1) << "the input reaches B's only";
    EXPECT_EQ(b.enable.Get(), 1);
    EXPECT_EQ(a.level.Get(), 400);
    EXPECT_EQ(Input(kToggleInput)->GetListeners().size(), 1u);
}

TEST_F(ParkedBindingsTest, AfterAChangeOfTheTreesStructureNoneIsTakenBack)
{
    Serve(a);
    const std::vector<PanelObjectBindingBase*> first = listener->Bindings();
    Serve(b);
    ASSERT_EQ(listener->GetParkedBindings().GetCount(), 3u);
    // A child added anywhere: what was parked before is not taken back.
    ServerObject extra("Extra");
    root.AddChildObject(&extra);
    Serve(a);
    // Had A's parked bindings been kept beside B's, the count would be 6.
    EXPECT_EQ(listener->GetParkedBindings().GetCount(), 3u) << "only B's, parked since";
    for (const auto& binding : listener->GetBindings())
        EXPECT_FALSE(binding->IsParked());
    EXPECT_EQ(listener->FindBinding(kToggleInput, false)->GetServerObject(), &a.enable);
    // The extra object lives on the stack, so it has to leave the root before the test ends.
    root.RemoveChildObjects(root.GetChildIndex(&extra), 1, false);
}

TEST_F(ParkedBindingsTest, ABindingWhoseObjectWentIsNeverTakenBack)
{
    UndoablePerformance c("C");
    root.AddChildObject(&c);
    // Made with new because the tree deletes it below, whereas c itself is a local.
    auto* enable = new TestParameter(c, "Enable", &onOff, 0);
    listener->SetServerObject(&c, false);
    Serve(b);
    // C's "Enable" deleted while its binding is parked, and another made.
    ASSERT_TRUE(c.DeleteChildObject(c.GetChildIndex(enable), 1, Object::DIRECT));
    // The new parameter may land at the address of the deleted one, so an address alone cannot
    // tell them apart. It starts at 1 so that a lit LED shows its value.
    auto* again = new TestParameter(c, "Enable", &onOff, 1);
    listener->SetServerObject(&c, false);
    PanelObjectBindingBase* toggle = listener->FindBinding(kToggleInput, false);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->GetServerObject(), again);
    EXPECT_TRUE(Led(kToggleLed).IsLit());
    Tap(kToggleInput);
    EXPECT_EQ(again->Get(), 0);
    // The listener outlives c, which ends with this test, so it lets go of it before c is taken
    // out of the root.
    listener->SetServerObject(nullptr, false);
    root.RemoveChildObjects(root.GetChildIndex(&c), 1, false);
}

} // namespace
} // namespace Quorvane
