/*
 * Adds the product's own steps to the common randomizer: knob values, the vector envelope and the
 * seven lanes of a wave sequence. A request arrives as an outside scope, ConvertScope turns it
 * into an internal one, and Randomize runs the matching step before handing on to the common
 * class. The overridden steps run the common work and add product steps that open no transaction
 * of their own. Lane numbers tie everything together, since scope, view and table row are all
 * derived from them. Whole-sequence runs depend on lane order, because the gate lane's choice
 * looks at the timing lane.
 */
#include "Products/Tessal8/Product/Tessal8Randomizer.h"

#include <utility>

#include "Bank/Performance.h"
#include "Database/SoundDatabase.h"
#include "Database/UuidText.h"
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Common/MainLib/RandomGenerator.h"
#include "Products/Tessal8/Product/DataTypes/Tessal8DataTypeTable.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/Object.h"
#include "Storage/Uuid.h"

namespace Quorvane::Tessal8 {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using CommonProduct::RandomGenerator;

// The wave-sequence path below is this path continued by "Object|Wave Sequence".
// RandomizeWaveSequence walks the same route in two stages, so a change to one path must be made
// in both places.
constexpr const char* kVelocityLayerPath =
    "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0";
constexpr const char* kWaveSequencePath =
    "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Object|Wave Sequence";
constexpr const char* kVoiceModulatorsPath = "Program|Patches|0|Object|Voice|Modulators";
constexpr const char* kVoiceOutputPath = "Program|Patches|0|Object|Voice|Output";
constexpr const char* kAssignableKnobsPath = "Program|Macro Modifiers|Assignable";
constexpr const char* kPerformanceEffectPath = "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|0";
// A velocity layer's "Type" that plays a wave sequence.
constexpr int kWaveSequenceLayerType = 1;
// The modulators of the voice's "Modulators" that the voice steps load.
constexpr int kFilterEnvelopeModulator = 2;
constexpr int kPitchEnvelopeModulator = 3;
constexpr int kFilterLfoModulator = 4;
constexpr int kAmpLfoModulator = 5;
constexpr int kPitchLfoModulator = 6;
constexpr int kPanLfoModulator = 7;
// The program's assignable knob that scales the wave sequence's speed.
constexpr int kSpeedKnob = 7;
// The lanes that whole-sequence randomizing treats specially.
constexpr int kMasterLane = 0;
constexpr int kPitchLane = 3;
constexpr int kGateLane = 5;

struct Lane {
    const char* path;
    const char* label;
    int dataTypeEntry;
};
// The row position is the lane number. Row 3, the pitch lane, is scope 19 + 3 = 22 and view 5 + 3
// = 8, and it matches kPitchLane; its data-type entry is 9, as the entries do not follow the row
// order. Moving a row therefore shifts its scope and view and breaks the lane constants.
constexpr Lane kLanes[Tessal8Randomizer::kLaneCount] = {
    {"Master Control", "Master Lane", 7},
    {"Timing Lane", "Timing Lane", 8},
    {"Value Lanes|0", "Sample Lane", 13},
    {"Value Lanes|1", "Pitch Lane", 9},
    {"Value Lanes|2", "Shape Lane", 10},
    {"Value Lanes|3", "Gate Lane", 14},
    {"Value Lanes|4", "Step Seq Lane", 11},
};

// Null in gives null out, here and in ChildOf, so lookups can be nested and just the final result
// tested.
Object* FindPath(Object* object, const char* path)
{
    return object != nullptr ? object->FindObjectByPath(path) : nullptr;
}

Object* ChildOf(Object* object, int index)
{
    return object != nullptr ? object->GetChildObject(index) : nullptr;
}

// A missing object or a value that is not an integer counts as no match. Callers rely on this:
// without a timing mode to read, the gate lane takes the preset.
bool IsInt(Object* object, int value)
{
    if (object == nullptr)
        return false;
    const ParameterValue current = object->GetValue();
    return current.GetType() == ParameterValue::INT && current.GetAsInt() == value;
}

} // namespace

