/*
 * Checks which value ReadVoiceMacroModifier takes from the owner's modifier record.
 * MacroSourceData hands it a record, a voice vector and a flag, and a table goes through their
 * combinations for the three filter modifiers. Either the vector's alternate flag or the
 * per-channel flag is enough to select copy 1, and without modifiers the result is 0.
 */
#include "SubRate/Modulation/VoiceMacroModifier.h"

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "SourceTestData.h"

namespace Quorvane {
namespace {

// Source data with a chosen owner record, voice vector and per-channel flag.
class MacroSourceData : public Testing::FakeVoiceData {
public:
    // Two levels of pointer give two empty cases: a null record, and a record whose entry is null.
    const ProgramMacroModifiers* const* GetProgramMacroModifiers() const override { return record; }
    SoundingVoiceVector* GetVoiceVector() const override { return vector; }
    bool GetPerChannelFlag() const override { return perChannel; }

    const ProgramMacroModifiers* const* record = nullptr;
    SoundingVoiceVector* vector = nullptr;
    bool perChannel = false;
};

TEST(VoiceMacroModifierTest, ReadsTheCopyTheVoicesSee)
{
    // The modifiers are a node of the object tree.
    Context context;
    // Installed before modifiers is constructed and, since locals are destroyed in reverse order,
    // removed after it is gone.
    Context::ScopedInstall install(&context);
    ProgramMacroModifiers modifiers;
    for (int modifier : {ProgramMacroModifiers::FILTER_CUTOFF, ProgramMacroModifiers::FILTER_RESONANCE,
                         ProgramMacroModifiers::FILTER_EG_INTENSITY}) {
        // Copy 0 differs from modifier to modifier, 0.25 for number 4 and 0.5 for number 5, while
        // copy 1 holds -0.5, so a wrong modifier or copy gives a different number.
        modifiers.SetValue(modifier, 0, 0.25f * static_cast<float>(modifier - 3));
        modifiers.SetValue(modifier, 1, -0.5f);
    }
    const ProgramMacroModifiers* filled = &modifiers;
    const ProgramMacroModifiers* empty = nullptr;
    SoundingVoiceVector vector;

    struct Case {
        const char* name;
        const ProgramMacroModifiers* const* record;
        bool withVector;
        bool alternate;
        bool perChannel;
        int copy;  // -1: reads 0
    };
    const Case cases[] = {
        {"no owner record", nullptr, true, true, true, -1},
        {"an owner without modifiers", &empty, true, true, false, -1},
        {"first copy", &filled, true, false, false, 0},
        {"vector with the alternate flag", &filled, true, true, false, 1},
        {"per-channel flag", &filled, false, false, true, 1},
        {"per-channel flag on a vector", &filled, true, false, true, 1},
        {"not a vector", &filled, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacroSourceData data;
        data.record = c.record;
        // One vector serves the whole table, so the flag is written on each pass, also when false;
        // otherwise it would carry over from the row before.
        vector.SetAlternateValueFlag(c.alternate);
        data.vector = c.withVector ? &vector : nullptr;
        data.perChannel = c.perChannel;
        for (int modifier : {ProgramMacroModifiers::FILTER_CUTOFF, ProgramMacroModifiers::FILTER_RESONANCE,
                             ProgramMacroModifiers::FILTER_EG_INTENSITY}) {
            const float expected = c.copy < 0 ? 0.0f : modifiers.GetValue(modifier, c.copy);
            EXPECT_EQ(ReadVoiceMacroModifier(data, modifier), expected) << modifier;
        }
    }
}

} // namespace
} // namespace Quorvane
