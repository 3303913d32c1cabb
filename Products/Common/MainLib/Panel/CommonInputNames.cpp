/*
 * Supplies one constant table that ties panel input numbers to display names, with a second name
 * where Shift gives the input another function. Callers share a single instance by reference and
 * read it without changing it.
 */
#include "Products/Common/MainLib/Panel/CommonInputNames.h"

namespace Quorvane::CommonPanel {

// Search by the input field, not by position: the numbers jump from 21 to 27, so the entry at
// index 22 is input 27, "LFO Sync Notes". The step buttons run without a gap, step n being input
// 35 + n, so "Step 16" is input 51.
const std::vector<InputName>& GetCommonInputNames()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers that hold on to it.
    static const std::vector<InputName> names = {
        {0, "Volume", ""},
        {1, "Value Rotary", ""},
        {2, "Perform", ""},
        {3, "Utility", ""},
        {4, "Mod", ""},
        {5, "Write", ""},
        {6, "Decrement", "Page Down"},
        {7, "Increment", "Page Up"},
        {8, "Shift", ""},
        {9, "Enter", ""},
        {10, "Random", ""},
        {11, "Pre FX", "Enable Pre FX"},
        {12, "Mod FX", "Enable Mod FX"},
        {13, "Delay", "Enable Delay"},
        {14, "Reverb", "Enable Reverb"},
        {15, "Effect Type", ""},
        {16, "Effect Edit 1", "Effect Edit 2"},
        {17, "Effect Wet/Dry", "Effect Edit 3"},
        {18, "Filter Type", ""},
        {19, "Filter Cutoff", "Filter Key Track"},
        {20, "Filter Resonance", "Pitch Tune"},
        {21, "Filter Env Intensity", "Transpose"},
        {27, "LFO Sync Notes", ""},
        {28, "LFO Frequency", "LFO Waveform"},
        {29, "LFO Intensity", "LFO Curve"},
        {30, "Octave Down", ""},
        {31, "Octave Up", ""},
        {32, "Arpeggiator On", ""},
        {33, "Tap Tempo", ""},
        {34, "Set List", ""},
        {35, "Seq Steps", ""},
        {36, "Step 1", ""},
        {37, "Step 2", ""},
        {38, "Step 3", ""},
        {39, "Step 4", ""},
        {40, "Step 5", ""},
        {41, "Step 6", ""},
        {42, "Step 7", ""},
        {43, "Step 8", ""},
        {44, "Step 9", ""},
        {45, "Step 10", ""},
        {46, "Step 11", ""},
        {47, "Step 12", ""},
        {48, "Step 13", ""},
        {49, "Step 14", ""},
        {50, "Step 15", ""},
        {51, "Step 16", ""},
        {52, "Pitch Wheel", ""},
        {53, "Mod Wheel", ""},
        {54, "Aftertouch", ""},
    };
    return names;
}

} // namespace Quorvane::CommonPanel
