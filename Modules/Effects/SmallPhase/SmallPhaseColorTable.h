#pragma once

namespace Quorvane {

// The nine constants that "Color" switches: the coefficient sweep of the two
// all-pass pairs, the two feedback gains, stage 4's share of the wet signal
// and the post filter (o = c6 × w + c7 × w' + c8 × o'; with "Color" off it
// passes the signal unchanged, with it on it is a shelf of gain about 2 at
// 0 Hz and 1 at half the sample rate).
struct SmallPhaseColorTable {
    // Coefficient offset.
    float c0;
    // Coefficient sweep of stages 1 and 2.
    float c1;
    // Extra sweep of stages 3 and 4.
    float c2;
    // Gain of the high-passed stage-4 feedback.
    float c3;
    // Gain of the stage-2 feedback.
    float c4;
    // Gain of stage 4 in the wet signal.
    float c5;
    // Post filter: current input, previous input, previous output.
    float c6;
    float c7;
    float c8;

    // Index 0 "Color" off, 1 on.
    static const SmallPhaseColorTable& Get(int color);
};

} // namespace Quorvane
