#pragma once

#include <atomic>

#include "Engine/Context/Float4.h"
#include "Parameter/ModulationSourceData.h"
#include "Parameter/ParameterBaseWithValue.h"

namespace Quorvane {

// An integer parameter whose value the sub-rate side reads, with its
// modulations: it keeps the value in stored units and the normalised value
// (value × the intensity scale of the descriptor's modulation intensity, 0
// without one) that the modulated-value computation starts from.
//
// Modulated values. The audio side reads the value moved by the child
// modulations, four voices (lanes) of a voice vector at a time (or a
// channel's values, every lane alike; ModulationSourceData), in the
// normalised domain where the descriptor's modulation range maps onto lo..hi
// (lo = modulation minimum × scale, hi = modulation maximum × scale, with
// scale = 1 / max(|minimum|, |maximum|), or 0 when both are 0 or the
// descriptor has no modulation intensity descriptor). These operations take
// no lock, allocate nothing and make no system call; they read the child
// list as the audio side sees it (ServerObject::GetChildList).
//
// A store that cannot be made directly (inside an active performance, off
// the audio threads) runs on the sub-rate side through the sub-rate
// transaction fifo while the caller waits. The audio side reads the value
// and the normalised value without locks.
class ModulatableIntParameterBase : public ParameterBaseWithValue<int> {
public:
    using ParameterBaseWithValue<int>::ParameterBaseWithValue;

    ParameterValue GetValue() override { return ParameterValue(std::int32_t{GetIntValue()}); }
    bool IsValueUsedBySubrate() override { return true; }
    // Registers the new modulations with the modulation matrix, then renames.
    void HandleChildrenAdded(int index, int count) override;

    // Audio side: lock-free reads.
    int GetIntValue() const { return mAudioValue.load(std::memory_order_relaxed); }
    float GetNormalisedValue() const { return mNormalisedValue.load(std::memory_order_relaxed); }

    // What a latest-change selection remembers between calls; the caller
    // owns one per parameter and starts it (and may reset it) as zeros.
    struct LatestChangeState {
        float lastBase = 0.0f;
        bool active = false;
        float lastModulation = 0.0f;
        float output = 0.0f;
    };

    // The sum of the children's contributions, lane by lane in child order;
    // zeros without children.
    Float4 GetModulationSum(const ModulationSourceData* voices) const;
    // min(max(normalised value + modulation sum, lo), hi) per lane; with a
    // null vector the sum counts as zeros.
    Float4 GetClampedModulatedValue(const ModulationSourceData* voices) const;
    // The clamped modulated value in stored units: floor(c × maxMag + 0.5),
    // so halves round upwards (-2.5 gives -2, 2.5 gives 3). Without children
    // the stored value itself in every lane, even outside the modulation
    // range.
    Int4 GetRoundedModulatedValue(const ModulationSourceData* voices) const;
    // The clamped value of normalised value + `sum` in stored units, rounded
    // as GetRoundedModulatedValue rounds: that read, for a parameter with
    // children, given the modulation sum it takes.
    Int4 RoundModulatedSum(Float4 sum) const;
    // The normalised value moved towards hi (intensity > 0) or lo
    // (intensity < 0) by that fraction of the distance; 1 and -1 reach the
    // bounds.
    float GetValueWithIntensity(float intensity) const;
    // GetValueWithIntensity(first lane of `intensity`) plus the modulation
    // sum, clamped to lo..hi per lane.
    Float4 GetModulatedValueWithIntensity(const ModulationSourceData* voices, Float4 intensity) const;
    // True as soon as one child's source is available for the vector.
    bool HasAvailableModulationSource(const ModulationSourceData* voices) const;
    // Follows whichever changed last, the parameter's own normalised value
    // or its (clamped, first-lane) modulation; `state` carries the memory.
    float GetLatestChangeValue(const ModulationSourceData* voices, LatestChangeState& state) const;
    // True when a child's source or intensity modulation source is a
    // per-voice one (selector 309, or 703 to 958): such a parameter has no
    // single modulated value for a whole vector.
    bool IsModulatedPerVoice() const;

    // Bounds of the normalised domain and the larger modulation bound in
    // stored units (0 without an intensity descriptor).
    float GetNormalisedLow() const;
    float GetNormalisedHigh() const;
    int GetModulationMagnitude() const;

protected:
    // Stores `value` and recomputes the normalised value.
    void StoreIntValue(int value);

private:
    std::atomic<int> mAudioValue{0};
    std::atomic<float> mNormalisedValue{0.0f};
};

} // namespace Quorvane
