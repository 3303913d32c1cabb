#pragma once

namespace Quorvane {

class EffectSlotBlock;
class EffectSlotFader;

// One state of an effect slot fader, as a constant record: its name, what it
// checks of the control block before processing (it may change the state),
// how it turns the input block into the output block, and whether the slot
// takes parameter copies from the control block while in it.
struct EffectSlotState {
    const char* name;
    void (*update)(EffectSlotFader& fader, const EffectSlotBlock& block);
    void (*process)(EffectSlotFader& fader, const float* input, float* output);
    bool acceptsCopies;
};

// The six states (defined with the slot fader):
//   "Off"      - passes the input; starts the algorithm once the block is
//                enabled.
//   "ClrDly"   - passes the input while the delay memory is cleared, a
//                paced number of words per block.
//   "Init"     - passes the input and resets the DSP, then fades in; back to
//                Off when the block is disabled or names another algorithm.
//   "DryToWet" - fades the DSP's output in.
//   "On"       - runs the DSP.
//   "WetToDry" - fades the DSP's output out, then Off.
// Init, DryToWet and On leave for Off or WetToDry when the block is disabled
// or names another algorithm than the slot's.
extern const EffectSlotState kEffectSlotStateOff;
extern const EffectSlotState kEffectSlotStateClrDly;
extern const EffectSlotState kEffectSlotStateInit;
extern const EffectSlotState kEffectSlotStateDryToWet;
extern const EffectSlotState kEffectSlotStateOn;
extern const EffectSlotState kEffectSlotStateWetToDry;

} // namespace Quorvane
