/*
 * Translates between data types, file extensions and storage type names, all from one constant
 * table. The extension lookup uses the data type as an index while the name lookup scans the rows,
 * so each row must stand at the position given by its dataType.
 */
#include "Storage/SoundFileKinds.h"

#include <array>

namespace Quorvane {

namespace {

constexpr std::string_view kUnknownExtension = ".quorvane";

const std::array<SoundFileKind, 20> kKinds{{
    {0, kUnknownExtension, {}},
    {1, ".sample", {"Sample"}},
    {2, ".multisample", {"MultiSample"}},
    {3, ".multisampleset", {"MultiSampleSet"}},
    {4, ".program", {"Program"}},
    {5, ".performance", {"Performance"}},
    {6, ".arpeggiopattern", {"ArpeggiatorPatternParams"}},
    {7, ".mrxpianotype", {"MrxPianoType"}},
    {8, ".scale", {"Scale"}},
    {9, ".waveseq", {"RhythmicStepGenerator", "WaveSequencer"}},
    {10, ".stepseq", {"StepSequencer"}},
    {11, ".classicveg", {"ClassicVectorEG"}},
    {12, ".effect", {"Effect"}},
    {13, ".rsgmastercontrol", {"RhythmicStepGeneratorMasterControl"}},
    {14, ".rsgtiminglane", {"TimingLane"}},
    {15, ".rsgvaluelane", {"RhythmicStepGeneratorLane"}},
    {16, ".soundlist", {"SoundList"}},
    {17, ".multilanestepseq", {"MultiLaneStepSequencer"}},
    {18, ".gryzephysics", {"GryzePhysics"}},
    {19, ".wavetable", {"WaveTable"}},
}};

} // namespace

std::span<const SoundFileKind> GetSoundFileKinds()
{
    return kKinds;
}

std::string_view GetFileExtensionForDataType(int dataType)
{
    // Both ends are tested: -1 and 20 give the unknown extension, 9 gives ".waveseq".
    if (dataType < 0 || dataType >= static_cast<int>(kKinds.size()))
        return kUnknownExtension;
    return kKinds[static_cast<size_t>(dataType)].extension;
}

int GetDataTypeForStorageTypeName(std::string_view name)
{
    for (const SoundFileKind& kind : kKinds) {
        for (std::string_view typeName : kind.storageTypeNames) {
            // Unused places are passed over, so an empty name ends at 0. Either name of row 9
            // gives 9.
            if (!typeName.empty() && typeName == name)
                return kind.dataType;
        }
    }
    return 0;
}

} // namespace Quorvane
