/*
 * Supplies the built-in table of stored object kinds and the category names that go with them. The
 * constructor copies static rows and name lists into two maps that share the same small integer
 * keys, one for the entries and one for the categories. Lookups search those maps and hand out
 * pointers into them, with null for a missing key, so a result lasts only as long as the table it
 * came from. A sub-category lookup works on the record that a category lookup returned.
 */
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"

#include <utility>

#include "Database/SoundDatabase.pb.h"

namespace Quorvane::CommonProduct {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Stands for a kind without a data type of its own in the sound database; among the common rows
// only Set List Slot uses it.
constexpr std::int32_t NONE = Db::DATA_TYPE_UNKNOWN;
constexpr std::int32_t MULTISAMPLE = Db::DATA_TYPE_MULTISAMPLE;
constexpr std::int32_t PROGRAM = Db::DATA_TYPE_PROGRAM;
constexpr std::int32_t PERFORMANCE = Db::DATA_TYPE_PERFORMANCE;
constexpr std::int32_t SCALE = Db::DATA_TYPE_SCALE;
constexpr std::int32_t EFFECT = Db::DATA_TYPE_EFFECT;
constexpr std::int32_t MASTER_LANE = Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL;
constexpr std::int32_t TIMING_LANE = Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE;
constexpr std::int32_t VALUE_LANE = Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE;
constexpr std::int32_t SET_LIST = Db::DATA_TYPE_SOUND_LIST;

struct EntryRow {
    int key;
    const char* name;
    const char* shortName;
    const char* dialogName;
    std::int32_t write, selection, categoryField, dataType;
    // Null when the kind needs no further text; the constructor stores that as an empty string.
    const char* additionalType;
};

// Keys must be unique, because a later row with the same key would replace the earlier one in the
// map. Keys 9, 10 and 11 carry the same data type, so only the additional type separates them in a
// search; 9 and 11 hold the placeholder here, while 10 already has its text.
const EntryRow kCommonEntries[] = {
    {0, "Set List", "Set List", "Set List", 1, 1, 0, SET_LIST, nullptr},
    {1, "Set List Slot", "Slot", "Set List Slot", 1, 1, 0, NONE, nullptr},
    {2, "Performance", "Perform", "Performance", 1, 1, 0, PERFORMANCE, nullptr},
    {3, "Program", "Program", "Program", 1, 0, 1, PROGRAM, nullptr},
    {4, "Effect", "Effect", "Effect", 0, 0, 1, EFFECT, nullptr},
    {5, "Scale", "Scale", "Scale", 0, 2, 0, SCALE, nullptr},
    {6, "Multisample", "MSample", "MSample", 0, 2, 0, MULTISAMPLE, nullptr},
    {7, "Master Lane", "Master", "Master Lane", 0, 0, 1, MASTER_LANE, nullptr},
    {8, "Timing Lane", "Timing", "Timing Lane", 1, 0, 1, TIMING_LANE, nullptr},
    {9, "Pitch Lane", "Pitch", "Pitch Lane", 1, 0, 1, VALUE_LANE, DataTypeTable::kUnsetAdditionalType},
    {10, "Shape Lane", "Shape", "Shape Lane", 1, 0, 1, VALUE_LANE, "Shape Lane"},
    {11, "Step Seq Lane", "StepSeq", "StepSeqLane", 1, 0, 1, VALUE_LANE, DataTypeTable::kUnsetAdditionalType},
};

using Names = std::vector<std::string>;

// Positions 0 to 14 are the main categories and 15 to 22 the sub-categories in alphabetical order.
// Since a position serves as the category's number, inserting a name in the middle renumbers all
// that follow: Arpeggio is 15 only because User is 14.
CategoryRecord SoundCategories()
{
    CategoryRecord record;
    record.names = {"Bass",     "Lead",      "Pad",        "Synth",       "Bell/Mallet", "Gtr/Plucked",
                    "Percussion", "Piano/Keys", "Brass",    "Woodwind",    "Strings",     "Vocal/Airy",
                    "Seq",      "SFX",       "User",       "Arpeggio",    "Drums",       "Fast Synth",
                    "Just 4 Fun", "Orchestral", "Rhythm Hard", "Rhythm Soft", "Soundscape"};
    // Each sub-category also has to appear in the names above, as that is where it gets its
    // number: Soundscape under Pad is number 22.
    record.subCategories = {
        {"Pad", {"Soundscape"}},
        {"Percussion", {"Drums"}},
        {"Synth", {"Fast Synth"}},
        {"Strings", {"Orchestral"}},
        {"Seq", {"Arpeggio", "Just 4 Fun", "Rhythm Hard", "Rhythm Soft"}},
    };
    return record;
}

// Same layout as the sound categories, with main categories at 0 to 14 and the rest from 15 on.
// Waveform, the last name at 38, is listed under no main category.
CategoryRecord MultisampleCategories()
{
    CategoryRecord record;
    record.names = {"Bass",       "Lead",       "Pad",       "Synth",      "Bell/Mallet", "Pluck",    "Perc",
                    "Keys",       "Brass",      "Woodwind",  "Strings",    "Vocal",       "Seq/Attack", "SFX/Hits",
                    "User",       "Ac Bass",    "Ac Guitar", "Ac Piano",   "Attack",      "Bass FX",  "Brass Ens",
                    "Brass Solo", "Cymbal",     "Drum",      "E Bass",     "E Guitar",    "E Piano",  "Effects",
                    "Guitar FX",  "Hits",       "Keyboard",  "Kick",       "Organ",       "Percussion", "Plucked",
                    "Snare",      "String Ens", "String Solo", "Waveform"};
    record.subCategories = {
        {"Bass", {"Ac Bass", "E Bass", "Bass FX"}},
        {"Pluck", {"Ac Guitar", "E Guitar", "Guitar FX", "Plucked"}},
        {"Perc", {"Kick", "Snare", "Drum", "Cymbal", "Percussion"}},
        {"Keys", {"Ac Piano", "E Piano", "Keyboard", "Organ"}},
        {"Brass", {"Brass Ens", "Brass Solo"}},
        {"Strings", {"String Ens", "String Solo"}},
        {"Seq/Attack", {"Attack"}},
        {"SFX/Hits", {"Hits", "Effects"}},
    };
    return record;
}

// For kinds without sub-categories: the map stays empty, so FindSubCategories answers null for
// every name.
CategoryRecord Plain(Names names)
{
    CategoryRecord record;
    record.names = std::move(names);
    return record;
}

} // namespace

