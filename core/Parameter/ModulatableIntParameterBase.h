#pragma once

#include <atomic>

#include "Parameter/ParameterBaseWithValue.h"

namespace Quorvane {

// An integer parameter whose value the sub-rate side reads, with its
// modulations: it keeps the value in stored units and the normalised value
// (value × the intensity scale of the descriptor's modulation intensity, 0
// without one) that the modulated-value computation starts from.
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

protected:
    // Stores `value` and recomputes the normalised value.
    void StoreIntValue(int value);

private:
    std::atomic<int> mAudioValue{0};
    std::atomic<float> mNormalisedValue{0.0f};
};

} // namespace Quorvane
