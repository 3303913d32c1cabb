#pragma once

#include <cstdint>

namespace Quorvane {

// Modulation source ids: one 32-bit integer names every source. Ids above
// 311 carry an output index, (id + 1) mod 4; every modulator range starts at
// an id whose output index is 0, so a range's slot is (id - first) / 4.
//
// Stored form (message ModulationSource): `type` holds a storage code and
// `output_index` the output index. The conversions below are pure and run
// on any thread.
namespace ModulationSourceId {

constexpr int kOff = 0;
constexpr int kTempo = 1;
constexpr int kPerformanceNoteCount = 2;
constexpr int kPerformanceVoiceCount = 3;
// First and last id of the channel sources (4 itself names nothing).
constexpr int kFirstChannel = 4;
constexpr int kLastChannel = 255;
constexpr int kFirstUnipolarController = 5;    // CC 1
constexpr int kLastUnipolarController = 123;   // CC 119
constexpr int kFirstBipolarController = 124;   // CC 1
constexpr int kLastBipolarController = 242;    // CC 119
constexpr int kPitchBend = 243;
constexpr int kAftertouch = 244;
constexpr int kPolyAftertouch = 245;
constexpr int kGate = 246;
constexpr int kGatePlusDamper = 247;
constexpr int kNoteOnTrigger = 248;
constexpr int kNoteOnTriggerPlusDamper = 249;
constexpr int kProgramNoteCount = 250;
constexpr int kProgramVoiceCount = 251;
constexpr int kNoteNumber = 252;
constexpr int kVelocity = 253;
constexpr int kExpVelocity = 254;
constexpr int kReleaseVelocity = 255;
constexpr int kFirstPerformanceMacro = 256;
constexpr int kLastPerformanceMacro = 267;
// Program macro modifiers: attack, decay, sustain, release, filter
// frequency, filter resonance, (274: none), pitch LFO amount and frequency.
constexpr int kFirstProgramMacroModifier = 268;
constexpr int kNoProgramMacroModifier = 274;
constexpr int kLastProgramMacroModifier = 276;
constexpr int kFirstProgramMacro = 277;
constexpr int kLastProgramMacro = 308;
constexpr int kPolyLegato = 309;
constexpr int kPatchVoiceCount = 310;
constexpr int kFirstPerformanceModulator = 311;
constexpr int kLastPerformanceModulator = 438;
constexpr int kFirstPerformanceVectorEG = 439;
constexpr int kLastPerformanceVectorEG = 442;
constexpr int kFirstPerformanceGryzePhysics = 443;
constexpr int kLastPerformanceGryzePhysics = 446;
constexpr int kFirstProgramModulator = 447;      // also a track's
constexpr int kLastProgramModulator = 574;
constexpr int kFirstPatchCommonModulator = 575;
constexpr int kLastPatchCommonModulator = 702;
constexpr int kFirstPatchVoiceModulator = 703;
constexpr int kLastPatchVoiceModulator = 830;
constexpr int kFirstVoiceModelSource = 831;
// The default last id of a context's source descriptors.
constexpr int kDefaultLastSourceId = 958;
// Ids (modulator slots times outputs) of one modulator range.
constexpr int kModulatorRangeSize = 128;

// (id + 1) mod 4 above 311, else 0.
constexpr int OutputIndexOf(int id)
{
    return id > 311 ? (id + 1) % 4 : 0;
}

// The storage code of `id`; 0 for ids without a stored type (4, 274, ids of
// no range).
std::int32_t ToStorageCode(int id);
// The id a storage code names before the stored output index is added; 0
// for unknown codes and for modulator codes past their range's 128 ids.
int FromStorageCode(std::int32_t code);
// The id a stored (type, output_index) pair names: FromStorageCode(type)
// plus the output index when it is not 0, else plus `offset` (a separately
// stored output index, or 0). The index used must be 0..3 and, when it is
// not 0, the base must be a source with outputs (311 and up); anything else
// reads as Off, never as a neighbouring source.
int FromStoredForm(std::int32_t type, std::int32_t outputIndex, std::int32_t offset);

} // namespace ModulationSourceId

} // namespace Quorvane
