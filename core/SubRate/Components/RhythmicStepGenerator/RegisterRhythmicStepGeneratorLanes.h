#pragma once

namespace Quorvane {

// Enters the lane classes of the step generators in the lane factory
// (RhythmicStepGeneratorLaneFactory): the timing lane (TimingLane) and the
// value lanes Step Sequencer (StepSeqLane, kind 5), Volume (VolumeLane, 7;
// also held by the Off, RV3 and RB7 slots), Gate (PulseWidthLane, 8, which
// answers the generator's gate percent), Shape (ShapeLane, 9) and Fixed Mod
// Step Sequencer (FixedModStepSeqLane, 11). Kinds without a lane class yet
// keep a plain lane frame.
//
// Control side, at start-up, before any lane slot or generator is built;
// calling it again enters the same entries again.
void RegisterRhythmicStepGeneratorLanes();

} // namespace Quorvane
