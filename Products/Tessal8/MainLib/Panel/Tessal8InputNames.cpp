/*
 * Supplies the table of names for this panel's inputs. The front panel's constructor walks it once
 * and passes each row to NameInput() as input number, name and shifted name, the last being empty
 * where a row has none. The numbers are the same ones the front panel tests and registers, such as
 * 60 to 67 for lane switches and 72 to 81 for page buttons, so a changed number has to change
 * there too.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8InputNames.h"

namespace Quorvane::Tessal8Panel {

const std::vector<CommonPanel::InputName>& GetProductInputNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CommonPanel::InputName> names = {
        {22, "Env Attack / Vec 0-1", ""},
        {23, "Env Decay / Vec 1-2", ""},
        {24, "Env Sustain / Vec 2-3", ""},
        {25, "Env Release / Vec 3-Loop", ""},
        {26, "Env Velocity / Vec Release", "Vector Velocity"},
        {32, "Arpeggiator On", "Arpeggiator Latch"},
        {55, "Layer A", "Enable Layer A"},
        {56, "Layer B", "Enable Layer B"},
        {57, "Layer C", "Enable Layer C"},
        {58, "Layer D", "Enable Layer D"},
        {59, "Wave Sequence Select", "Wave Sequence Sync Notes"},
        {60, "Master Lane", "Use Master Lane"},
        {61, "Timing Lane", "Wave Sequence Tempo Sync"},
        {62, "Sample Lane", ""},
        {63, "Pitch Lane", ""},
        {64, "Shape Lane", ""},
        {65, "Gate Lane", ""},
        {66, "Step Seq Lane", ""},
        {67, "Lane Preset", ""},
        {68, "Lane Loop Start", "Lane Start"},
        {69, "Lane Loop End", "Lane End"},
        {70, "Lane Note Advance", "Lane Random"},
        {71, "Lane Loop Mode", ""},
        {72, "Amp Level", "Pan"},
        {73, "Filter Env", ""},
        {74, "Amp Env", ""},
        {75, "Pitch Env", ""},
        {76, "Vector Env", "Vector Volume Control"},
        {77, "Filter LFO", ""},
        {78, "Amp LFO", ""},
        {79, "Pitch LFO", ""},
        {80, "Pan LFO", ""},
        {81, "LFO Tempo Sync", ""},
        {82, "Performance Mod Knobs", ""},
        {83, "Mod 1", ""},
        {84, "Mod 2", ""},
        {85, "Mod 3", ""},
        {86, "Mod 4", ""},
        {87, "Mod 5", ""},
        {88, "Mod 6", ""},
        {89, "Mod 7", ""},
        {90, "Mod 8", ""},
        {91, "Joystick X", ""},
        {92, "Joystick Y", ""},
    };
    return names;
}

} // namespace Quorvane::Tessal8Panel
