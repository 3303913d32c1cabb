#pragma once

namespace Quorvane {

// The model a modulator slot holds; common and voice slots have the same
// ten. The stored number of each is the field number of its member of the
// Modulator message's modulator-type choice (0: none).
enum class CommonModulatorType : int {
    Off = 0,
    LFO = 1,
    EG = 2,
    ADSR = 3,
    KeyTrack = 4,
    NoteTable = 5,
    StepSequencer = 6,
    NumberGenerator = 7,
    ModulationProcessor = 8,
    VectorEG = 9,
};
using VoiceModulatorType = CommonModulatorType;

inline constexpr int kModulatorModelTypeCount = 10;

} // namespace Quorvane
