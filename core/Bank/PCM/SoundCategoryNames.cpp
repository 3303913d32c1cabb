/*
 * Looks up sound category and sub-category names in a constant table with one row per category. A
 * number outside the table or an empty slot falls back to a name made from the category number, so
 * both name functions give a non-empty string for every input.
 */
#include "Bank/PCM/SoundCategoryNames.h"

namespace Quorvane {

namespace {

constexpr int kCategoryRows = 18;
constexpr int kNamedCategories = 16;
constexpr int kSubCategorySlots = 8;

struct CategoryRow {
    const char* name;
    const char* subCategories[kSubCategorySlots];
};

// Slots without an initialiser are null, and the first null ends a row's list, so names must fill
// a row from the left without gaps.
constexpr CategoryRow kCategories[kCategoryRows] = {
    {"Keyboard", {"A.Piano", "Synth E.Piano", "Real E.Piano", "Clav/Harpsi"}},
    {"Organ", {"E.Organ", "Pipe Organ", "Drawbar Control"}},
    {"Bell/Mallet", {"Bell", "Mallet"}},
    {"Strings", {"Ensemble", "Solo"}},
    {"Vocal/Airy", {"Vocal", "Airy"}},
    {"Brass", {"Ensemble", "Solo"}},
    {"Woodwind/Reed", {"Woodwind", "Reed"}},
    {"Guitar/Plucked", {"A.Guitar", "E.Guitar", "Plucked"}},
    {"Bass/Synth Bass", {"Synth Bass", "A.Bass", "E.Bass"}},
    {"SlowSynth", {"Bright", "Dark", "Sweep"}},
    {"FastSynth", {"Short Release", "Long Release"}},
    {"LeadSynth", {"Hard", "Soft"}},
    {"MotionSynth", {"Motion", "Rhythmic"}},
    {"SFX", {"Natural", "Synthetic"}},
    {"Short Decay/Hit", {"Short Decay", "Hit"}},
    {"Drums", {"Natural Drums", "Dance Drums", "Perc"}},
    {nullptr, {}},
    {nullptr, {}},
};

std::string UserName(int number)
{
    return "User " + std::to_string(number);
}

} // namespace

int GetSubCategoryCount(int category)
{
    if (category < 0 || category >= kNamedCategories)
        return 0;
    int count = 0;
    // The slot limit is tested first, so a row with all eight slots filled is not read past its
    // end. Category 1 stops at index 3 and gives 3.
    while (count < kSubCategorySlots && kCategories[category].subCategories[count] != nullptr)
        ++count;
    return count;
}

std::string GetCategoryName(int category)
{
    if (category >= 0 && category < kCategoryRows && kCategories[category].name != nullptr)
        return kCategories[category].name;
    return UserName(category);
}

std::string GetSubCategoryName(int category, int index)
{
    if (category >= 0 && category < kCategoryRows && index >= 0 && index < kSubCategorySlots) {
        // Index 3 of category 1 is null, so the result is "User 1".
        if (const char* name = kCategories[category].subCategories[index])
            return name;
    }
    // The category number, as for an unnamed category.
    return UserName(category);
}

} // namespace Quorvane
