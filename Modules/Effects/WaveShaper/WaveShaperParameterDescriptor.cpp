/*
 * Holds the curve names and hands them to the list descriptor, with compile-time checks that tie
 * list positions to the stored enumeration.
 */
#include "Modules/Effects/WaveShaper/WaveShaperParameterDescriptor.h"

#include "Effects/WaveShaper/WaveShaperEffect.pb.h"

namespace Quorvane {

namespace {

// A text's position is its stored number, so reordering or inserting one would change which curve
// an existing setting names. Extra texts fail to compile, but missing ones would leave null
// pointers at the end.
const char* const kWaveTexts[WaveShaperParameterDescriptor::kCount] = {
    "Sine",          "2 Cycle",      "Frequency 3", "Frequency 7",  "10 Cycle",       "Cocoon",
    "Double Sine",   "Phase",        "20 Cycle",    "Attack Up",    "Symmetry",       "Frequency 8",
    "Resonant 1",    "Resonant 2",   "Zinger",      "Geo Graphic",  "Reptile",        "Sync Ster",
    "Profile",       "Star",         "Take1",       "Vital Signs",  "Forest",         "Zigzag",
    "High Pass",     "Line Sine 1",  "Ws Bass",     "Soft Curve",   "Smoothy",        "Log Sine 1",
    "Take 2",        "Take 3",       "Take 4",      "Take 5",       "Experiment",     "Real Steep",
    "Pulse 5",       "Boww Bass",    "Pulse Octave", "Inverter 1",  "Integers",       "Super Square",
    "Line Sine 2",   "Comb",         "Snake",       "Rezzo",        "Super Resonant", "Accordion",
    "Triangles",     "Inverter 2",   "7th Resonant", "Waves",       "Take 6",         "Exciter",
    "Booster",       "Claver",       "Soft Road",   "Rubber",       "Parabola",       "Wurly"};

// The list's positions are the enumeration's numbers.
static_assert(ZarnProtocolMessage::WaveShaperEffect_WaveType_SINE == 0);
// Positions 0, 20, 45 and 59 are pinned at compile time; those between rest on the order of the
// texts.
static_assert(ZarnProtocolMessage::WaveShaperEffect_WaveType_TAKE1 == 20);
static_assert(ZarnProtocolMessage::WaveShaperEffect_WaveType_REZZO == WaveShaperParameterDescriptor::kFallback);
static_assert(ZarnProtocolMessage::WaveShaperEffect_WaveType_WURLY == WaveShaperParameterDescriptor::kCount - 1);

} // namespace

// The base's 60 and 45 repeat kCount and kFallback and must change with them.
WaveShaperParameterDescriptor::WaveShaperParameterDescriptor(const char* name)
    : EffectListParameterDescriptor<60, 45>(name, kWaveTexts, true)
{
}

} // namespace Quorvane
