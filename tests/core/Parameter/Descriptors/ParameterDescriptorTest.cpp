/*
 * Pins down how parameter descriptors receive ids, tell their listeners about changes, clip and
 * convert values, and write themselves into a protocol message. Descriptors built here enter one
 * process-wide map that hands out rising ids, so those tests compare against the next id read just
 * before construction instead of fixed numbers. Listeners are registered by raw pointer, and a
 * descriptor notifies whoever is still registered when it is destroyed. A test with listeners on
 * the stack therefore has to unregister them before they go out of scope, unless destruction is
 * what it checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/DummyParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterDescriptorMap.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {
namespace ParameterDescriptorTests {

ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

class RangeDescriptor : public BasicParameterDescriptor {
public:
    // The final false turns modulation off, so no intensity descriptor is created and an instance
    // uses up exactly one id. The id arithmetic in the map tests depends on that.
    RangeDescriptor(int minimum, int maximum, ParameterType type = NUMERIC_INT, const char* name = "Range")
        : BasicParameterDescriptor(name, minimum, maximum, nullptr, type, nullptr, false)
    {
    }
};

TEST(ParameterDescriptorMapTest, IdsStartAtTwoAndAreNeverReused)
{
    ParameterDescriptorMap map;
    // These addresses point at nothing. The test relies on the map only storing and returning the
    // pointers, so a map that dereferenced them in Register or Unregister would crash here.
    auto* first = reinterpret_cast<ServerParameterDescriptor*>(0x10);
    auto* second = reinterpret_cast<ServerParameterDescriptor*>(0x20);
    EXPECT_EQ(map.Register(first), 2u);
    EXPECT_EQ(map.Register(second), 3u);
    EXPECT_EQ(map.Find(2), first);
    EXPECT_EQ(map.Find(3), second);
    // Numbering starts at 2, so 0 and 1 find nothing. Id 0 is what the unregistered dummy
    // descriptor reports.
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(1), nullptr);
    map.Unregister(2);
    // Removing an id that was never given out has no effect.
    map.Unregister(77);
    EXPECT_EQ(map.Find(2), nullptr);
    // The same pointer gets a new id, not its old 2, so an id kept from before the removal cannot
    // lead to a later registration. Ids 3 and 4 remain, which makes the count 2.
    EXPECT_EQ(map.Register(first), 4u);
    EXPECT_EQ(map.GetCount(), 2u);
}

TEST(ParameterDescriptorMapTest, ServerDescriptorsRegisterInConstructionOrder)
{
    ParameterDescriptorMap& map = ParameterDescriptorMap::GetInstance();
    EXPECT_EQ(ParameterDescriptorMap::GetExisting(), &map);
    // The map is shared by the whole process, and descriptors built earlier may already have taken
    // ids. Only the distance from this number can be tested.
    const std::uint64_t next = map.PeekNextId();
    ASSERT_GE(next, ParameterDescriptorMap::kFirstId);

    auto a = std::make_unique<RangeDescriptor>(0, 1);
    auto b = std::make_unique<RangeDescriptor>(0, 1);
    EXPECT_EQ(a->GetID(), next);
    EXPECT_EQ(b->GetID(), next + 1);
    EXPECT_EQ(map.Find(a->GetID()), a.get());

    const std::uint64_t idOfA = a->GetID();
    // Destruction takes the descriptor out of the map, yet the next one built gets next + 2 and
    // not the id just freed.
    a.reset();
    EXPECT_EQ(map.Find(idOfA), nullptr);
    RangeDescriptor c(0, 1);
    EXPECT_EQ(c.GetID(), next + 2);
}

TEST(ParameterDescriptorMapTest, ModulatableDescriptorsNumberTheirIntensityNext)
{
    const std::uint64_t next = ParameterDescriptorMap::GetInstance().PeekNextId();
    // One constructor call uses two ids, first for the target and then for its intensity
    // descriptor. Reading the next id must come directly before it, with no other descriptor built
    // in between.
    const ScaledValueParameterDescriptor<10> target("Cutoff", nullptr, true, -12.0f, 12.0f);
    ASSERT_NE(target.GetModulationIntensityDescriptor(), nullptr);
    EXPECT_EQ(target.GetID(), next);
    EXPECT_EQ(target.GetModulationIntensityDescriptor()->GetID(), next + 1);
}

TEST(DummyParameterDescriptorTest, IsTheUnregisteredDescriptorOfObjectsWithoutValue)
{
    DummyParameterDescriptor& dummy = DummyParameterDescriptor::GetInstance();
    EXPECT_EQ(dummy.GetID(), 0u);
    EXPECT_STREQ(dummy.GetName(), "Dummy");
    EXPECT_EQ(ParameterDescriptorMap::GetInstance().Find(0), nullptr);
    EXPECT_EQ(ValueDescriptor::GetDummy(), static_cast<ValueDescriptor*>(&dummy));
    EXPECT_EQ(dummy.GetType(), ParameterDescriptor::NUMERIC_INT);
    // Both conversions ignore their input: the text "12" becomes 0, and the value 12 becomes an
    // empty text.
    EXPECT_EQ(dummy.ConvertTextToValue("12"), Int(0));
    EXPECT_EQ(dummy.ConvertValueToText(Int(12)), "");
    EXPECT_FALSE(dummy.CanModulate());
    // The dummy claims a numeric type but leaves a text alone when clipping, while a real int
    // descriptor would turn it into 0.
    ParameterValue text("kept");
    dummy.ClipValue(text);
    EXPECT_EQ(text, ParameterValue("kept"));
}

// Counts the calls and remembers the last descriptor. Both are recorded before the hook runs, so a
// hook that changes the listener list or notifies again finds the current call already counted.
class RecordingListener : public ParameterDescriptorListener {
public:
    void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override
    {
        ++changed;
        last = descriptor;
        if (onChanged)
            onChanged();
    }
    // Also called while a descriptor is being destroyed, so the pointer is kept for comparing
    // addresses and must not be used to reach the object later.
    void ParameterDescriptorDeleted(ParameterDescriptor* descriptor) override
    {
        ++deleted;
        last = descriptor;
    }
    int changed = 0;
    int deleted = 0;
    ParameterDescriptor* last = nullptr;
    std::function<void()> onChanged;
};

TEST(ParameterDescriptorListenerTest, SelfRemovalAndAdditionDuringANotification)
{
    RangeDescriptor descriptor(0, 10);
    RecordingListener removesItself, stays, addedLater;
    // Changes the list while it is being walked. The removal must not make the walk skip the next
    // listener, and the listener added here must wait for the next round.
    removesItself.onChanged = [&] {
        descriptor.RemoveListener(&removesItself);
        descriptor.AddListener(&addedLater);
    };
    descriptor.AddListener(&removesItself);
    descriptor.AddListener(&stays);
    descriptor.AddListener(&stays);  // present once

    descriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    EXPECT_EQ(removesItself.changed, 1);
    EXPECT_EQ(stays.changed, 1);
    EXPECT_EQ(addedLater.changed, 0);
    EXPECT_EQ(stays.last, &descriptor);

    // In the second round the removed listener stays at 1, the steady one reaches 2 in spite of
    // having been added twice, and the late one gets its first call.
    descriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    EXPECT_EQ(removesItself.changed, 1);
    EXPECT_EQ(stays.changed, 2);
    EXPECT_EQ(addedLater.changed, 1);
    // The listeners are declared after the descriptor and so are destroyed before it. Left
    // registered, they would be called after their end by the descriptor's deletion notice.
    descriptor.RemoveListener(&stays);
    descriptor.RemoveListener(&addedLater);
}

TEST(ParameterDescriptorListenerTest, NestedNotificationAndRemovalOfAnother)
{
    RangeDescriptor descriptor(0, 10);
    RecordingListener outer, victim;
    int depth = 0;
    // The depth check lets only the first call start a nested round; without it the recursion
    // would not end. The outer call and the nested one bring the count to 2. The victim is removed
    // before its turn in either round, so it stays at 0.
    outer.onChanged = [&] {
        if (depth++ == 0) {
            descriptor.RemoveListener(&victim);
            descriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
        }
    };
    descriptor.AddListener(&outer);
    descriptor.AddListener(&victim);
    descriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    EXPECT_EQ(outer.changed, 2);
    EXPECT_EQ(victim.changed, 0);
    descriptor.RemoveListener(&outer);
}

TEST(ParameterDescriptorListenerTest, ListenersStillRegisteredHearOfTheDestruction)
{
    RecordingListener listener;
    // The inner block ends the descriptor's life while the listener is alive and registered, so
    // the address is saved beforehand for the comparison.
    ParameterDescriptor* address = nullptr;
    {
        RangeDescriptor descriptor(0, 1);
        address = &descriptor;
        descriptor.AddListener(&listener);
    }
    EXPECT_EQ(listener.deleted, 1);
    EXPECT_EQ(listener.last, address);
}

TEST(ParameterDescriptorListenerTest, PublishedDescriptorsAlsoReachTheContextsPublisher)
{
    Context context;
    // The context has to be installed as the current one, because the descriptor is given no
    // context and must find the publisher through it.
    Context::ScopedInstall install(&context);
    RecordingListener publisher, own;
    context.GetNotificationState().SetParameterDescriptorPublisher(&publisher);

    RangeDescriptor descriptor(0, 1);
    descriptor.AddListener(&own);
    descriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    EXPECT_EQ(own.changed, 1);
    EXPECT_EQ(publisher.changed, 0);

    // Publishing adds the context's publisher as a receiver and takes nothing from the
    // descriptor's own listeners. Two more rounds bring them from 1 to 3 and the publisher from 0
    // to 2.
    descriptor.SetPublished();
    descriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    descriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    EXPECT_EQ(own.changed, 3);
    EXPECT_EQ(publisher.changed, 2);
    EXPECT_EQ(publisher.last, &descriptor);

    // The dummy is never published.
    DummyParameterDescriptor::GetInstance().NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    EXPECT_EQ(publisher.changed, 2);
    descriptor.RemoveListener(&own);
    // The publisher is destroyed before the context, so the context must let go of the pointer
    // first.
    context.GetNotificationState().SetParameterDescriptorPublisher(nullptr);
}

TEST(IntParameterDescriptorTest, ClipValue)
{
    const RangeDescriptor descriptor(-5, 20);
    // Only a 32-bit int is clipped to the nearest limit. Other kinds become 0, even a 64-bit 15 or
    // the text "15", whose numbers would fit the range.
    const struct {
        ParameterValue value;
        int clipped;
    } cases[] = {
        {Int(7), 7},   {Int(-9), -5}, {Int(99), 20}, {ParameterValue("15"), 0}, {ParameterValue(2.9f), 0},
        {ParameterValue(std::int64_t{15}), 0}, {ParameterValue(), 0},
        {ParameterValue(std::string(80, 'x')), 0},  // a heap text
    };
    for (const auto& c : cases) {
        // Clipping works in place, so a copy is clipped and the original stays available for the
        // failure message.
        ParameterValue value = c.value;
        descriptor.ClipValue(value);
        EXPECT_EQ(value, Int(c.clipped)) << c.value.ToString();
    }

    // With the limits the wrong way round the maximum wins: even -10, below both, ends at 1. No
    // value counts as valid, not even the results of clipping.
    const RangeDescriptor inverted(5, 1);
    for (int v : {-10, 0, 3, 5, 99}) {
        ParameterValue value = Int(v);
        inverted.ClipValue(value);
        EXPECT_EQ(value, Int(1)) << v;
        EXPECT_FALSE(inverted.IsValidValue(Int(v)));
    }
    // The vector starts with an entry to show that the call replaces the contents instead of
    // appending. It returns true although the list ends up empty.
    std::vector<ParameterValue> valid{Int(4)};
    EXPECT_TRUE(inverted.GetValidValues(valid));
    EXPECT_TRUE(valid.empty());
}

TEST(IntParameterDescriptorTest, ValidValues)
{
    const RangeDescriptor descriptor(-2, 2);
    std::vector<ParameterValue> values;
    EXPECT_TRUE(descriptor.GetValidValues(values));
    EXPECT_EQ(values, (std::vector<ParameterValue>{Int(-2), Int(-1), Int(0), Int(1), Int(2)}));
    EXPECT_TRUE(descriptor.IsValidValue(Int(2)));
    EXPECT_FALSE(descriptor.IsValidValue(Int(3)));
}

TEST(IntParameterDescriptorTest, ConversionsClip)
{
    // Values are held as tenths, so the range is -120 to 120. Text and storage input is scaled
    // first and clipped afterwards: "99" becomes 990 and then 120, and a stored -30.0 becomes -300
    // and then -120.
    const ScaledValueParameterDescriptor<10> descriptor("Gain", nullptr, false, -12.0f, 12.0f);
    EXPECT_EQ(descriptor.ConvertTextToValue("3.5"), Int(35));
    EXPECT_EQ(descriptor.ConvertTextToValue("99"), Int(120));
    EXPECT_EQ(descriptor.ConvertTextToValue("nonsense"), Int(0));
    // On the way out the value is clipped before it is converted, so 500 shows and stores as 120
    // tenths.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(500)), "+12.0");
    EXPECT_EQ(descriptor.ConvertValueToStorage(Int(500)), ParameterValue(120 * 0.1f));
    EXPECT_EQ(descriptor.ConvertValueFromStorage(ParameterValue(-30.0f)), Int(-120));
    // Storage for this descriptor is a float. A stored int is the wrong kind and reads as 0, not
    // as 30.
    EXPECT_EQ(descriptor.ConvertValueFromStorage(Int(3)), Int(0));
}

TEST(ParameterDescriptorTest, WriteToMessage)
{
    RangeDescriptor uuidSelector(0, 9, ParameterDescriptor::DATABASE_UUID_SELECTOR, "Selector");
    ZarnProtocolMessage::ParameterDescriptor message;
    uuidSelector.WriteToMessage(message);
    // Internal and message types are numbered differently in places, so the result is compared
    // with the message's own enumerator and not with the internal number.
    EXPECT_EQ(message.type(), ZarnProtocolMessage::ParameterDescriptor_Type_DATABASE_UUID_SELECTOR);
    EXPECT_EQ(message.name(), "Selector");
    EXPECT_EQ(message.min_value().int_value(), 0);
    EXPECT_EQ(message.max_value().int_value(), 9);
    EXPECT_FALSE(message.can_modulate());
    EXPECT_TRUE(message.allow_undo());
    // Without a taper the field stays unset, which a reader of the message can tell apart from an
    // empty taper.
    EXPECT_FALSE(message.has_control_taper());
    EXPECT_EQ(message.value_group_name_size(), 0);

    RangeDescriptor alias(0, 1, ParameterDescriptor::OBJECT_ALIAS, "");
    ZarnProtocolMessage::ParameterDescriptor aliasMessage;
    alias.WriteToMessage(aliasMessage);
    EXPECT_EQ(aliasMessage.type(), ZarnProtocolMessage::ParameterDescriptor_Type_OBJECT_ALIAS);
    EXPECT_TRUE(aliasMessage.name().empty());
}

// A percentage from 0 to 100 held in tenths, so its breakpoints sit at the raw values 0 and 1000,
// the two ends of the range. The taper is a member and lives exactly as long as the descriptor
// that hands out its address.
class TaperedPercent : public ScaledValueParameterDescriptor<10> {
public:
    TaperedPercent() : ScaledValueParameterDescriptor<10>("Level", nullptr, true, 0.0f, 100.0f)
    {
        mTaper.AddBreakpoint(Int(0), 0.0f, 0.0f);
        mTaper.AddBreakpoint(Int(1000), 1.0f, 0.0f);
    }
    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }
    std::string GetUnitText() const override { return "%"; }

private:
    // Mutable because the const getter has to return a pointer to a non-const taper.
    mutable PiecewiseLinearParameterControlTaper mTaper;
};

TEST(ParameterDescriptorTest, WriteToMessageWithTaperAndUnit)
{
    const TaperedPercent descriptor;
    ZarnProtocolMessage::ParameterDescriptor message;
    descriptor.WriteToMessage(message);
    EXPECT_TRUE(message.can_modulate());
    EXPECT_EQ(message.unit_text(), "%");
    ASSERT_TRUE(message.has_control_taper());
    EXPECT_EQ(message.control_taper().piecewise_linear().break_point_size(), 2);
    // The message carries the raw limit of 1000 tenths, not the displayed 100.
    EXPECT_EQ(message.max_value().int_value(), 1000);
}

} // namespace ParameterDescriptorTests
} // namespace Quorvane
