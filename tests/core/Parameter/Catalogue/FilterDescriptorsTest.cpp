/*
 * Checks the five filter descriptors, all of them string lists: their names, ranges and
 * consecutive ids first, then how a list position turns into a text and into a stored number. Both
 * tests fetch the group through D, which builds the catalogue beforehand, so either can run alone.
 * A stored number need not equal the list position, and values outside a list have a defined
 * result.
 */
#include "Parameter/Catalogue/FilterDescriptors.h"

#include <gtest/gtest.h>

#include "Parameter/Catalogue/DescriptorCatalogue.h"

namespace Quorvane {
namespace FilterDescriptorsTests {

const FilterDescriptors& D()
{
    DescriptorCatalogue::Build();
    return GetFilterDescriptors();
}

ParameterValue Int(int v) { return ParameterValue(std::int32_t{v}); }

TEST(FilterDescriptorsTest, NamesRangesAndOrder)
{
    const auto& d = D();
    const ParameterDescriptor* all[] = {&d.filterType, &d.fourPoleResonanceType, &d.resonanceBass,
                                        &d.twoPoleMultiFilterType, &d.twoPoleMultiFilterPreset};
    const char* names[] = {"Filter Type", "Four Pole Filter Resonance Type", "MultiMode Filter Resonance Bass Type",
                           "MultiMode Filter Type", "MultiMode Filter Preset"};
    const int maxima[] = {15, 1, 1, 21, 9};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(all[i]->GetName(), names[i]);
        EXPECT_EQ(all[i]->GetMinimumInt(), 0);
        EXPECT_EQ(all[i]->GetMaximumInt(), maxima[i]);
        EXPECT_FALSE(all[i]->CanModulate());
        EXPECT_EQ(all[i]->GetType(), ParameterDescriptor::STRING_LIST);
        // The first entry has no predecessor, so the id check starts at the second. The array must
        // therefore list the members in id order.
        if (i > 0) {
            EXPECT_EQ(all[i]->GetID(), all[i - 1]->GetID() + 1);
        }
    }
}

TEST(FilterDescriptorsTest, TextsAndStoredForms)
{
    const auto& d = D();
    EXPECT_EQ(d.filterType.ConvertValueToText(Int(7)), "LPF Vantrel Rev. 3");
    EXPECT_EQ(d.filterType.ConvertTextToValue("HPF ZR-90"), Int(10));
    // Stored filter types are numbered apart from the list: position 4 is stored as 16, stored 20
    // reads back as position 15, and stored 24 reads as position 0.
    EXPECT_EQ(d.filterType.ConvertValueToStorage(Int(4)), Int(16));
    EXPECT_EQ(d.filterType.ConvertValueFromStorage(Int(24)), Int(0));
    EXPECT_EQ(d.filterType.ConvertValueFromStorage(Int(20)), Int(15));
    // Stored presets count from 1, as position 0 is stored as 1. Stored 0 and stored 12 both read
    // as position 9, the last one.
    EXPECT_EQ(d.twoPoleMultiFilterPreset.ConvertValueFromStorage(Int(0)), Int(9));
    EXPECT_EQ(d.twoPoleMultiFilterPreset.ConvertValueFromStorage(Int(12)), Int(9));
    EXPECT_EQ(d.twoPoleMultiFilterPreset.ConvertValueToStorage(Int(0)), Int(1));
    EXPECT_EQ(d.twoPoleMultiFilterType.ConvertValueToText(Int(21)), "Manual");
    EXPECT_EQ(d.twoPoleMultiFilterType.ConvertValueToStorage(Int(13)), Int(13));
    EXPECT_EQ(d.fourPoleResonanceType.ConvertValueToText(Int(1)), "High");
    // 2 lies past the maximum of 1 and gives an empty text, not that of the nearest entry.
    EXPECT_EQ(d.fourPoleResonanceType.ConvertValueToText(Int(2)), "");
    EXPECT_EQ(d.fourPoleResonanceType.GetMaxTextLength(), 8);
    EXPECT_EQ(d.resonanceBass.ConvertValueToText(Int(1)), "Tight");
    EXPECT_EQ(d.resonanceBass.GetMaxTextLength(), 5);
}

} // namespace FilterDescriptorsTests
} // namespace Quorvane
