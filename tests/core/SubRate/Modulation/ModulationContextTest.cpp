/*
 * Exercises how modulation source ids resolve through a chain of contexts, and how the source and
 * target descriptors of those contexts turn ids into names, groups, stored values and validity
 * answers. The fixture links four contexts, voice to patch to program to performance, and a lookup
 * starts at one of them and moves only toward performance. Low ids for channel and process-wide
 * sources resolve without a context. The tests share the fixture's id layout, so changing a slot,
 * an extra id or a range there shifts the expected numbers in the tables below.
 */
#include "SubRate/Modulation/ModulationContext.h"

#include <gtest/gtest.h>

#include "ContextTestSupport.h"
#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "SourceTestData.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/ModulationTargetParameterDescriptor.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"

namespace Quorvane {
namespace {

using Testing::RangeContext;
using Testing::SlotSource;

// Performance, program, patch and voice contexts, each falling back to the
// one before, with one modulator in each range.
class ContextChainTest : public testing::Test {
protected:
    // A slot takes four consecutive ids, counted from the start of its context's range. In the
    // program that gives 447 to 450 for the first slot, 451 to 454 for the second and 455 to 458
    // for the third. The null entry therefore has to stay: without it Two Outputs would move down
    // to 451.
    ContextChainTest()
    {
        // This becomes the maximum of the performance's source descriptor, 446, which ends just
        // before the program's range. The program leaves the field alone and reports 958.
        performance.lastSourceId = 446;
        performance.slots = {&performanceLfo};
        // Extras are bound to single ids outside the slot range, so 256 resolves to the macro
        // although the performance's slots only begin at 311.
        performance.extras = {{256, &performanceMacro}};
        program.slots = {&programEg, nullptr, &programTwoOutputs};
        program.extras = {{268, &programModifier}, {277, &programMacro}};
        patch.slots = {&patchLfo};
        voice.slots = {&voiceEg};
    }