Tessal8Randomizer::Environment Tessal8Randomizer::MakeProductEnvironment()
{
    Environment environment;
    environment.modelCode = Product::kProductNameCode;
    // For an unknown key the two outputs are left as they were, and the false result is the sign
    // not to use them.
    environment.findDataTypeEntry = [](int key, int& dataType, std::string& additionalType) {
        const CommonProduct::DataTypeEntry* entry = GetDataTypeTable().FindCategoryEntry(key);
        if (entry == nullptr)
            return false;
        dataType = entry->dataType;
        additionalType = entry->additionalType;
        return true;
    };
    const EffectSlotTable& slots = EffectSlotTable::GetInstance();
    for (int row = 0; row < EffectSlotTable::kRowCount; ++row) {
        const EffectSlotTable::Row& entries = slots.GetRow(row);
        // The row number stays the index of the family list, and the names keep their order within
        // the row; a row with no entries adds no names.
        for (std::uint32_t i = 0; i < entries.count; ++i)
            environment.effectSlotFamilies[static_cast<std::size_t>(row)].emplace_back(entries.entries[i].name);
    }
    return environment;
}

Tessal8Randomizer::Tessal8Randomizer() : Tessal8Randomizer(MakeProductEnvironment()) {}

Tessal8Randomizer::Tessal8Randomizer(Environment environment)
    : Randomizer(kFirstLayerScope, kLayerCount, kViewCount, kFileKindCount, std::move(environment))
{
    // Lanes 0 to 6 fill views 5 to 11, which uses up the kViewCount of 12. Another lane needs a
    // larger view count as well as a new table row.
    for (int lane = 0; lane < kLaneCount; ++lane)
        BuildView(kFirstLaneView + lane, kLanes[lane].dataTypeEntry, {});
    SetFileKind(kFileVectorEG, "Vector EG", "classicvectoreg");
}

// Null for a number outside 0 to 6; RandomizeWaveSequenceLane leans on this as its range check.
const char* Tessal8Randomizer::GetLanePath(int lane)
{
    return lane >= 0 && lane < kLaneCount ? kLanes[lane].path : nullptr;
}

const char* Tessal8Randomizer::GetLaneLabel(int lane)
{
    return lane >= 0 && lane < kLaneCount ? kLanes[lane].label : nullptr;
}

// ----- Scopes -----

bool Tessal8Randomizer::IsModKnobScope(int scope) const
{
    return scope == kScopeModKnobs || scope == kScopePerfModKnobs;
}

int Tessal8Randomizer::ConvertScope(int rpcScope, int scopeIndex) const
{
    switch (rpcScope) {
    case kRpcScopePerformanceModKnobs:
        return kScopePerfModKnobs;
    case kRpcScopeProgramModKnobs:
        return kScopeModKnobs;
    case kRpcScopeSequence:
        return kScopeWaveSequence;
    case kRpcScopeSequenceLane:
        // Lane index 4 gives 19 + 4 = 23, the shape lane. An index outside 0 to 6 becomes
        // kScopeNone, because otherwise it would run into scope numbers that are not lanes.
        return scopeIndex >= 0 && scopeIndex < kLaneCount ? kScopeFirstLane + scopeIndex : kScopeNone;
    default:
        return Randomizer::ConvertScope(rpcScope, scopeIndex);
    }
}

bool Tessal8Randomizer::HandlesScope(int scope) const
{
    // This list has to match the branches of Randomize: a product scope added there must be
    // accepted here too.
    return scope == kScopeModKnobs || scope == kScopePerfModKnobs || scope == kScopeWaveSequence ||
           (scope >= kScopeFirstLane && scope < kScopeFirstLane + kLaneCount) || Randomizer::HandlesScope(scope);
}

void Tessal8Randomizer::Randomize(Object* track, int scope)
{
    // In these branches the step is the whole request, so it is told to open its own transaction.
    if (scope == kScopeModKnobs) {
        RandomizeModKnobs(track, true);
    } else if (scope == kScopePerfModKnobs) {
        RandomizePerformanceModKnobs(true);
    } else if (scope == kScopeWaveSequence) {
        RandomizeWaveSequence(track, true, true);
    } else if (scope >= kScopeFirstLane && scope < kScopeFirstLane + kLaneCount) {
        const int lane = scope - kScopeFirstLane;
        // With `special` false the lane is drawn from its pool, so a request for just the pitch or
        // gate lane does not end in the preset.
        RandomizeWaveSequenceLane(FindPath(track, kWaveSequencePath), lane, kFirstLaneView + lane, false, true);
    }
    // The common dispatcher calls the completion for the product's scopes.
    Randomizer::Randomize(track, scope);
}

// ----- Getters -----

Object* Tessal8Randomizer::GetFilterLfoModulator(Object* modulators)
{
    return ChildOf(modulators, kFilterLfoModulator);
}

