/*
 * Exercises the parameter kinds through Initialize, SetValue, SetParameterDescriptor and the
 * child-object calls. A descriptor supplies the range and the permission to carry modulations,
 * while each kind decides which value types it accepts. Modulations are the children of a
 * parameter, and a replaceable factory function can supply them. The fixture installs a Context
 * before a test body runs and provides one descriptor that refuses modulations and one that allows
 * them. Listener and factory counters show which notifications and hooks were reached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/DummyParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "Parameter/IdParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterModulation.h"
#include "Parameter/ReadOnlyIntParameter.h"
#include "Parameter/StringParameter.h"
#include "Parameter/UuidParameter.h"
#include "SubRate/Modulation/Modulation.pb.h"

namespace Quorvane {
namespace ParameterTests {

// The 32-bit argument type selects the kind of value that is built. It matters because a 64-bit 3
// is a different kind, which an IntParameter replaces with 0.
ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

class ParameterTest : public testing::Test {
protected:
    Context mContext;
    // Declared after mContext so that it is constructed second and destroyed first; the
    // installation thus ends while the context still exists.
    Context::ScopedInstall mInstall{&mContext};
    // The last argument is what separates the two descriptors in these tests: false here refuses
    // modulation children, true on the next one admits them.
    BasicParameterDescriptor mFixed{"Fixed", 0, 127, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    BasicParameterDescriptor mModulatable{"Modulatable", -100, 100, nullptr, ParameterDescriptor::NUMERIC_INT,
                                          nullptr, true};
};

// Counts the two notifications separately, so a test can tell a changed value from a replaced
// descriptor.
class RecordingListener : public ObjectListener {
public:
    void ObjectValueChanged(Object*) override { ++valueChanged; }
    void ObjectValueDescriptorReassigned(Object*) override { ++reassigned; }
    int valueChanged = 0;
    int reassigned = 0;
};

TEST_F(ParameterTest, NullDescriptorMeansTheDummy)
{
    IntParameter parameter;
    // The 5 passed here does not make HasValue true: that answer depends on the descriptor, and a
    // null one is replaced by the shared dummy instance.
    parameter.Initialize("Level", nullptr, Int(5), 1);
    EXPECT_EQ(parameter.GetParameterDescriptor(), &DummyParameterDescriptor::GetInstance());
    EXPECT_FALSE(parameter.HasValue());
    EXPECT_STREQ(parameter.GetName(), "Level");
    EXPECT_TRUE(parameter.IsEnabled());
}

TEST_F(ParameterTest, InitializeKeepsTheInitialValueUnclipped)
{
    IntParameter parameter;
    RecordingListener listener;
    parameter.AddListener(&listener);
    // Initialize stores 500 although the range ends at 127, and it does not notify. Passing the
    // same 500 to SetValue then clips it to 127, which counts as one change.
    parameter.Initialize("Level", &mFixed, Int(500), 0);
    EXPECT_TRUE(parameter.HasValue());
    EXPECT_EQ(parameter.GetValue(), Int(500));
    EXPECT_FALSE(parameter.IsEnabled());
    EXPECT_EQ(listener.valueChanged, 0);
    parameter.SetValue(Int(500), Object::DIRECT);
    EXPECT_EQ(parameter.GetValue(), Int(127));
    EXPECT_EQ(listener.valueChanged, 1);
    // The listener is declared after the parameter and so is destroyed first; it has to be
    // unregistered before that happens.
    parameter.RemoveListener(&listener);
}

TEST_F(ParameterTest, KindsApplyTheirZeroForValuesOfAnotherKind)
{
    IntParameter integer;
    BoolParameter boolean;
    ReadOnlyIntParameter readOnly;
    ReadOnlyBoolParameter readOnlyBool;
    StringParameter text;
    ObjectIdParameter objectId;
    UuidParameter uuid;
    const Uuid someUuid = Uuid::Parse("5a61726e-0001-0000-0000-000000000001");

    // Rows refer to the parameters by reference, and several rows reuse one parameter, so each
    // Initialize must fully replace the value left by the row before. There is no conversion
    // between kinds: text "12" gives an integer 0, and a UUID written as text gives the empty
    // Uuid. Booleans reduce a 32-bit integer to 0 or 1, so 5 and -3 both become 1, but a float 1.0
    // becomes 0.
    const struct {
        ParameterBase& parameter;
        ParameterValue given;
        ParameterValue expected;
    } cases[] = {
        {integer, Int(-7), Int(-7)},
        {integer, ParameterValue("12"), Int(0)},
        {integer, ParameterValue(std::int64_t{3}), Int(0)},
        {boolean, Int(5), Int(1)},
        {boolean, Int(0), Int(0)},
        {boolean, ParameterValue(1.0f), Int(0)},
        {readOnly, Int(9), Int(9)},
        {readOnly, ParameterValue(2.0f), Int(0)},
        {readOnlyBool, Int(-3), Int(1)},
        {readOnlyBool, ParameterValue("1"), Int(0)},
        {text, ParameterValue("abc"), ParameterValue("abc")},
        {text, Int(4), ParameterValue("")},
        {objectId, ParameterValue(std::int64_t{1} << 40), ParameterValue(std::int64_t{1} << 40)},
        {objectId, Int(4), ParameterValue(std::int64_t{0})},
        {uuid, ParameterValue(someUuid), ParameterValue(someUuid)},
        {uuid, ParameterValue("5a61726e-0001-0000-0000-000000000001"), ParameterValue(Uuid())},
    };
    for (const auto& c : cases) {
        // The null descriptor leaves range clipping out of the comparison, so only the rule of the
        // kind itself is tested. The streamed text names the failing row.
        c.parameter.Initialize("P", nullptr, c.given, 1);
        EXPECT_EQ(c.parameter.GetValue(), c.expected) << c.given.ToString();
    }
    EXPECT_TRUE(integer.IsValueUsedBySubrate());
    EXPECT_TRUE(boolean.IsValueUsedBySubrate());
    EXPECT_FALSE(text.IsValueUsedBySubrate());
    // Not being editable does not stop Initialize: the read-only integer above took 9 as given.
    EXPECT_FALSE(readOnly.IsValueEditable());
    EXPECT_FALSE(readOnlyBool.IsValueEditable());
    EXPECT_TRUE(text.IsValueEditable());
}

TEST_F(ParameterTest, StringValuesAreInlineUpTo55Bytes)
{
    StringParameter text;
    // 55 bytes is the last length stored as SHORT_STRING. One byte more switches the type to
    // LONG_STRING, and the text must still come back whole.
    text.Initialize("Name", nullptr, ParameterValue(std::string(55, 'a')), 1);
    EXPECT_EQ(text.GetValue().GetType(), ParameterValue::SHORT_STRING);
    text.Initialize("Name", nullptr, ParameterValue(std::string(56, 'a')), 1);
    EXPECT_EQ(text.GetValue().GetType(), ParameterValue::LONG_STRING);
    EXPECT_EQ(std::string(text.GetValue().GetString()), std::string(56, 'a'));
}

TEST_F(ParameterTest, OnlyModulatableParametersTakeChildren)
{
    IntParameter fixed;
    fixed.Initialize("Fixed", &mFixed, Int(0), 1);
    EXPECT_TRUE(fixed.HasDynamicChildren());
    EXPECT_FALSE(fixed.CanCreateChildObject());
    // The return value is the number of children created, so 0 reports the refusal.
    // HasDynamicChildren stays true even for a parameter that cannot take any, so callers need
    // CanCreateChildObject to decide.
    EXPECT_EQ(fixed.CreateChildObject(-1, 3, Object::DIRECT), 0);
    EXPECT_EQ(fixed.GetNumChildren(), 0);
    EXPECT_STREQ(fixed.GetChildStorageTypeName(), "Modulation");

    IntParameter modulatable;
    modulatable.Initialize("Cutoff", &mModulatable, Int(0), 1);
    EXPECT_TRUE(modulatable.CanCreateChildObject());
    // 3001 children occupy indices 0 to 3000. Names follow the index up to 2999, and index 3000 is
    // the first to get the shared overflow name. Indices outside the range on either side give
    // null.
    ASSERT_EQ(modulatable.CreateChildObject(-1, 3001, Object::DIRECT), 3001);
    EXPECT_STREQ(modulatable.GetChildObject(0)->GetName(), "0");
    EXPECT_STREQ(modulatable.GetChildObject(2999)->GetName(), "2999");
    EXPECT_STREQ(modulatable.GetChildObject(3000)->GetName(), ">2999");
    EXPECT_EQ(modulatable.GetChildObject(3001), nullptr);
    EXPECT_EQ(modulatable.GetChildObject(-1), nullptr);
    // Names follow the current position, not the position at creation. After the first two are
    // deleted, the child created at index 2999 sits at 2997 and is called "2997".
    EXPECT_TRUE(modulatable.DeleteChildObject(0, 2, Object::DIRECT));
    EXPECT_STREQ(modulatable.GetChildObject(0)->GetName(), "0");
    EXPECT_STREQ(modulatable.GetChildObject(2997)->GetName(), "2997");
}

TEST_F(ParameterTest, NormalisedValueUsesTheIntensityScale)
{
    IntParameter modulatable;
    modulatable.Initialize("Cutoff", &mModulatable, Int(25), 1);
    // With the range -100 to 100, 25 gives 25 / 100 = 0.25 and -100 gives -1. The descriptor
    // without modulation gives 0 whatever the value, here 64.
    EXPECT_FLOAT_EQ(modulatable.GetNormalisedValue(), 0.25f);
    modulatable.SetValue(Int(-100), Object::DIRECT);
    EXPECT_FLOAT_EQ(modulatable.GetNormalisedValue(), -1.0f);
    EXPECT_EQ(modulatable.GetIntValue(), -100);

    IntParameter fixed;
    fixed.Initialize("Fixed", &mFixed, Int(64), 1);
    EXPECT_FLOAT_EQ(fixed.GetNormalisedValue(), 0.0f);
}

TEST_F(ParameterTest, ReplacingTheDescriptorClipsAndTells)
{
    IntParameter parameter;
    parameter.Initialize("Cutoff", &mModulatable, Int(90), 1);
    RecordingListener listener;
    parameter.AddListener(&listener);

    // Setting the descriptor that is already in place is no reassignment, so the listener hears
    // nothing.
    parameter.SetParameterDescriptor(&mModulatable);
    EXPECT_EQ(listener.reassigned, 0);

    // The stored 90 lies above the new maximum of 50 and is clipped, which is why a value change
    // is reported beside the reassignment. The normalised value is then 50 / 50 = 1.
    BasicParameterDescriptor narrow("Narrow", 0, 50, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true);
    parameter.SetParameterDescriptor(&narrow);
    EXPECT_EQ(listener.reassigned, 1);
    EXPECT_EQ(listener.valueChanged, 1);
    EXPECT_EQ(parameter.GetValue(), Int(50));
    EXPECT_FLOAT_EQ(parameter.GetNormalisedValue(), 1.0f);

    // Null brings back the dummy, so HasValue turns false. It also detaches the parameter from
    // narrow, a local that is destroyed before the parameter.
    parameter.SetParameterDescriptor(nullptr);
    EXPECT_FALSE(parameter.HasValue());
    parameter.RemoveListener(&listener);
}

// A factory that records what the parameter layer asks of modulations.
struct FactoryLog {
    // Static because the factory is a plain function with no object to hold state. The counts
    // outlast a single test, so a test must zero them before it relies on them.
    static inline int created = 0;
    static inline int inserted = 0;
    static inline int attached = 0;
};

class LoggedModulation : public ParameterModulation {
public:
    using ParameterModulation::ParameterModulation;
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    void AttachIntensityDescriptor(ParameterBase&) override { ++FactoryLog::attached; }
    void ModulationInserted(ParameterBase&) override { ++FactoryLog::inserted; }
};

// The signature matches what SetParameterModulationFactory takes.
ParameterModulation* CreateLoggedModulation(ParameterBase&, const char* name)
{
    ++FactoryLog::created;
    return new LoggedModulation(name);
}

// Scope guard for the process-wide factory: the destructor resets it even when a failed ASSERT
// leaves the test early, so later tests do not get logged modulations.
class InstalledFactory {
public:
    InstalledFactory() { SetParameterModulationFactory(&CreateLoggedModulation); }
    ~InstalledFactory() { SetParameterModulationFactory(nullptr); }
};

TEST_F(ParameterTest, IntegerKindsEnterNewModulationsIntoTheMatrix)
{
    InstalledFactory factory;
    FactoryLog::created = FactoryLog::inserted = FactoryLog::attached = 0;
    BoolParameter boolean;
    boolean.Initialize("Switch", &mModulatable, Int(1), 1);
    // Two children mean two factory calls and two ModulationInserted calls, one pair for each
    // child. The cast below confirms that the factory's own objects became the children.
    EXPECT_EQ(boolean.CreateChildObject(0, 2, Object::DIRECT), 2);
    EXPECT_EQ(FactoryLog::created, 2);
    EXPECT_EQ(FactoryLog::inserted, 2);
    ASSERT_NE(dynamic_cast<LoggedModulation*>(boolean.GetChildObject(1)), nullptr);

    StringParameter text;
    StringParameterDescriptor notes("Notes", 0);
    text.Initialize("Notes", &notes, ParameterValue(""), 1);
    // A string parameter refuses the child even though a factory is installed.
    EXPECT_EQ(text.CreateChildObject(0, 1, Object::DIRECT), 0);

    // The value 1 fits the new range 0 to 1. The total of two attachments matches the two
    // modulations that exist.
    BasicParameterDescriptor other("Other", 0, 1, nullptr, ParameterDescriptor::TOGGLE, nullptr, true);
    boolean.SetParameterDescriptor(&other);
    EXPECT_EQ(FactoryLog::attached, 2);
    boolean.DeleteChildObject(0, 2, Object::DIRECT);
}

TEST_F(ParameterTest, CopyFromTakesTheValueAndTheModulations)
{
    IntParameter source;
    source.Initialize("Cutoff", &mModulatable, Int(42), 1);
    IntParameter copy;
    copy.Initialize("Cutoff", &mModulatable, Int(0), 1);
    // These five children must be gone after CopyFrom: the copy ends with the source's two, not
    // with seven.
    copy.CreateChildObject(-1, 5, Object::DIRECT);
    ZarnProtocolMessage::ModulationList stored;
    stored.add_modulation()->set_notes("first");
    stored.add_modulation()->set_source_output_index(3);
    source.RecallModulations(stored);
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.GetValue(), Int(42));
    EXPECT_EQ(copy.GetNumChildren(), 2);
    ZarnProtocolMessage::ModulationList copied;
    copy.StoreModulations(copied);
    // Comparing the serialized lists covers the order and the fields of both entries, so the notes
    // of the first and the output index of the second must survive recall, copy and store.
    EXPECT_EQ(copied.SerializeAsString(), stored.SerializeAsString());
}

} // namespace ParameterTests
} // namespace Quorvane
