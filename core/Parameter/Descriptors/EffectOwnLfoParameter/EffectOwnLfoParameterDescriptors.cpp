/*
 * Hands each list of names to the string-list base together with the descriptor's own storage
 * converter; position links the two, so names and converter tables must keep the same order.
 */
#include "Parameter/Descriptors/EffectOwnLfoParameter/EffectOwnLfoParameterDescriptors.h"

namespace Quorvane {
namespace EffectOwnLfoParameterDescriptors {

namespace {

const char* const kWaveformTexts[] = {"Triangle", "Sine", "Step-Tri", "Step-Sin", "Random"};
const char* const kSweepModeTexts[] = {"LFO", "EG", "Mod"};
const char* const kTypeTexts[] = {"Off", "Common1", "Common2"};

} // namespace

// The clamp keeps the base from reading past the five names; a count of 0 would otherwise make the
// range 0 to -1.
WaveformParameterDescriptor::WaveformParameterDescriptor(const char* name, int count)
    : FixedStringListParameterDescriptor(name, kWaveformTexts, count < 1 ? 1 : (count > 5 ? 5 : count),
                                         &mStorageConverter, false, 0)
{
}

SweepModeParameterDescriptor::SweepModeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kSweepModeTexts, 3, &mStorageConverter, false, 0)
{
}

TypeParameterDescriptor::TypeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kTypeTexts, 3, &mStorageConverter, false, 0)
{
}

} // namespace EffectOwnLfoParameterDescriptors
} // namespace Quorvane