Object* Tessal8Randomizer::GetFilterEnvelopeModulator(Object* modulators)
{
    return ChildOf(modulators, kFilterEnvelopeModulator);
}

Object* Tessal8Randomizer::GetPitchLfoModulator(Object* modulators)
{
    return ChildOf(modulators, kPitchLfoModulator);
}

Object* Tessal8Randomizer::GetAmpLfoModulator(Object* modulators)
{
    return ChildOf(modulators, kAmpLfoModulator);
}

Object* Tessal8Randomizer::GetPerformanceEffect()
{
    // Null when nothing sounds or the path does not lead to an object.
    return FindPath(GetSoundingPerformance(), kPerformanceEffectPath);
}

// ----- Overridden steps -----

void Tessal8Randomizer::RandomizePerformance()
{
    Randomizer::RandomizePerformance();
    RandomizeVectorEG(false);
    RandomizePerformanceModKnobs(false);
}

void Tessal8Randomizer::RandomizeLayer(int layer, bool beginTransaction)
{
    Randomizer::RandomizeLayer(layer, beginTransaction);
    Object* track = GetLayerTrack(layer);
    // The mod-knob step works on the group that also holds the speed knob, so the wave-sequence
    // step after it is told to leave the speed alone.
    RandomizeModKnobs(track, false);
    RandomizeWaveSequence(track, false, false);
}

void Tessal8Randomizer::RandomizeProgramSelections(bool withEffects)
{
    Randomizer::RandomizeProgramSelections(withEffects);
    RandomizePerformanceModKnobs(false);
}

void Tessal8Randomizer::RandomizePitch(Object* track, bool beginTransaction)
{
    Randomizer::RandomizePitch(track, beginTransaction);
    // The common pitch step has already run here; a missing envelope modulator leaves out just the
    // preset load.
    Object* envelope = ChildOf(FindPath(track, kVoiceModulatorsPath), kPitchEnvelopeModulator);
    if (envelope != nullptr)
        RandomizeFileObject(envelope->FindChildByName("Object"), kFileAdsr);
}

void Tessal8Randomizer::RandomizeAmp(Object* track, bool beginTransaction)
{
    Randomizer::RandomizeAmp(track, beginTransaction);
    Object* lfo = ChildOf(FindPath(track, kVoiceModulatorsPath), kPanLfoModulator);
    Object* output = FindPath(track, kVoiceOutputPath);
    // Both objects are needed before either is changed, so a voice without the output object does
    // not get a new pan LFO either.
    if (lfo == nullptr || output == nullptr)
        return;
    RandomizeFileObject(lfo->FindChildByName("Object"), kFileLfo);
    // A modulation amount of zero leaves the pan intensity as it is, while the LFO preset is still
    // replaced.
    if (GetModulationAmount() != 0.0f)
        NudgeChild(output, "Pan|0|Intensity", GetModulationAmount());
}

void Tessal8Randomizer::OnTrackProgramChanged(Object* track)
{
    // Knobs are randomized just while program loads are pending; a program change at another time
    // keeps the knob values that came with the program.
    if (GetPendingProgramLoads() != 0)
        RandomizeModKnobs(track, false);
    Randomizer::OnTrackProgramChanged(track);
}

// ----- Product steps -----

void Tessal8Randomizer::RandomizeVectorEG(bool beginTransaction)
{
    Object* vector = FindPath(GetSoundingPerformance(), "Vector EG");
    if (vector == nullptr)
        return;
    // Opened after the null test, so a call with nothing sounding starts no transaction.
    if (beginTransaction)
        BeginTransaction("Randomize Vector EG");
    RandomizeFileObject(vector, kFileVectorEG);
    // Volume control comes on in about one case of twenty.
    const bool volumeControl = RandomGenerator::DrawUnit() < 0.05f;
    // The outcome is written on both sides of the draw, so a switch left on by an earlier run goes
    // off again in about nineteen cases of twenty.
    SetChildValue(vector, "Volume Control", ParameterValue(std::int32_t{volumeControl ? 1 : 0}));
}

