/*
 * Expands a compact table of runs into one row per panel input. The rows are built on the first
 * call and shared from then on: the hardware entries are made from them, and flags are looked up
 * in them.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelInputMap.h"

namespace Quorvane::Tessal8Panel {

namespace {

using Kind = TovikPi::PanelInputEvent::Kind;
constexpr Kind S = TovikPi::PanelInputEvent::kSwitch;
constexpr Kind R = TovikPi::PanelInputEvent::kRotary;
constexpr Kind A = TovikPi::PanelInputEvent::kAnalog;

// Runs of consecutive inputs on consecutive codes: first input, controller,
// kind, first code, count.
struct Run {
    int firstInput;
    int mcu;
    Kind kind;
    int firstCode;
    int count;
};

// Runs are listed by ascending input, which gives the finished map its order. {73, 0, S, 80, 4}
// yields inputs 73 to 76 on controller 0 with codes 80 to 83. No run covers input 54: one ends at
// 53 and the next starts at 55.
constexpr Run kRuns[] = {
    {0, 0, A, 0, 1},   {1, 1, R, 0, 1},   {2, 1, S, 0, 5},   {7, 1, S, 16, 5},   {12, 1, S, 32, 4},
    {16, 1, A, 9, 2},  {18, 0, S, 52, 1}, {19, 1, A, 0, 3},  {22, 1, A, 4, 5},   {27, 1, S, 52, 1},
    {28, 1, A, 11, 2}, {30, 0, S, 64, 2}, {32, 0, S, 34, 2}, {34, 0, S, 84, 1},  {35, 0, S, 36, 1},
    {36, 1, S, 64, 5}, {41, 1, S, 80, 5}, {46, 1, S, 96, 5}, {51, 1, S, 112, 1}, {52, 1, A, 13, 2},
    {55, 0, S, 0, 5},  {60, 0, S, 16, 5}, {65, 0, S, 48, 2}, {67, 0, S, 32, 1},  {68, 0, A, 1, 2},
    {70, 0, S, 50, 2}, {72, 1, A, 3, 1},  {73, 0, S, 80, 4}, {77, 1, S, 36, 1},  {78, 1, S, 48, 4},
    {82, 0, S, 33, 1}, {83, 0, A, 3, 10},
};

std::vector<InputMapRow> Build()
{
    std::vector<InputMapRow> rows;
    for (const Run& run : kRuns) {
        for (int i = 0; i < run.count; ++i) {
            const int input = run.firstInput + i;
            const int flag = input == 0 ? kVolumeFader : input == 91 ? kReversedAxis : kNoFlag;
            rows.push_back({input, run.mcu, run.kind, run.firstCode + i, flag});
        }
    }
    return rows;
}

} // namespace

const std::vector<InputMapRow>& GetInputMap()
{
    static const std::vector<InputMapRow> rows = Build();
    return rows;
}

std::vector<PanelInputMapEntry> MakeInputMapEntries()
{
    // The flag is not carried into these entries; code that needs it asks GetInputFlag.
    std::vector<PanelInputMapEntry> entries;
    for (const InputMapRow& row : GetInputMap())
        entries.push_back({row.mcu, row.kind, row.code, row.input, false, false});
    return entries;
}

int GetInputFlag(int input)
{
    for (const InputMapRow& row : GetInputMap()) {
        if (row.input == input)
            return row.flag;
    }
    // Input 54 and numbers outside the panel end here, the same answer as for a row without a
    // flag.
    return kNoFlag;
}

} // namespace Quorvane::Tessal8Panel
