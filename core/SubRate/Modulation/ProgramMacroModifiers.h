#pragma once

#include <array>
#include <atomic>

namespace Quorvane {

// A program's "Macro Modifiers": per modifier its current clamped modulated
// value (-1 .. +1) and the previous block's value, each kept twice (copy 0
// for the voices of the channel, copy 1 read where the per-channel flag is
// set, or the alternate selection of the filter). The sub-rate pass stores
// them once per block (StoreBlockValue); voices, modulators and the
// modifier sources read them. Values are relaxed atomics: one writer, any
// number of readers on the audio threads.
struct ProgramMacroModifiers {
    // The modifiers in the order of their source ids (268 + modifier);
    // FILTER_EG_INTENSITY (274) has no source.
    enum Modifier : int {
        ATTACK = 0,
        DECAY = 1,
        SUSTAIN = 2,
        RELEASE = 3,
        FILTER_CUTOFF = 4,
        FILTER_RESONANCE = 5,
        FILTER_EG_INTENSITY = 6,
        PITCH_LFO_AMOUNT = 7,
        PITCH_LFO_FREQUENCY = 8,
    };
    static constexpr int kModifierCount = 9;
    static constexpr int kCopyCount = 2;

    // The modifier's names, "Attack" .. "Pitch LFO Frequency"; "" outside.
    static const char* GetModifierName(int modifier);

    // Current value of one copy (modifiers or copies out of range: 0).
    float GetValue(int modifier, int copy) const;
    float GetPreviousValue(int modifier, int copy) const;
    // Moves the current value of the copy into the previous one and stores
    // `value` clamped to -1 .. +1.
    void StoreBlockValue(int modifier, int copy, float value);
    // Sets current and previous value at once (a reset or a recall).
    void SetValue(int modifier, int copy, float value);

private:
    struct Entry {
        std::atomic<float> current{0.0f};
        std::atomic<float> previous{0.0f};
    };
    std::array<std::array<Entry, kCopyCount>, kModifierCount> mEntries{};
};

} // namespace Quorvane
