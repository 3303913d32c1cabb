/*
 * Fills the four category lists of the page and ties the panel's buttons and knobs to list
 * entries. The maps hold a category and a position in its list, not a source id, so the order in
 * which the constructor adds entries must agree with the position enums. Once lists and maps are
 * complete, the list boxes are laid out and the first entry, "All", is selected.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8ModQuickFilterSelectScreenPage.h"

#include "UI/Panel/ModulationSources/ModulationSources.h"

namespace Quorvane::Tessal8Panel {

namespace {

enum Category : int { kSynthFx = 0, kControllers = 1, kModKnobs = 2, kGenerators = 3 };

struct Named {
    int kind;
    int value;
    const char* name;
};

constexpr Named kSynthFxEntries[] = {
    {0, 0, "All"},          {21, 0, "Master Lane"}, {22, 0, "Timing Lane"}, {23, 0, "Sample Lane"},
    {24, 0, "Pitch Lane"},  {25, 0, "Shape Lane"},  {26, 0, "Gate Lane"},   {27, 0, "Step Seq Lane"},
    {3, 0, "Filter"},       {4, 0, "Pitch"},        {5, 0, "Amp"},          {6, 0, "Pre FX"},
    {7, 0, "Mod FX"},       {8, 0, "Delay"},        {9, 0, "Reverb"},       {10, 0, "EQ"},
    {2, 0, "Arpeggiator"},
};
// The controller entries of keyMap are positions in this array: position 1 is source 5, and
// position 14 is source 244. Inserting an id in the middle would shift them.
constexpr int kControllerSources[] = {0, 5, 139, 140, 68, 243, 253, 254, 255, 246, 247, 248, 249, 252, 244, 245};
constexpr Named kGeneratorEntries[] = {
    {17, 711, "Filter Env"}, {18, 831, "Amp Env"}, {19, 715, "Pitch Env"}, {20, 0, "Vector Env"},
    {13, 719, "Filter LFO"}, {14, 723, "Amp LFO"}, {15, 727, "Pitch LFO"}, {16, 731, "Pan LFO"},
};
constexpr int kGeneratorSources[] = {703, 707, 735, 739, 1, 2, 3, 250, 251, 309};

// Positions in the lists above.
enum SynthFx : int { kFirstLaneEntry = 1, kFilter = 8, kPitch = 9, kAmp = 10, kPreFx = 11, kArpeggiator = 16 };
// Positions run on from kGeneratorEntries into kGeneratorSources: eight named entries take 0 to 7,
// so kTempo = 12 is the fifth id of the second array, source 1.
enum Generator : int { kFilterEnv = 0, kVectorEnv = 3, kFilterLfo = 4, kTempo = 12 };

} // namespace

Tessal8ModQuickFilterSelectScreenPage::Tessal8ModQuickFilterSelectScreenPage(CommonPanel::FrontPanel* panel,
                                                                             PanelObjectScreen* screen)
    : Tessal8CategoryValuePageBase(panel, screen)
{
    const CommonPanel::ModulationSources& sources = panel->GetModulationSources();
    for (const Named& entry : kSynthFxEntries)
        mLists[kSynthFx]->Add(entry.kind, entry.value, entry.name);
    for (const int id : kControllerSources)
        mLists[kControllers]->Add(kSourceKind, id, sources.GetName(id));
    // Each knob has a kind of its own: 28 to 35 go with sources 259 to 266, and the next loop
    // pairs 36 to 43 with 277 to 284.
    for (int knob = 0; knob < 8; ++knob)
        mLists[kModKnobs]->Add(28 + knob, 259 + knob, sources.GetName(259 + knob));
    for (int knob = 0; knob < 8; ++knob)
        mLists[kModKnobs]->Add(36 + knob, 277 + knob, sources.GetName(277 + knob));
    for (const Named& entry : kGeneratorEntries)
        mLists[kGenerators]->Add(entry.kind, entry.value, entry.name);
    for (const int id : kGeneratorSources)
        mLists[kGenerators]->Add(kSourceKind, id, sources.GetName(id));

    for (int lane = 0; lane < 7; ++lane)
        buttonMap[60 + lane] = {kSynthFx, kFirstLaneEntry + lane};
    buttonMap[18] = {kSynthFx, kFilter};
    // Buttons 11 to 14 select Pre FX, Mod FX, Delay and Reverb, which must stay adjacent in the
    // list.
    for (int effect = 0; effect < 4; ++effect)
        buttonMap[11 + effect] = {kSynthFx, kPreFx + effect};
    buttonMap[32] = {kSynthFx, kArpeggiator};
    for (int envelope = 0; envelope < 3; ++envelope)
        buttonMap[73 + envelope] = {kGenerators, kFilterEnv + envelope};
    buttonMap[76] = {kGenerators, kVectorEnv};
    for (int lfo = 0; lfo < 4; ++lfo)
        buttonMap[77 + lfo] = {kGenerators, kFilterLfo + lfo};
    buttonMap[33] = {kGenerators, kTempo};
    keyMap[19] = {kSynthFx, kFilter};
    keyMap[72] = {kSynthFx, kAmp};
    keyMap[53] = {kControllers, 1};
    keyMap[52] = {kControllers, 5};
    keyMap[54] = {kControllers, 14};
    keyMap[91] = {kControllers, 2};
    keyMap[92] = {kControllers, 3};
    // Knobs 20 and 21 lead to the filter without Shift and to the pitch with it.
    plainKeyMap[20] = {kSynthFx, kFilter};
    plainKeyMap[21] = {kSynthFx, kFilter};
    shiftKeyMap[20] = {kSynthFx, kPitch};
    shiftKeyMap[21] = {kSynthFx, kPitch};

    LayOutListBoxes();
    SelectCategoryValue(0, 0);
}

} // namespace Quorvane::Tessal8Panel
