#include "SubRate/Modulation/ProgramMacroModifiers.h"

#include <algorithm>

namespace Quorvane {

namespace {

constexpr const char* kModifierNames[ProgramMacroModifiers::kModifierCount] = {
    "Attack", "Decay", "Sustain", "Release", "Filter Cutoff", "Filter Resonance", "Filter EG Intensity",
    "Pitch LFO Amount", "Pitch LFO Frequency",
};

bool InRange(int modifier, int copy)
{
    return modifier >= 0 && modifier < ProgramMacroModifiers::kModifierCount && copy >= 0 &&
           copy < ProgramMacroModifiers::kCopyCount;
}

} // namespace

const char* ProgramMacroModifiers::GetModifierName(int modifier)
{
    return modifier >= 0 && modifier < kModifierCount ? kModifierNames[modifier] : "";
}

float ProgramMacroModifiers::GetValue(int modifier, int copy) const
{
    return InRange(modifier, copy) ? mEntries[modifier][copy].current.load(std::memory_order_relaxed) : 0.0f;
}

float ProgramMacroModifiers::GetPreviousValue(int modifier, int copy) const
{
    return InRange(modifier, copy) ? mEntries[modifier][copy].previous.load(std::memory_order_relaxed) : 0.0f;
}

void ProgramMacroModifiers::StoreBlockValue(int modifier, int copy, float value)
{
    if (!InRange(modifier, copy))
        return;
    Entry& entry = mEntries[modifier][copy];
    entry.previous.store(entry.current.load(std::memory_order_relaxed), std::memory_order_relaxed);
    entry.current.store(std::clamp(value, -1.0f, 1.0f), std::memory_order_relaxed);
}

void ProgramMacroModifiers::SetValue(int modifier, int copy, float value)
{
    if (!InRange(modifier, copy))
        return;
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    mEntries[modifier][copy].previous.store(clamped, std::memory_order_relaxed);
    mEntries[modifier][copy].current.store(clamped, std::memory_order_relaxed);
}

} // namespace Quorvane
