#pragma once

namespace Quorvane {

class EffectAlgorithmManager;

namespace Tessal8 {

// The number of effect algorithms the instrument offers.
inline constexpr int kEffectAlgorithmCount = 32;

// Registers the instrument's 32 effect algorithms into `manager`, in their
// fixed order (which gives their registry indices 1 to 32 and the order in
// which they are listed), each selectable. Answers how many registrations
// were accepted: 32 into a manager that holds only the bypass algorithm, 0
// into one that holds them already (every registration is then refused as
// a duplicate). Main thread, at engine start, before the audio threads run.
int RegisterEffectAlgorithms(EffectAlgorithmManager& manager);

} // namespace Tessal8
} // namespace Quorvane
