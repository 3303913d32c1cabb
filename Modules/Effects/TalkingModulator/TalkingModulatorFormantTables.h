#pragma once

namespace Quorvane {

// The vowels' four formant filters, by voice 0 "A", 1 "I", 2 "U", 3 "E",
// 4 "O": the state-variable filters' frequency coefficients 2 sin(pi F /
// 48000) (formants A 707, 1168, 2672, 3853 Hz; I 238, 2517, 3221, 4280;
// U 252, 626, 2583, 4161; E 451, 2141, 3040, 3730; O 478, 791, 2131, 3276)
// and their dampings.
inline constexpr int kTalkingModulatorVoiceCount = 5;

inline constexpr float kTalkingModulatorFrequencies[kTalkingModulatorVoiceCount][4] = {
    {0.09249878f, 0.15274048f, 0.34799194f, 0.49899292f},
    {0.031097412f, 0.3279724f, 0.41848755f, 0.5529785f},
    {0.032989502f, 0.081970215f, 0.33648682f, 0.5379944f},
    {0.05899048f, 0.27929688f, 0.3952942f, 0.48339844f},
    {0.0625f, 0.103515625f, 0.27798462f, 0.42559814f},
};

inline constexpr float kTalkingModulatorDampings[kTalkingModulatorVoiceCount][4] = {
    {0.25f, 0.25f, 0.0625f, 0.0625f},
    {0.25f, 0.0625f, 0.25f, 0.0625f},
    {0.25f, 0.125f, 0.0625f, 0.0625f},
    {0.25f, 0.125f, 0.125f, 0.125f},
    {0.25f, 0.1015625f, 0.125f, 0.0625f},
};

} // namespace Quorvane
