/*
 * Translates modulation source ids to stored codes and back, using fixed ranges and no state.
 * ToStorageCode folds the four outputs of a slot into one code, so a stored selection also needs
 * the output index. FromStoredForm adds that index again after FromStorageCode has found the
 * slot's first id. Both directions spell out the same numbers, so a changed range has to be
 * changed in both.
 */
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {
namespace ModulationSourceId {

namespace {

// One step in the code is four steps in the id: firstCode + n reads as firstId + 4 * n.
struct ModulatorRange {
    int firstId;
    std::int32_t firstCode;
    std::int32_t lastCode;
    bool bounded;  // reading checks the range's 128 ids
};

// In the order the stored codes are read (the voice-model range reaches past
// its 128 ids).
constexpr ModulatorRange kModulatorRanges[] = {
    {kFirstPerformanceModulator, 1000, 9998, true},
    {kFirstProgramModulator, 10000, 19998, true},
    {kFirstPatchVoiceModulator, 20000, 29998, true},
    {kFirstPatchCommonModulator, 30000, 39998, true},
    {kFirstVoiceModelSource, 40000, 49998, false},
};

} // namespace

std::int32_t ToStorageCode(int id)
{
    if (id == kOff)
        return 0;
    if (id >= kFirstUnipolarController && id <= kLastUnipolarController)
        return id - 4;
    if (id >= kFirstBipolarController && id <= kLastBipolarController)
        return id + 4;
    if (id >= kPitchBend && id <= kNoteOnTriggerPlusDamper)
        return 258 + (id - kPitchBend);
    switch (id) {
    case kTempo: return 265;
    case kNoteNumber: return 266;
    case kVelocity: return 267;
    case kExpVelocity: return 268;
    case kReleaseVelocity: return 269;
    case kPolyLegato: return 270;
    case kPerformanceNoteCount: return 300;
    case kPerformanceVoiceCount: return 301;
    case kProgramNoteCount: return 310;
    case kProgramVoiceCount: return 311;
    case kPatchVoiceCount: return 312;
    default: break;
    }
    // The four ids share one code: 441 gives 313, and its output 2 survives only in the separately
    // stored index.
    if (id >= kFirstPerformanceVectorEG && id <= kLastPerformanceVectorEG)
        return 313;
    if (id >= kFirstPerformanceGryzePhysics && id <= kLastPerformanceGryzePhysics)
        return 314;
    if (id >= kFirstPerformanceMacro && id <= kLastPerformanceMacro)
        return id + 144;
    if (id >= kFirstProgramMacroModifier && id < kNoProgramMacroModifier)
        return 500 + (id - kFirstProgramMacroModifier);
    // 274 has no code, so 275 and 276 follow directly on 505.
    if (id == 275 || id == 276)
        return 506 + (id - 275);
    if (id >= kFirstProgramMacro && id <= kLastProgramMacro)
        return id + 323;
    // The integer division drops the output: ids 315 to 318 all give 1001.
    if (id >= kFirstPerformanceModulator && id <= kLastPerformanceModulator)
        return 1000 + (id - kFirstPerformanceModulator) / 4;
    if (id >= kFirstProgramModulator && id <= kLastProgramModulator)
        return 10000 + (id - kFirstProgramModulator) / 4;
    if (id >= kFirstPatchVoiceModulator && id <= kLastPatchVoiceModulator)
        return 20000 + (id - kFirstPatchVoiceModulator) / 4;
    if (id >= kFirstPatchCommonModulator && id <= kLastPatchCommonModulator)
        return 30000 + (id - kFirstPatchCommonModulator) / 4;
    if (id >= kFirstVoiceModelSource && (id - kFirstVoiceModelSource) / 4 <= 9999)
        return 40000 + (id - kFirstVoiceModelSource) / 4;
    // 0 is also the code of Off, so an id that ends here reads back as Off.
    return 0;
}

int FromStorageCode(std::int32_t code)
{
    if (code >= 1 && code <= 119)
        return code + 4;
    if (code >= 128 && code <= 246)
        return code - 4;
    if (code >= 258 && code <= 264)
        return kPitchBend + (code - 258);
    switch (code) {
    case 265: return kTempo;
    case 266: return kNoteNumber;
    case 267: return kVelocity;
    case 268: return kExpVelocity;
    case 269: return kReleaseVelocity;
    case 270: return kPolyLegato;
    case 300: return kPerformanceNoteCount;
    case 301: return kPerformanceVoiceCount;
    case 310: return kProgramNoteCount;
    case 311: return kProgramVoiceCount;
    case 312: return kPatchVoiceCount;
    case 313: return kFirstPerformanceVectorEG;
    case 314: return kFirstPerformanceGryzePhysics;
    default: break;
    }
    if (code >= 400 && code <= 411)
        return code - 144;
    if (code >= 500 && code <= 505)
        return kFirstProgramMacroModifier + (code - 500);
    if (code == 506 || code == 507)
        return 275 + (code - 506);
    if (code >= 600 && code <= 631)
        return code - 323;
    for (const ModulatorRange& range : kModulatorRanges) {
        if (code < range.firstCode || code > range.lastCode)
            continue;
        // Offsets are multiples of 4, so slot 31 is the last one accepted: code 1031 gives offset
        // 124 and id 435, while 1032 gives 128 and reads as 0 instead of reaching into the ids
        // that follow the range.
        const int offset = 4 * (code - range.firstCode);
        if (range.bounded && offset >= 127)
            return 0;
        return range.firstId + offset;
    }
    return 0;
}

int FromStoredForm(std::int32_t type, std::int32_t outputIndex, std::int32_t offset)
{
    const int base = FromStorageCode(type);
    // Type 1001 has base 315; with outputIndex 2 the result is 317, whatever offset holds.
    const std::int32_t index = outputIndex != 0 ? outputIndex : offset;
    if (index == 0)
        return base;
    // Without the test on base, an index on a source with a single output would name another
    // source: kVelocity is 253, and 253 + 1 is kExpVelocity.
    if (index < 0 || index > 3 || base < kFirstPerformanceModulator)
        return kOff;
    return base + index;
}

} // namespace ModulationSourceId
} // namespace Quorvane
