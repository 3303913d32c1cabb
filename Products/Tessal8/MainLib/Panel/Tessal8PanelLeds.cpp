/*
 * Holds the panel's LED table and derives the hardware descriptors and the name list from it. Both
 * results are built by walking the same rows in order, so position i in either one describes the
 * same LED.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelLeds.h"

namespace Quorvane::Tessal8Panel {

namespace {

// Every descriptor gets this same brightness limit.
constexpr int kMaxBrightness = 127;

} // namespace

const std::vector<LedRow>& GetLeds()
{
    // Rows must stay in index order without gaps, because the derived lists carry no index of
    // their own: a row put in the middle would shift the descriptors and names of all rows after
    // it. The last column is the controller: LEDs 0 to 14, 24 to 43 and 74 to 78 are on controller
    // 1, the others on controller 0.
    static const std::vector<LedRow> leds = {
        {0, "Perform", 1},
        {1, "Utility", 1},
        {2, "Mod", 1},
        {3, "Write", 1},
        {4, "Shift", 1},
        {5, "\xC3\x97", 1},
        {6, "Pre Fx", 1},
        {7, "Mod Fx", 1},
        {8, "Delay", 1},
        {9, "Reverb", 1},
        {10, "Pre Fx On", 1},
        {11, "Mod Fx On", 1},
        {12, "Delay On", 1},
        {13, "Reverb On", 1},
        {14, "LFO Sync Notes", 1},
        {15, "Octave Down", 0},
        {16, "Octave Up", 0},
        {17, "Arpeggiator", 0},
        {18, "Tap Tempo", 0},
        {19, "Set List", 0},
        {20, "WSeq Steps", 0},
        {21, "Timing Tempo", 0},
        {22, "Sync Notes", 0},
        {23, "Random Order", 0},
        {24, "Bank A", 1},
        {25, "Bank B", 1},
        {26, "Bank C", 1},
        {27, "Bank D", 1},
        {28, "Step 1", 1},
        {29, "Step 2", 1},
        {30, "Step 3", 1},
        {31, "Step 4", 1},
        {32, "Step 5", 1},
        {33, "Step 6", 1},
        {34, "Step 7", 1},
        {35, "Step 8", 1},
        {36, "Step 9", 1},
        {37, "Step 10", 1},
        {38, "Step 11", 1},
        {39, "Step 12", 1},
        {40, "Step 13", 1},
        {41, "Step 14", 1},
        {42, "Step 15", 1},
        {43, "Step 16", 1},
        {44, "Layer A", 0},
        {45, "Layer B", 0},
        {46, "Layer C", 0},
        {47, "Layer D", 0},
        {48, "Layer A On", 0},
        {49, "Layer B On", 0},
        {50, "Layer C On", 0},
        {51, "Layer D On", 0},
        {52, "Wave Sequence Select", 0},
        {53, "Master", 0},
        {54, "Timing", 0},
        {55, "Sample", 0},
        {56, "Pitch", 0},
        {57, "Shape", 0},
        {58, "Gate", 0},
        {59, "Step Seq", 0},
        {60, "Master On", 0},
        {61, "Note Advance", 0},
        {62, "Loop Mode ->", 0},
        {63, "Loop Mode <->", 0},
        {64, "Loop Mode <-", 0},
        {65, "Envelope Filter", 0},
        {66, "Envelope Amp", 0},
        {67, "Envelope Pitch", 0},
        {68, "Envelope Vector", 0},
        {69, "Envelope Vol", 0},
        {70, "Dravnik", 0},
        {71, "ZR90", 0},
        {72, "HPF", 0},
        {73, "More", 0},
        {74, "LFO Filter", 1},
        {75, "LFO Amp", 1},
        {76, "LFO Pitch", 1},
        {77, "LFO Pan", 1},
        {78, "LFO Tempo Sync", 1},
        {79, "Performance Mod Knobs", 0},
    };
    return leds;
}

std::vector<std::optional<TovikPi::PanelCommands::LedDescriptor>> MakeLedDescriptors()
{
    using Descriptor = TovikPi::PanelCommands::LedDescriptor;
    std::vector<std::optional<Descriptor>> descriptors;
    // The channel is the panel-wide LED index and does not restart per controller: "Step 1" is
    // channel 28 on controller 1, "Layer A" channel 44 on controller 0. Only the first of the
    // three channel values carries an index, as the descriptor is single-colour. The element type
    // is optional, yet each row yields a filled descriptor.
    for (const LedRow& row : GetLeds())
        descriptors.push_back(Descriptor{Descriptor::kSingleColour, row.mcu, {row.led, 0, 0}, kMaxBrightness});
    return descriptors;
}

std::vector<std::string> MakeLedNames()
{
    std::vector<std::string> names;
    // Each name is copied into its own string, so the caller may change the returned list without
    // touching the table.
    for (const LedRow& row : GetLeds())
        names.emplace_back(row.name);
    return names;
}

} // namespace Quorvane::Tessal8Panel
