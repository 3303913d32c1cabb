/*
 * Checks that values read through the generator's read cache equal what the parameters themselves
 * answer. A pass lasts as long as a cache object built from a voice vector and a state; the static
 * read functions find that pass without being handed it and repeat a value already read, so a
 * macro moved during the pass is not seen until the next one. With no pass open, or with other
 * voice data, they read the parameter directly. A parameter with a source of unknown kind is the
 * exception and is read anew each time.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"

#include <gtest/gtest.h>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "core/SubRate/Components/RhythmicStepGenerator/SettableMacroSource.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace RhythmicStepGeneratorReadCacheTests {

using Cache = RhythmicStepGeneratorReadCache;

using SetMacro = Testing::SettableMacroSource;

// Compares all four lanes exactly and returns a bool, so that tests can also require a difference.
bool SameLanes(Int4 a, Int4 b)
{
    for (int lane = 0; lane < 4; ++lane) {
        if (a.GetLane(lane) != b.GetLane(lane))
            return false;
    }
    return true;
}

// Floats get no tolerance either: the cached sum has to equal the parameter's own sum exactly.
bool SameLanes(Float4 a, Float4 b)
{
    for (int lane = 0; lane < 4; ++lane) {
        if (a.GetLane(lane) != b.GetLane(lane))
            return false;
    }
    return true;
}

// A step value modulated by the macro (and, in some tests, by a fixed test
// source of unknown kind), a timing step whose duration the macro
// modulates, and a vector of two voices.
class RhythmicStepGeneratorReadCacheTest : public Testing::VoiceComponentTest {
protected:
    static constexpr int kMacroId = kSourceId + 20;

    RhythmicStepGeneratorReadCacheTest()
    {
        context.sources[kMacroId] = &macro;
        program.AddChildObject(&lane);
        program.AddChildObject(&timing);
        lane.GetStepList()->CreateChildObjectsDirectly(0, 1);
        timing.GetStepList()->CreateChildObjectsDirectly(0, 1);
        AddVoice(60);
        AddVoice(64, 30);
        vector = AddVoice(67).GetVector();
        Testing::Set(StepValue(), 20);
        Modulate(StepValue(), kMacroId, 50);
        Testing::Set(Duration(), 600);
        Modulate(Duration(), kMacroId, 40);
        macro.Set(0.5f);
    }
    ~RhythmicStepGeneratorReadCacheTest() override
    {
        // Takes off the last two children, the step lane and the timing lane added by the
        // constructor. They are members of this class and are destroyed before the inherited
        // program, so they must leave its child list first. Another child added after them would
        // make this remove the wrong ones.
        program.RemoveChildObjects(program.GetNumChildren() - 2, 2, false);
    }

    IntParameter& StepValue() { return lane.GetSteps().GetStepAt(0)->GetStepValue(); }
    IntParameter& Duration() { return timing.GetSteps().GetStepAt(0)->GetDurationTime(); }

    SetMacro macro;
    // The state is given the pool's address, so the pool is declared first and destroyed after it.
    RhythmicStepGeneratorStepListMapPool pool;
    RhythmicStepGeneratorSubRateParams state{&pool, RhythmicStepGeneratorSubRateParams::kStepSequencerKind};
    StepSeqLane lane;
    TimingLane timing;
    const ModulationSourceData* vector = nullptr;
};

TEST_F(RhythmicStepGeneratorReadCacheTest, APassReadsEachValueOnceAndTheNextPassReadsItAnew)
{
    ASSERT_NE(vector, nullptr);
    const Int4 before = StepValue().GetRoundedModulatedValue(vector);
    const Float4 sumBefore = Duration().GetModulationSum(vector);
    {
        // The braces bound the first pass: the cache object is destroyed at the closing one, so
        // the reads after it run with no pass open.
        const Cache pass(*vector, state);
        EXPECT_TRUE(SameLanes(Cache::Rounded(StepValue(), vector), before));
        EXPECT_TRUE(SameLanes(Cache::Sum(Duration(), vector), sumBefore));
        macro.Set(-0.5f);
        EXPECT_TRUE(SameLanes(Cache::Rounded(StepValue(), vector), before)) << "the pass's value holds";
        EXPECT_TRUE(SameLanes(Cache::Sum(Duration(), vector), sumBefore));
        // Other data, or none, are read from the parameter.
        EXPECT_TRUE(SameLanes(Cache::Rounded(StepValue(), nullptr), StepValue().GetRoundedModulatedValue(nullptr)));
    }
    const Int4 after = StepValue().GetRoundedModulatedValue(vector);
    // If the macro did not change the value, the checks inside the pass would hold for an uncached
    // read too, so the test stops here in that case.
    ASSERT_FALSE(SameLanes(after, before)) << "the macro moves the value";
    EXPECT_TRUE(SameLanes(Cache::Rounded(StepValue(), vector), after)) << "no pass: read directly";
    const Cache next(*vector, state);
    EXPECT_TRUE(SameLanes(Cache::Rounded(StepValue(), vector), after));
    EXPECT_TRUE(SameLanes(Cache::Sum(Duration(), vector), Duration().GetModulationSum(vector)));
}

TEST_F(RhythmicStepGeneratorReadCacheTest, ASourceOfUnknownKindIsReadAtEveryRead)
{
    ASSERT_NE(vector, nullptr);
    // The step value now has two modulations, the macro's and this one. One source of unknown kind
    // is enough for the whole parameter to be read anew at each read.
    Modulate(StepValue(), kSourceId, 30);
    source.value = 0.25f;
    const Cache pass(*vector, state);
    const Int4 first = Cache::Rounded(StepValue(), vector);
    EXPECT_TRUE(SameLanes(first, StepValue().GetRoundedModulatedValue(vector)));
    source.value = -0.75f;
    const Int4 moved = Cache::Rounded(StepValue(), vector);
    EXPECT_FALSE(SameLanes(moved, first));
    EXPECT_TRUE(SameLanes(moved, StepValue().GetRoundedModulatedValue(vector)));
}

TEST_F(RhythmicStepGeneratorReadCacheTest, ReadsAnswerWhatTheParametersAnswer)
{
    ASSERT_NE(vector, nullptr);
    IntParameter& plain = lane.GetSteps().GetStepAt(0)->GetValueMode();
    const RhythmicStepGeneratorDurationParameterDescriptor& descriptor = timing.GetStepDurationDescriptor();
    for (const float value : {-1.0f, -0.3f, 0.0f, 0.6f, 1.0f}) {
        macro.Set(value);
        const Cache pass(*vector, state);
        EXPECT_TRUE(SameLanes(Cache::Rounded(plain, vector), plain.GetRoundedModulatedValue(vector)));
        for (int voiceLane = 0; voiceLane < 4; ++voiceLane) {
            EXPECT_EQ(Cache::RoundedLane(StepValue(), vector, voiceLane),
                      StepValue().GetRoundedModulatedValue(vector).GetLane(voiceLane))
                << value;
            EXPECT_EQ(Cache::ModulatedTime(descriptor, Duration(), vector, voiceLane),
                      descriptor.GetModulatedTime(Duration(), vector, voiceLane))
                << value;
        }
    }
}

// What a pass learns of a parameter's modulations outlives the pass, but an
// edit between passes (a modulation added, a source changed) is seen by the
// next pass: a source of unknown kind makes it read at every read again.
TEST_F(RhythmicStepGeneratorReadCacheTest, AnEditBetweenPassesIsSeenByTheNextPass)
{
    ASSERT_NE(vector, nullptr);
    source.value = 0.25f;
    // Opens a pass of its own, reads, flips the sign of the test source (0.25 to -0.25), reads
    // again and puts the source back. True means the second read followed the flip. The pass
    // closes on return, so edits between calls fall between passes.
    const auto readsEveryTime = [this] {
        const Cache pass(*vector, state);
        const Int4 first = Cache::Rounded(StepValue(), vector);
        const float kept = source.value;
        source.value = -kept;
        const Int4 second = Cache::Rounded(StepValue(), vector);
        source.value = kept;
        return !SameLanes(first, second);
    };
    EXPECT_FALSE(readsEveryTime()) << "the macro only: kept within the pass";
    // Asked again without an edit, so this pass starts with what the earlier one learned of the
    // parameter.
    EXPECT_FALSE(readsEveryTime());
    Modulation& added = Modulate(StepValue(), kSourceId, 30);
    EXPECT_TRUE(readsEveryTime()) << "a modulation added";
    // Only the source of an existing modulation changes here, so the number of modulations would
    // not reveal the edit.
    added.GetSource().SetSourceId(kMacroId, Object::DIRECT);
    EXPECT_FALSE(readsEveryTime()) << "its source changed to the macro";
    added.GetSource().SetSourceId(kSourceId, Object::DIRECT);
    EXPECT_TRUE(readsEveryTime()) << "and back";
    // The added modulation is the last child, so the macro's own modulation stays.
    StepValue().RemoveChildObjects(StepValue().GetNumChildren() - 1, 1, false);
    EXPECT_FALSE(readsEveryTime()) << "the modulation removed";
}

// Modulations of the sources the pass reads directly are summed from a
// compact copy of the list, each source read once in the pass: the answers
// stay those of the child list, for a source taken by several modulations
// and several parameters, an Off modulation among them, and an intensity
// changed between passes.
TEST_F(RhythmicStepGeneratorReadCacheTest, SharedSourcesAndOffModulationsAnswerWhatTheParametersAnswer)
{
    ASSERT_NE(vector, nullptr);
    Modulation& second = Modulate(StepValue(), kMacroId, -30);
    Modulation& off = Modulate(Duration(), kMacroId, 25);
    // Created with the macro and then switched to Off, so the list keeps an entry that contributes
    // nothing beside the active one.
    off.GetSource().SetSourceId(ModulationSourceId::kOff, Object::DIRECT);
    IntParameter& probability = lane.GetSteps().GetStepAt(0)->GetProbability();
    Testing::Set(probability, 60);
    // The macro now modulates three parameters, the step value twice, so one reading of it has to
    // serve them all within a pass.
    Modulate(probability, kMacroId, 70);
    const RhythmicStepGeneratorDurationParameterDescriptor& descriptor = timing.GetStepDurationDescriptor();
    // The fixture's own modulation of the step value has intensity 50 on the same macro, so -30
    // works against it and 45 with it. The change is made with no pass open, and the next pass
    // must not reuse the old intensity.
    for (const int intensity : {-30, 45}) {
        Testing::Set(second.GetIntensity(), intensity);
        for (const float value : {-1.0f, -0.45f, 0.0f, 0.35f, 1.0f}) {
            macro.Set(value);
            const Cache pass(*vector, state);
            EXPECT_TRUE(SameLanes(Cache::Rounded(StepValue(), vector), StepValue().GetRoundedModulatedValue(vector)))
                << intensity << " " << value;
            EXPECT_TRUE(SameLanes(Cache::Rounded(probability, vector), probability.GetRoundedModulatedValue(vector)))
                << intensity << " " << value;
            EXPECT_TRUE(SameLanes(Cache::Sum(Duration(), vector), Duration().GetModulationSum(vector)))
                << intensity << " " << value;
            for (int voiceLane = 0; voiceLane < 4; ++voiceLane)
                EXPECT_EQ(Cache::ModulatedTime(descriptor, Duration(), vector, voiceLane),
                          descriptor.GetModulatedTime(Duration(), vector, voiceLane))
                    << intensity << " " << value;
        }
    }
}

} // namespace RhythmicStepGeneratorReadCacheTests
} // namespace Quorvane