void Tessal8Randomizer::RandomizePerformanceModKnobs(bool beginTransaction)
{
    Performance* performance = GetSoundingPerformance();
    if (performance == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Performance Mod Knobs");
    RandomizeKnobValues(performance->FindChildByName("Macro Modifiers"), 3, 8);
}

void Tessal8Randomizer::RandomizeModKnobs(Object* track, bool beginTransaction)
{
    if (track == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Mod Knobs");
    RandomizeKnobValues(track->FindObjectByPath(kAssignableKnobsPath), 0, 8);
}

void Tessal8Randomizer::RandomizeWaveSequence(Object* track, bool randomizeSpeed, bool beginTransaction)
{
    if (track == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Wave Sequence");
    Object* layer = track->FindObjectByPath(kVelocityLayerPath);
    if (layer == nullptr)
        return;
    Object* type = layer->FindChildByName("Type");
    // Writing just on a difference spares a layer that already plays a wave sequence an edit. The
    // wave sequence is looked up after this, so the search meets the layer with its type already
    // set.
    if (type != nullptr && !IsInt(type, kWaveSequenceLayerType))
        type->SetValue(ParameterValue(std::int32_t{kWaveSequenceLayerType}), Object::EDIT);
    Object* waveSequence = layer->FindObjectByPath("Object|Wave Sequence");
    if (waveSequence == nullptr)
        return;
    // Lanes 1, 2, 4 and 6 are drawn from their pools, while 0, 3 and 5 follow their own rules. The
    // inner calls open no transaction, so the lanes do not split the run. The order matters, as
    // the gate lane (5) looks at the timing lane (1).
    for (int lane = 0; lane < kLaneCount; ++lane) {
        const bool special = lane == kMasterLane || lane == kPitchLane || lane == kGateLane;
        RandomizeWaveSequenceLane(waveSequence, lane, kFirstLaneView + lane, special, false);
    }
    // The speed is nudged from its present value on the program's knob, not on the sequence
    // itself.
    if (randomizeSpeed)
        NudgeChild(ChildOf(track->FindObjectByPath(kAssignableKnobsPath), kSpeedKnob), "Value", GetSpeedAmount());
    SetChildValue(waveSequence, "Name", ParameterValue(MakeRandomName()));
}

void Tessal8Randomizer::RandomizeWaveSequenceLane(
    Object* waveSequence, int lane, int view, bool special, bool beginTransaction)
{
    const char* path = GetLanePath(lane);
    Object* target = path != nullptr ? FindPath(waveSequence, path) : nullptr;
    if (target == nullptr)
        return;
    if (beginTransaction)
        BeginTransaction("Randomize Wave Sequence Lane");
    if (special) {
        // This branch just adds the switch; the master lane still goes on to the random draw at
        // the end.
        if (lane == kMasterLane) {
            // "Use Master" comes on in about one case of four.
            const bool useMaster = RandomGenerator::DrawUnit() > 0.75f;
            SetChildValue(waveSequence, "Use Master", ParameterValue(std::int32_t{useMaster ? 1 : 0}));
        } else if (lane == kPitchLane) {
            // Three cases of four take the factory pitch lane.
            if (RandomGenerator::DrawUnit() < 0.75f) {
                // Leaving here keeps the draw below from replacing the preset. A unit draw of 0.6
                // ends here, while 0.8 goes on to the pool.
                LoadDatabaseObject(target, FindPresetRow(kPitchLanePresetUuid));
                return;
            }
        } else if (lane == kGateLane) {
            // Only a timing lane in mode 1 takes a random gate lane.
            if (!IsInt(waveSequence->FindObjectByPath("Timing Lane|Mode"), 1)) {
                // In a whole-sequence run the new timing lane was requested before this point,
                // since lane 1 comes ahead of lane 5.
                LoadDatabaseObject(target, FindPresetRow(kGateLanePresetUuid));
                return;
            }
        }
    }
    // Reached by ordinary lanes, by the master lane, and by pitch and gate lanes that did not take
    // their preset.
    LoadRandomDatabaseObject(target, view);
}

std::int64_t Tessal8Randomizer::FindPresetRow(const char* uuidText) const
{
    SoundDatabase* database = GetDatabase();
    Uuid uuid;
    if (database == nullptr || !Uuid::TryParse(uuidText, uuid))
        return 0;
    std::int64_t rowId = 0;
    // The UUID column is compared as base64 text, so the dashed form is parsed and encoded again
    // first. The row id starts at 0, which stands as the answer when no record matches.
    database->SelectValueWhere(Db::COLUMN_UUID, UuidToBase64Text(uuid), Db::COLUMN_ID, rowId, 0, 0);
    return rowId;
}

} // namespace Quorvane::Tessal8
