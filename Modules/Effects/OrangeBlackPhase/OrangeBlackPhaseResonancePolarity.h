#pragma once

namespace Quorvane {

// The sign of the phase effects' stage-2 feedback, as the parameter
// "Resonance Polarity" holds it.
enum class OrangeBlackPhaseResonancePolarity : int {
    kPositive = 0,
    kNegative = 1,
};

} // namespace Quorvane
