#pragma once

#include <cstdint>

namespace Quorvane {

class DynamicInsertEffect;
class EffectAlgorithmBase;

// What an insert-effect slot hands its algorithm when it creates the effect
// object; the effect keeps a copy and reaches its algorithm and its slot
// through it. The two container values are the owning container's (side-chain
// selection and modulation use them); `slotAgain` is the slot once more, or
// null, as the slot chooses.
struct EffectCreationRecord {
    const EffectAlgorithmBase* algorithm = nullptr;
    std::intptr_t containerValue = 0;
    DynamicInsertEffect* slot = nullptr;
    std::intptr_t secondContainerValue = 0;
    DynamicInsertEffect* slotAgain = nullptr;
};

} // namespace Quorvane
