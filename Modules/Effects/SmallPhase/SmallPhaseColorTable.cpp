/*
 * Holds the two constant rows; Get returns a reference to static data that stays valid.
 */
#include "Modules/Effects/SmallPhase/SmallPhaseColorTable.h"

namespace Quorvane {

namespace {

constexpr SmallPhaseColorTable kTables[2] = {
    {0.983887017f, 0.139648005f, -0.181823999f, 0.109375f, 0.0f, 0.707916021f, 1.0f, 0.0f, 0.0f},
    {0.988281012f, 0.197998002f, -0.446960002f, 0.544921994f, -0.539062977f, 0.593192995f, 1.00647163f,
     -0.980523348f, 0.986994743f},
};

} // namespace

const SmallPhaseColorTable& SmallPhaseColorTable::Get(int color)
{
    // Every nonzero index selects row 1, so the lookup stays inside the array.
    return kTables[color != 0 ? 1 : 0];
}

} // namespace Quorvane