DataTypeTable::DataTypeTable()
{
    for (const EntryRow& row : kCommonEntries) {
        // The values are matched to DataTypeEntry by position, so a field added or moved there
        // must be mirrored here. The null test is needed because a std::string must not be built
        // from a null pointer.
        mEntries[row.key] = DataTypeEntry{row.name,      row.shortName,     row.dialogName, row.write,
                                          row.selection, row.categoryField, row.dataType,
                                          row.additionalType != nullptr ? row.additionalType : ""};
    }
    // Key 1, Set List Slot, gets no list, so FindCategoryList(1) returns null although its entry
    // exists.
    mCategories[0] = Plain({"Factory", "User"});
    mCategories[2] = SoundCategories();
    mCategories[3] = SoundCategories();
    mCategories[4] = Plain({"Factory", "User"});
    mCategories[5] = Plain({"Western", "Eastern", "Modern", "User"});
    mCategories[6] = MultisampleCategories();
    mCategories[7] = Plain({"Tempo", "Time", "User"});
    mCategories[8] = Plain({"Tempo", "Time", "User"});
    mCategories[9] = Plain({"Simple", "Melodic", "Octaves", "Detune", "User"});
    mCategories[10] = Plain({"Simple", "Complex", "User"});
    mCategories[11] = Plain({"Simple", "Complex", "User"});
}

const DataTypeEntry* DataTypeTable::FindCategoryEntry(int key) const
{
    const auto found = mEntries.find(key);
    return found != mEntries.end() ? &found->second : nullptr;
}

const CategoryRecord* DataTypeTable::FindCategoryList(int key) const
{
    const auto found = mCategories.find(key);
    return found != mCategories.end() ? &found->second : nullptr;
}

// Accepts null so that the result of FindCategoryList can be passed on unchecked. The match is
// exact: with the sound categories "Pad" yields Soundscape, while "Bass" is a valid category but
// yields null.
const std::vector<std::string>* DataTypeTable::FindSubCategories(const CategoryRecord* record,
                                                                const std::string& mainCategory)
{
    if (record == nullptr)
        return nullptr;
    const auto found = record->subCategories.find(mainCategory);
    return found != record->subCategories.end() ? &found->second : nullptr;
}

const DataTypeTable& DataTypeTable::Common()
{
    // Constructed on the first call; the language guarantees that concurrent first callers wait
    // for one construction.
    static const DataTypeTable table;
    return table;
}

} // namespace Quorvane::CommonProduct
