/*
 * Links three views of each filter choice: its list position, its text and its stored number. The
 * text and number tables are both indexed by position, and a TableListParameterDescriptor joins
 * each pair. The enums name only those positions that have a constant, and their values are
 * positions, not stored numbers. Reordering a list therefore means moving the same entry in both
 * tables and updating the enum.
 */
#pragma once

#include <array>
#include <cstdint>

#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "SubRate/Components/Filter/MultiModeFilter/FourPoleResonantFilter.pb.h"
#include "SubRate/Components/Filter/MultiModeFilter/MultiModeFilterCommon.pb.h"
#include "SubRate/Components/Filter/MultiModeFilter/TwoPoleMultiFilter.pb.h"

namespace Quorvane {

// Filter models of the dynamic filter slot, by list position.
enum class DynamicFilterType : std::int32_t { Bypass = 0, MultiFilter = 15 };
// Manual is the last of the 22 positions.
enum class TwoPoleMultiFilterType : std::int32_t { LowPass = 0, Manual = 21 };
// Custom is position 9 but is stored as 0, so this constant must not be compared with a stored
// preset number.
enum class TwoPoleMultiFilterPreset : std::int32_t { Custom = 9 };
enum class FourPoleResonanceType : std::int32_t { Standard = 0, High = 1 };
enum class MultiModeFilterResonanceBassType : std::int32_t { Full = 0, Tight = 1 };

// Sizes both filter type tables. Too many entries fail to compile, but too few leave null texts or
// zero numbers at the end, so raise the count and both tables together.
inline constexpr int kFilterTypeCount = 16;
// Positions follow the display order and differ from the stored numbers: "HPF 2-pole" is position
// 8 and is stored as 13, while "Multi Filter" is position 15 and is stored as 20.
inline constexpr const char* kFilterTypeTexts[kFilterTypeCount] = {
    "Bypass",     "LPF Simple 2-pole", "LPF Simple 4-pole",  "LPF 2-pole",         "LPF 4-pole",
    "LPF ZR-90",  "LPF Dravnik",       "LPF Vantrel Rev. 3", "HPF 2-pole",         "HPF 4-pole",
    "HPF ZR-90",  "BPF 2-pole",        "BPF 4-pole",         "Band Reject 2-pole", "Band Reject 4-pole",
    "Multi Filter",
};
// The field number of the chosen filter message of a stored Filter.
inline constexpr std::array<std::int32_t, kFilterTypeCount> kFilterTypeStoredNumbers = {
    1, 10, 11, 12, 16, 22, 23, 26, 13, 17, 21, 14, 18, 15, 19, 20,
};

inline constexpr int kTwoPoleMultiFilterTypeCount = 22;
inline constexpr const char* kTwoPoleMultiFilterTypeTexts[kTwoPoleMultiFilterTypeCount] = {
    "Low Pass",  "High Pass", "Band Pass", "Band Reject", "LP+BP",     "LP-BP",     "LP-HP",     "BP+HP",
    "BP-HP",     "Dry+LP",    "Dry-LP",    "Dry+BP",      "Dry-BP",    "Dry+LP-HP", "Dry+LP-BP", "Dry+BP-LP",
    "Dry+BP-HP", "Dry+HP-LP", "Dry+HP-BP", "LP+HP+BP",    "All On",    "Manual",
};
// Position and stored number are equal throughout this table, unlike the filter types and the
// presets.
inline constexpr std::array<std::int32_t, kTwoPoleMultiFilterTypeCount> kTwoPoleMultiFilterTypeStoredNumbers = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
};

inline constexpr int kTwoPoleMultiFilterPresetCount = 10;
inline constexpr const char* kTwoPoleMultiFilterPresetTexts[kTwoPoleMultiFilterPresetCount] = {
    "LP->HP",        "LP->BP",       "HP->BP",       "HP->BR",       "LP+BP->LP-HP",
    "LP+BP->Dry-LP", "LP-BP->Dry-LP", "LP-BP->BP+HP", "LP-HP->BP+HP", "Custom",
};
// Each position is stored as one more than itself, except the last: "HP->BP" at position 2 becomes
// 3, and "Custom" at position 9 becomes 0.
inline constexpr std::array<std::int32_t, kTwoPoleMultiFilterPresetCount> kTwoPoleMultiFilterPresetStoredNumbers = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 0,
};

inline constexpr const char* kFourPoleResonanceTypeTexts[2] = {"Standard", "High"};
inline constexpr const char* kResonanceBassTexts[2] = {"Full", "Tight"};

using ParameterDescriptorFilterType =
    TableListParameterDescriptor<kFilterTypeCount, 0, std::int32_t, DynamicFilterType>;
using ResonanceTypeParameterDescriptor =
    TableListParameterDescriptor<2, 0, ZarnProtocolMessage::FourPoleResonantFilter_ResonanceType, FourPoleResonanceType>;
using ResonanceBassParameterDescriptor =
    TableListParameterDescriptor<2, 0, ZarnProtocolMessage::MultiModeFilterCommon_ResonanceBass, MultiModeFilterResonanceBassType>;
using ParameterDescriptorTwoPoleMultiFilterType =
    TableListParameterDescriptor<kTwoPoleMultiFilterTypeCount, 0, ZarnProtocolMessage::TwoPoleMultiFilter_MultiFilterMode, TwoPoleMultiFilterType>;
using ParameterDescriptorTwoPoleMultiFilterPreset =
    TableListParameterDescriptor<kTwoPoleMultiFilterPresetCount, 9, ZarnProtocolMessage::TwoPoleMultiFilter_MultiFilterPreset, TwoPoleMultiFilterPreset>;

// The enumerated descriptors of the filters, in id order. None modulates.
struct FilterDescriptors {
    // Its stored type is a plain integer because the number selects a message field; the four
    // descriptors below store protobuf enum values.
    ParameterDescriptorFilterType filterType{"Filter Type", kFilterTypeTexts, kFilterTypeStoredNumbers};
    ResonanceTypeParameterDescriptor fourPoleResonanceType{"Four Pole Filter Resonance Type",
                                                           kFourPoleResonanceTypeTexts, {0, 1}};
    ResonanceBassParameterDescriptor resonanceBass{"MultiMode Filter Resonance Bass Type", kResonanceBassTexts, {0, 1}};
    ParameterDescriptorTwoPoleMultiFilterType twoPoleMultiFilterType{
        "MultiMode Filter Type", kTwoPoleMultiFilterTypeTexts, kTwoPoleMultiFilterTypeStoredNumbers};
    // Its type passes 9, matching the position of "Custom", where the other lists pass 0.
    ParameterDescriptorTwoPoleMultiFilterPreset twoPoleMultiFilterPreset{
        "MultiMode Filter Preset", kTwoPoleMultiFilterPresetTexts, kTwoPoleMultiFilterPresetStoredNumbers};
};

const FilterDescriptors& GetFilterDescriptors();

} // namespace Quorvane