    // Declared first so that the context is installed while the sources and range contexts below
    // are constructed, and is still installed when they are destroyed in reverse order.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SlotSource performanceLfo{"Performance LFO", 0.1f, 4, ModulationSource::CATEGORY_LFO};
    SlotSource performanceMacro{"Performance Macro", 0.2f, 1};
    SlotSource programEg{"Program EG", 0.3f, 4, ModulationSource::CATEGORY_EG};
    SlotSource programTwoOutputs{"Two Outputs", 0.35f, 2};
    SlotSource programModifier{"Attack", 0.4f, 1};
    SlotSource programMacro{"Program Macro", 0.45f, 1};
    SlotSource patchLfo{"Patch LFO", 0.5f, 4, ModulationSource::CATEGORY_LFO};
    SlotSource voiceEg{"Voice EG", 0.6f, 4, ModulationSource::CATEGORY_EG};
    // Each context is declared after the one it falls back to, so the pointer it receives refers
    // to a constructed object that also outlives it. Each range spans 128 ids, room for 32 slots
    // of four. Ids 439 to 446 belong to none of the four ranges.
    RangeContext performance{nullptr, "Modulation Source Performance", "Modulation Target Performance", 311, 438};
    RangeContext program{&performance, "Modulation Source Program", "Modulation Target Program", 447, 574};
    RangeContext patch{&program, "Modulation Source Patch", "Modulation Target Patch", 575, 702};
    // The trailing flag is what IsVoiceContext reports; the program leaves it out and answers
    // false.
    RangeContext voice{&patch, "Modulation Source Program Patch Voice", "Modulation Target Program Patch Voice", 703,
                       830, true};
};

TEST_F(ContextChainTest, LookupWalksTheFallbacks)
{
    struct Case {
        const ModulationContext* from;
        int id;
        const ModulationSource* expected;
    };
    // The table covers both ends of a slot and both directions of the chain. From voice, 706 is
    // 703 + 3, the last of the four outputs of Voice EG, and 311 is found after three fallbacks.
    // From patch, 703 gives null because a lookup never goes toward the voice. Two Outputs answers
    // for 455 and 456 only, and 959 lies one past the highest id.
    const Case kCases[] = {
        {&voice, 703, &voiceEg},          {&voice, 706, &voiceEg},
        {&voice, 575, &patchLfo},         {&voice, 447, &programEg},
        {&voice, 311, &performanceLfo},   {&voice, 256, &performanceMacro},
        {&voice, 268, &programModifier},  {&voice, 277, &programMacro},
        {&patch, 703, nullptr},           {&program, 575, nullptr},
        {&performance, 447, nullptr},     {&voice, 451, nullptr},  // missing slot
        {&voice, 455, &programTwoOutputs}, {&voice, 456, &programTwoOutputs},
        {&voice, 457, nullptr},           {&voice, 458, nullptr},  // missing outputs 2 and 3
        {&voice, 4, nullptr},             {&voice, 274, nullptr},
        {nullptr, 311, nullptr},          {&voice, 959, nullptr},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(GetModulationSource(c.from, c.id), c.expected) << c.id;

    // Channel and process-wide ids need no context.
    EXPECT_EQ(GetModulationSource(nullptr, 0), &ModulationSourceOff::GetInstance());
    EXPECT_EQ(GetModulationSource(&voice, 1), &ModulationSourceTempo::GetInstance());
    EXPECT_EQ(GetModulationSource(nullptr, 309), &ModulationSourcePolyLegato::GetInstance());
    // Id 5 is a channel controller, so it resolves with a null context, whereas 311 in the table
    // above does not.
    EXPECT_NE(GetModulationSource(nullptr, 5), nullptr);
    EXPECT_TRUE(voice.IsVoiceContext());
    EXPECT_FALSE(program.IsVoiceContext());
}

TEST_F(ContextChainTest, ReplacingTheFallbackMovesLookupsAndListeners)
{
    SlotSource otherLfo{"Other LFO", 0.9f};
    // Uses the same id range as the performance it replaces, so 311 names the first slot in either
    // one and the lookup result shows which context was reached.
    RangeContext other{nullptr, "Modulation Source Performance", "Modulation Target Performance", 311, 438};
    other.slots = {&otherLfo};

    struct CountingListener : ParameterDescriptorListener {
        void ParameterDescriptorChanged(ParameterDescriptor*) override { ++changes; }
        int changes = 0;
    } listener;
    // The listener sits on the program's descriptor while the updates below are made on its
    // fallback, so a count can only rise if the change travels along the chain.
    program.GetSourceDescriptor().AddListener(&listener);

    performance.UpdateSourceDescriptors();
    EXPECT_EQ(listener.changes, 1);

    program.SetFallbackContext(&other);
    EXPECT_EQ(program.GetFallbackContext(), &other);
    EXPECT_EQ(GetModulationSource(&voice, 311), &otherLfo);
    // The swap may notify more than once, so the count is taken as a baseline here. The old
    // fallback must then add nothing and the new one exactly one.
    const int afterSwap = listener.changes;
    EXPECT_GE(afterSwap, 2);  // the swap itself refreshes the lists
    performance.UpdateSourceDescriptors();
    EXPECT_EQ(listener.changes, afterSwap);
    other.UpdateSourceDescriptors();
    EXPECT_EQ(listener.changes, afterSwap + 1);
    // The listener is a local, while the program belongs to the fixture and outlives this
    // function, so it has to be unregistered before returning.
    program.GetSourceDescriptor().RemoveListener(&listener);
}

TEST_F(ContextChainTest, DescriptorNamesRangesAndTexts)
{
    EXPECT_STREQ(program.GetSourceDescriptor().GetName(), "Modulation Source Program");
    EXPECT_STREQ(program.GetTargetDescriptor().GetName(), "Modulation Target Program");
    EXPECT_STREQ(program.GetFilteredSourceDescriptor(0).GetName(), "Modulation Source Program Off");
    EXPECT_STREQ(program.GetFilteredSourceDescriptor(3).GetName(), "Modulation Source Program KeyTrack");
    EXPECT_STREQ(voice.GetFilteredSourceDescriptor(4).GetName(), "Modulation Source Program Patch Voice Other");
    // Selector -1 stands for the unfiltered descriptor; from 0 up it is the index of a filtered
    // one.
    EXPECT_EQ(program.GetSelectorDescriptor(-1), &program.GetSourceDescriptor());
    EXPECT_EQ(program.GetSelectorDescriptor(2), &program.GetFilteredSourceDescriptor(2));
    EXPECT_EQ(performance.GetSourceDescriptor().GetMaximumInt(), 446);
    EXPECT_EQ(program.GetSourceDescriptor().GetMaximumInt(), 958);
    EXPECT_EQ(program.GetSourceDescriptor().GetMaxTextLength(), 32);
    EXPECT_EQ(program.GetTargetDescriptor().GetMaxTextLength(), 256);
    EXPECT_EQ(program.GetSourceDescriptor().GetType(), ParameterDescriptor::STRING_LIST);
    EXPECT_EQ(program.GetTargetDescriptor().GetType(), ParameterDescriptor::OBJECT_SELECTOR);

    const ModulationSourceParameterDescriptor& descriptor = voice.GetSourceDescriptor();
    auto text = [&](int id) { return descriptor.ConvertValueToText(ParameterValue(std::int32_t{id})); };
    EXPECT_EQ(text(0), "Off");
    EXPECT_EQ(text(4), "Unused");
    EXPECT_EQ(text(5), "CC 1: JS +Y");
    EXPECT_EQ(text(274), "Unused");
    // 705 is 703 + 2, so the number in the text is the output's offset within its slot, counted
    // from zero.
    EXPECT_EQ(text(705), "Voice EG 2");
    EXPECT_EQ(text(451), "Unused");
    EXPECT_EQ(descriptor.ConvertTextToValue("Voice EG 2").GetAsInt(), 705);
    EXPECT_EQ(descriptor.ConvertTextToValue("Velocity").GetAsInt(), 253);
    // An unknown name falls back to 0, the id of Off, instead of reporting a failure.
    EXPECT_EQ(descriptor.ConvertTextToValue("no such source").GetAsInt(), 0);
    // Storage keeps the slot but not the output in this case: 705 is written as 20000, which reads
    // back as 703, the slot's first id. A value that is not a number is stored as 0.
    EXPECT_EQ(descriptor.ConvertValueToStorage(ParameterValue(std::int32_t{705})).GetAsInt(), 20000);
    EXPECT_EQ(descriptor.ConvertValueFromStorage(ParameterValue(std::int32_t{20000})).GetAsInt(), 703);
    EXPECT_EQ(descriptor.ConvertValueToStorage(ParameterValue("text")).GetAsInt(), 0);
}

TEST_F(ContextChainTest, ValueGroups)
{
    const ModulationSourceParameterDescriptor& descriptor = program.GetSourceDescriptor();
    struct Case {
        int id;
        int group;
    };
    // Most entries sit on either side of a group border, for example 123 in group 3 and 124 in
    // group 4. Grouping goes by the id alone and does not need a source: 4 resolves to nothing and
    // 703 is out of the program's reach, yet both land in group 0, and 308 is in group 1 without
    // being registered.
    constexpr Case kCases[] = {
        {0, 0},   {1, 2},   {2, 2},   {3, 2},   {4, 0},   {5, 0},   {6, 0},   {7, 3},   {8, 0},
        {15, 0},  {16, 3},  {68, 0},  {84, 0},  {85, 0},  {86, 3},  {123, 3}, {124, 4}, {139, 0},
        {140, 4}, {242, 4}, {243, 0}, {250, 2}, {251, 2}, {252, 0}, {255, 0}, {256, 1}, {267, 1},
        {268, 1}, {308, 1}, {309, 2}, {310, 2}, {311, 0}, {703, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(descriptor.GetValueGroup(ParameterValue(std::int32_t{c.id})), c.group) << c.id;
    EXPECT_EQ(descriptor.GetNumValueGroups(), 5);
    EXPECT_STREQ(descriptor.GetValueGroupName(0), "Main");
    EXPECT_STREQ(descriptor.GetValueGroupName(1), "Macro Modifiers");
    EXPECT_STREQ(descriptor.GetValueGroupName(2), "Utility");
    EXPECT_STREQ(descriptor.GetValueGroupName(3), "CC +");
    EXPECT_STREQ(descriptor.GetValueGroupName(4), "CC +/-");
}

TEST_F(ContextChainTest, ValidityOfTheSourceDescriptors)
{
    struct Case {
        const ModulationContext* context;
        int filter;  // -1: all sources
        int id;
        bool valid;
    };
    // The same id can change its answer with the context or the filter. 268 is valid for the
    // program, which registers it, but not for the performance. 575 is an LFO, so filter 2 accepts
    // it and filter 1, which takes envelopes, rejects it. 4 passes without a filter but fails
    // filter 4, because no source stands behind it.
    const Case kCases[] = {
        // All sources: ids below 268, 309 and 439..446 always; others when they resolve.
        {&program, -1, 0, true},    {&program, -1, 4, true},    {&program, -1, 267, true},
        {&program, -1, 268, true},  {&performance, -1, 268, false}, {&program, -1, 269, false},
        {&program, -1, 277, true},  {&program, -1, 278, false}, {&program, -1, 309, true},
        {&program, -1, 310, false}, {&program, -1, 439, true},  {&program, -1, 446, true},
        {&program, -1, 447, true},  {&program, -1, 451, false}, {&voice, -1, 703, true},
        {&patch, -1, 703, false},   {&performance, -1, 447, false}, {&program, -1, 959, false},
        {&program, -1, -1, false},
        // Filtered: 0, and ids whose source is of the filter's category.
        {&voice, 0, 0, true},       {&voice, 0, 5, false},      {&voice, 1, 703, true},
        {&voice, 1, 575, false},    {&voice, 2, 575, true},     {&voice, 2, 311, true},
        {&voice, 1, 447, true},     {&voice, 4, 253, true},     {&voice, 4, 703, false},
        {&voice, 0, 1, false},      {&voice, 3, 447, false},    {&voice, 4, 4, false},
    };
    for (const Case& c : kCases) {
        // The cast is well defined because the table's pointers all refer to non-const members of
        // the fixture.
        auto& context = const_cast<ModulationContext&>(*c.context);
        const ParameterDescriptor* descriptor = context.GetSelectorDescriptor(c.filter);
        EXPECT_EQ(descriptor->IsValidValue(ParameterValue(std::int32_t{c.id})), c.valid)
            << descriptor->GetName() << " id " << c.id;
    }
    // Only integer ids are checked against the sources; text and float values are accepted as they
    // are, even by a filtered descriptor.
    EXPECT_TRUE(program.GetSourceDescriptor().IsValidValue(ParameterValue("any text")));
    EXPECT_TRUE(voice.GetFilteredSourceDescriptor(1).IsValidValue(ParameterValue(1.5f)));
}

// Parameters below an owner find the owner's context.
class ContextOwner : public ServerObject {
public:
    // Keeps a plain pointer and does not own the context, which must outlive this object.
    ContextOwner(const char* name, ModulationContext* context) : ServerObject(name), context(context) {}
    ModulationContext* GetModulationContext() override { return context; }
    ModulationContext* context;
};

TEST_F(ContextChainTest, TargetDescriptorAcceptsModulatableObjectsBelowItsContext)
{
    ServerObject root("");
    ContextOwner programOwner("Program", &program);
    ContextOwner performanceOwner("Performance", &performance);
    root.AddChildObject(&performanceOwner);
    performanceOwner.AddChildObject(&programOwner);
    program.owner = &programOwner;
    performance.owner = &performanceOwner;
    // The final flag decides whether a parameter can be a target. Level and Mode hang below the
    // same owner, but only Level, whose descriptor sets it, is accepted further down.
    BasicParameterDescriptor modulatable("Level", 0, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true);
    BasicParameterDescriptor fixed("Mode", 0, 3, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false);
    IntParameter level;
    IntParameter mode;
    IntParameter performanceLevel;
    programOwner.AddParameter(&level, "Level", &modulatable, ParameterValue(std::int32_t{0}));
    programOwner.AddParameter(&mode, "Mode", &fixed, ParameterValue(std::int32_t{0}));
    performanceOwner.AddParameter(&performanceLevel, "Level", &modulatable, ParameterValue(std::int32_t{0}));

    // A target value carries the object's ID as a 64-bit integer, unlike source values, which are
    // 32-bit ids.
    auto id = [](ServerObject& object) { return ParameterValue(static_cast<std::int64_t>(object.GetID())); };
    const ModulationTargetParameterDescriptor& programTargets = program.GetTargetDescriptor();
    const ModulationTargetParameterDescriptor& performanceTargets = performance.GetTargetDescriptor();
    // An empty value counts as valid, while an ID that belongs to no object, such as 999999 below,
    // does not.
    EXPECT_TRUE(programTargets.IsValidValue(ParameterValue()));
    EXPECT_TRUE(programTargets.IsValidValue(id(level)));
    EXPECT_FALSE(programTargets.IsValidValue(id(mode)));
    EXPECT_FALSE(programTargets.IsValidValue(id(performanceLevel)));  // its chain never reaches the program
    EXPECT_TRUE(performanceTargets.IsValidValue(id(level)));          // the program falls back to it
    EXPECT_TRUE(performanceTargets.IsValidValue(id(performanceLevel)));
    EXPECT_FALSE(programTargets.IsValidValue(ParameterValue(std::int64_t{999999})));
    EXPECT_TRUE(programTargets.IsAssociatedLeafObject(id(level)));
    EXPECT_FALSE(programTargets.IsAssociatedLeafObject(id(mode)));

    // The path begins below the context's own object, so one parameter reads "Level" from the
    // program and "Program|Level" from the performance. Converting back needs the path in the form
    // of the same descriptor.
    EXPECT_EQ(programTargets.ConvertValueToText(id(level)), "Level");
    EXPECT_EQ(performanceTargets.ConvertValueToText(id(level)), "Program|Level");
    EXPECT_EQ(performanceTargets.ConvertTextToValue("Program|Level").GetAsInt64(), static_cast<std::int64_t>(level.GetID()));
    // A path that matches nothing gives a null value here, where the source descriptor gives 0.
    EXPECT_TRUE(performanceTargets.ConvertTextToValue("Program|Nothing").IsNull());

    // The children are locals that their own scope destroys, so the tree has to let go of them,
    // without deleting them, before the function returns.
    programOwner.RemoveChildObjects(0, programOwner.GetNumChildren(), false);
    performanceOwner.RemoveChildObjects(0, performanceOwner.GetNumChildren(), false);
    root.RemoveChildObjects(0, root.GetNumChildren(), false);
}

} // namespace
} // namespace Quorvane
