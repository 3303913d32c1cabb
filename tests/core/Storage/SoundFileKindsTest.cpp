/*
 * Checks the table that ties the number of each sound file kind to its file extension and storage
 * type names, along with the lookups by number and by name. The whole table is spelled out here,
 * so adding or renaming a kind means changing the expected rows too.
 */
#include "Storage/SoundFileKinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Quorvane {
namespace {

TEST(SoundFileKindsTest, TheTableHasEveryDataTypeOnceWithItsExtensionAndNames)
{
    struct Row {
        int dataType;
        const char* extension;
        std::set<std::string> names;
    };
    const Row expected[] = {
        {0, ".quorvane", {}},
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
    };
    const auto kinds = GetSoundFileKinds();
    // Stops the test on a size mismatch, since the loop indexes expected by the table's own
    // length.
    ASSERT_EQ(kinds.size(), std::size(expected));
    for (size_t i = 0; i < kinds.size(); ++i) {
        const Row& row = expected[i];
        EXPECT_EQ(kinds[i].dataType, row.dataType);
        EXPECT_EQ(kinds[i].extension, row.extension) << row.dataType;
        EXPECT_EQ(GetFileExtensionForDataType(row.dataType), row.extension) << row.dataType;
        std::set<std::string> names;
        for (std::string_view name : kinds[i].storageTypeNames) {
            // Empty entries do not count as names. Collecting into a set also leaves the order of
            // names within a kind unchecked, which matters for type 9 with its two.
            if (!name.empty())
                names.emplace(name);
        }
        EXPECT_EQ(names, row.names) << row.dataType;
        for (const std::string& name : row.names)
            EXPECT_EQ(GetDataTypeForStorageTypeName(name), row.dataType) << name;
    }
}

TEST(SoundFileKindsTest, OtherValuesAndNamesAreTheUnknownKind)
{
    // 0 is the unknown kind itself, and 20 is one past the last type, 19.
    for (const int dataType : {0, 20, -1, 1000})
        EXPECT_EQ(GetFileExtensionForDataType(dataType), ".quorvane") << dataType;
    // Names have to match exactly: a lower-case first letter or a trailing space is enough to give
    // 0.
    for (const char* name : {"program", "", "ObjectInfo", "Sample ", "Unknown"})
        EXPECT_EQ(GetDataTypeForStorageTypeName(name), 0) << name;
}

} // namespace
} // namespace Quorvane
