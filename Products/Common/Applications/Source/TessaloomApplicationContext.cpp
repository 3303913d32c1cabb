/*
 * Answers the product's questions about file extensions and category names from two constant
 * tables, and sets up the look and feel, the instrument client and the supported product when the
 * context is made. A lookup walks its table from the top and stops at the first row whose type
 * matches and whose lane is null or equal to the one given. Category rows hold only a key; the
 * names themselves come from the product's data type table. The lookups change no state of the
 * context.
 */
#include "Products/Common/Applications/Source/TessaloomApplicationContext.h"

#include "Database/SoundDatabase.pb.h"
#include "Products/Common/Applications/Source/TessaloomClientConnection.h"
#include "Products/Common/Applications/Source/TessaloomLookAndFeel.h"
#include "Products/Tessal8/Product/DataTypes/Tessal8DataTypeTable.h"

namespace Quorvane::Tessaloom {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

struct ExtensionRow {
    const char* storageTypeName;
    const char* laneName;  // null: any lane
    const char* extension;
};

// Row order is also the order of the list GetTypeExtensions returns. The value lanes share one
// storage type name, so the lane name picks their row: RhythmicStepGeneratorLane with Gate Lane
// passes the Sample and Pitch rows and gives tlmgateln.
constexpr ExtensionRow kExtensions[] = {
    {"Performance", nullptr, "tlmperf"},
    {"Program", nullptr, "tlmprog"},
    {"Scale", nullptr, "tlmscale"},
    {"SoundList", nullptr, "tlmsetlist"},
    {"Effect", nullptr, "tlmeffect"},
    {"WaveSequencer", nullptr, "tlmwaveseq"},
    {"RhythmicStepGeneratorMasterControl", nullptr, "tlmmasterln"},
    {"TimingLane", nullptr, "tlmtimingln"},
    {"RhythmicStepGeneratorLane", "Sample Lane", "tlmsampleln"},
    {"RhythmicStepGeneratorLane", "Pitch Lane", "tlmpitchln"},
    {"RhythmicStepGeneratorLane", "Gate Lane", "tlmgateln"},
    {"RhythmicStepGeneratorLane", "Shape Lane", "tlmshapeln"},
    {"RhythmicStepGeneratorLane", "Step Seq Lane", "tlmstepseqln"},
};

struct CategoryRow {
    int dataType;
    const char* laneName;  // null: any lane
    int typeKey;
};

constexpr CategoryRow kCategories[] = {
    {Db::DATA_TYPE_MULTISAMPLE, nullptr, 6},
    {Db::DATA_TYPE_PROGRAM, nullptr, 3},
    {Db::DATA_TYPE_PERFORMANCE, nullptr, 2},
    {Db::DATA_TYPE_SCALE, nullptr, 5},
    {Db::DATA_TYPE_WAVE_SEQUENCER, nullptr, 12},
    {Db::DATA_TYPE_EFFECT, nullptr, 4},
    {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL, nullptr, 7},
    {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE, nullptr, 8},
    {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Sample Lane", 13},
    {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Pitch Lane", 9},
    {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Shape Lane", 10},
    {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Gate Lane", 14},
    {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Step Seq Lane", 11},
    {Db::DATA_TYPE_SOUND_LIST, nullptr, 0},
};

} // namespace

TessaloomApplicationContext::TessaloomApplicationContext(std::unique_ptr<Common::InstrumentClient> client)
{
    ShareLookAndFeel(std::make_unique<TessaloomLookAndFeel>());
    // A client passed in is taken over by the context; only null makes a connection here.
    SetClient(client != nullptr ? std::move(client) : MakeTessaloomClientConnection());
    AddSupportedProduct({kProductName, kModelCode, kMinimumVersion});
}

TessaloomApplicationContext::~TessaloomApplicationContext() = default;

std::string TessaloomApplicationContext::GetExtensionForType(const std::string& storageTypeName,
                                                             const std::string& laneName) const
{
    for (const ExtensionRow& row : kExtensions) {
        if (storageTypeName == row.storageTypeName && (row.laneName == nullptr || laneName == row.laneName))
            return row.extension;
    }
    // Reached too by a value lane whose name has no row, so callers get this text and not an empty
    // string.
    return "unknown";
}

std::vector<std::string> TessaloomApplicationContext::GetTypeExtensions() const
{
    std::vector<std::string> extensions;
    for (const ExtensionRow& row : kExtensions)
        extensions.emplace_back(row.extension);
    extensions.emplace_back(GetBundleExtension());
    return extensions;
}

std::vector<std::string> TessaloomApplicationContext::GetRegisteredExtensions() const
{
    // The 13 rows and the bundle make 14 entries; the backup extension comes last as the
    // fifteenth.
    std::vector<std::string> extensions = GetTypeExtensions();
    extensions.emplace_back(GetBackupExtension());
    return extensions;
}

std::vector<std::string> TessaloomApplicationContext::GetCategoryNames(int dataType, const std::string& laneName) const
{
    for (const CategoryRow& row : kCategories) {
        if (row.dataType != dataType || (row.laneName != nullptr && laneName != row.laneName))
            continue;
        // The first matching row decides: a key without a record gives an empty list, and no later
        // row is tried.
        const CommonProduct::CategoryRecord* record = Tessal8::GetDataTypeTable().FindCategoryList(row.typeKey);
        return record != nullptr ? record->names : std::vector<std::string>{};
    }
    return {};
}

} // namespace Quorvane::Tessaloom
