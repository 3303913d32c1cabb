/*
 * Keeps a product's common settings in the object tree and turns changes of them into actions. A
 * change arrives in HandleChildValueChanged: a new set-list selection takes the path timer,
 * TimerCallback, posted task, LoadSetList, while a new slot goes straight to SelectSetListSlot.
 * Recalls and defaults run with mUpdating set, which silences those reactions, so a recall calls
 * LoadSetList itself. Lookups in the sound database answer row ids, with 0 for nothing found or a
 * database failure. InitSetList reaches the product's overrides through virtual calls, so it has
 * to wait until the derived object is constructed.
 */
#include "Products/Common/MainLib/CommonRootObject.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Poco/Data/Extraction.h"

#include "Bank/PerformanceSelect.h"
#include "Database/DatabaseObject.h"
#include "Database/DatabaseSelectorParameterDescriptor.h"
#include "Database/SQLiteSession.h"
#include "Database/SelectorSoundLibrary.h"
#include "Database/SoundDatabase.h"
#include "Database/SqlText.h"
#include "Database/UuidText.h"
#include "Engine/Engine.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/ProductStaticDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Storage/ObjectInfo.pb.h"

namespace Quorvane {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// What a posted set-list load reaches the root object through: the
// destructor clears the pointer under the mutex, so a load that has not run
// by then does nothing, and one that runs holds the mutex until it is done.
struct CommonRootObject::LoadAnchor {
    std::mutex mutex;
    CommonRootObject* root = nullptr;
};

namespace {

// The descriptor tables are reached through const references, while the parameters are registered
// with a plain ParameterDescriptor pointer. The cast drops the const and the return converts to
// the base class.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// The first int64 a statement answers; `fallback` when it answers no row.
std::int64_t QueryFirstInt64(SoundDatabase& database, const std::string& text, std::int64_t fallback)
{
    // Extracting into a vector lets a statement without rows end as an empty vector, which is what
    // selects the fallback. A database error is not turned into the fallback: the exception passes
    // on to the callers, and both catch it.
    std::vector<Poco::Int64> values;
    database.RequireConnection().Execute(SqlStatement(text), Poco::Data::Keywords::into(values));
    return values.empty() ? fallback : values.front();
}

// " WHERE DataType = 16 AND Product = '<model code>'": the sound lists of
// the product. The model code is a constant of the product, quoted as an SQL
// text literal.
std::string SoundListsOfProduct(const SoundDatabase& database, const char* modelCode)
{
    // The text starts with a space so that callers can put "SELECT ID" or "SELECT COUNT(*)"
    // directly in front and append an ORDER BY. For a table T and model code X the count reads
    // "SELECT COUNT(*) FROM T WHERE DataType = 16 AND Product = 'X'".
    return " FROM " + database.GetTableName() + " WHERE DataType = " +
           std::to_string(Db::DATA_TYPE_SOUND_LIST) + " AND Product = " + QuoteSqlString(modelCode);
}

} // namespace

CommonRootObject::CommonRootObject(const char* name, const char* modelCode, const ProductStaticDescriptors& descriptors)
    : ServerObject(name), mModelCode(modelCode), mSetList("Set List"), mAnchor(std::make_shared<LoadAnchor>())
{
    mAnchor->root = this;
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    ParameterDescriptor* boolNonModulatable = Mutable(shared.boolNonModulatable);
    AddParameter(&mSetListSelect, "Set List Select",
                 DatabaseSelectorParameterDescriptor::GetForDataType(Db::DATA_TYPE_SOUND_LIST),
                 ParameterValue(std::int64_t{0}));
    AddChildObject(&mSetList);
    AddParameter(&mSetListSlot, "Set List Slot", Mutable(descriptors.setListSlot), ParameterValue(std::int32_t{0}));
    AddParameter(&mPanelKnobMode, "Panel Knob Mode", Mutable(descriptors.panelKnobMode),
                 ParameterValue(std::int32_t{0}));
    AddParameter(&mOctaveSwitchesSelectScale, "Octave Switches Select Scale", boolNonModulatable,
                 ParameterValue(std::int32_t{0}));
    AddParameter(&mMemoryProtect, "Memory Protect", boolNonModulatable, ParameterValue(std::int32_t{0}));
    AddParameter(&mSelectSetListA1AtPowerOn, "Select Set List A1 At Power On", boolNonModulatable,
                 ParameterValue(std::int32_t{0}));
    AddParameter(&mDisplayBrightness, "Display Brightness", Mutable(GetPercentDescriptors().percentUnsignedNonMod),
                 ParameterValue(std::int32_t{kDefaultDisplayBrightness}));

    const UpdatingScope updating(*this);
    // A context without an engine, services without preferences, or a preferences object of
    // another type skips the scale fix-up, and construction still completes.
    if (Engine* engine = FindEngine(); engine != nullptr && engine->GetServices().preferences != nullptr) {
        if (auto* preferences = dynamic_cast<SystemPreferences*>(engine->GetServices().preferences->GetObject()))
            EnsureFirstScaleEntries(preferences->GetScaleListObject());
    }
}

CommonRootObject::~CommonRootObject()
{
    // A callback that is running finishes first; a load it posted and that
    // has not run yet finds no object.
    Stop(true);
    // The mutex is taken after the wait, not before. Without an engine the timer callback runs the
    // load itself and locks this same mutex, so waiting for the callback while holding it would
    // leave both stuck.
    std::lock_guard lock(mAnchor->mutex);
    mAnchor->root = nullptr;
}

void CommonRootObject::EnsureFirstScaleEntries(GlobalScaleList& scales)
{
    const int count = scales.GetNumChildren();
    // An empty list gets 2 - 0 = 2 new entries and a list of one gets 2 - 1 = 1; longer lists are
    // not extended.
    if (count <= 1)
        scales.CreateChildObject(-1, 2 - count, DIRECT);
    const Uuid defaultScale = Uuid::Parse(kDefaultScaleUuid);
    for (int i = 0; i < 2; ++i) {
        Object* entry = scales.GetChildObject(i);
        Object* scaleId = entry != nullptr ? entry->FindChildByName("Scale Id") : nullptr;
        // Replacing just a null id keeps a scale that was already chosen, so running the fix-up at
        // each construction does not undo settings.
        if (scaleId != nullptr && scaleId->GetValue().GetUuid().IsNull())
            scaleId->SetValue(ParameterValue(defaultScale), DIRECT);
    }
}

CommonRootObject* CommonRootObject::FindAbove(Object* object)
{
    for (; object != nullptr; object = object->GetParent()) {
        if (auto* root = dynamic_cast<CommonRootObject*>(object))
            return root;
    }
    return nullptr;
}

Engine* CommonRootObject::FindEngine()
{
    return GetContext().GetComponent<Engine>();
}

bool CommonRootObject::HasRecord(std::int64_t rowId)
{
    Db::Record record;
    // The record's content is dropped; what counts is whether it could be read. Row id 0 means no
    // selection and is refused before the database is touched.
    return rowId != 0 && DatabaseObjectLibrary::ReadRecord(rowId, record);
}

std::int64_t CommonRootObject::FindRowIdOfUuid(const Uuid& uuid)
{
    SoundDatabase* database = SelectorSoundLibrary::GetDatabase();
    // A product that does not override the default-UUID getters passes the null UUID, which has to
    // answer 0 without a search.
    if (database == nullptr || uuid.IsNull())
        return 0;
    std::int64_t rowId = 0;
    try {
        database->SelectValueWhere(Db::COLUMN_UUID, UuidToBase64Text(uuid), Db::COLUMN_ID, rowId, 0, 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: root object: finding a factory record: %s\n", e.what());
        return 0;
    }
    return rowId;
}

std::int64_t CommonRootObject::GetCachedDatabaseId()
{
    // The cached id is checked against the database on every call, so a hit still costs one record
    // read. If 12 is cached and its record came back as 40, HasRecord(12) fails, the UUID lookup
    // finds 40, and 40 replaces 12.
    const std::int64_t cached = mCachedDefaultPerformanceId.load(std::memory_order_acquire);
    // A cached row that was deleted or imported again under a new row id is
    // looked up again; a miss is never remembered.
    if (cached != 0 && HasRecord(cached))
        return cached;
    const std::int64_t rowId = FindRowIdOfUuid(GetDefaultPerformanceUuid());
    mCachedDefaultPerformanceId.store(rowId, std::memory_order_release);
    return rowId;
}

std::int64_t CommonRootObject::GetDefaultSetListId()
{
    std::int64_t rowId = FindRowIdOfUuid(GetDefaultSetListUuid());
    if (rowId != 0)
        return rowId;
    SoundDatabase* database = SelectorSoundLibrary::GetDatabase();
    if (database == nullptr)
        return 0;
    try {
        // Reached when the product names no default set list or its record is gone. With the lists
        // "Beta" and "Alpha" the ordering by name picks "Alpha".
        rowId = QueryFirstInt64(*database,
                                "SELECT ID" + SoundListsOfProduct(*database, mModelCode) + " ORDER BY Name LIMIT 1", 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s: finding the first set list: %s\n", GetName(), e.what());
        return 0;
    }
    return rowId;
}

void CommonRootObject::SelectDefaultSetList()
{
    const std::int64_t rowId = GetDefaultSetListId();
    // With no default set list found, the earlier selection stays rather than being cleared to 0.
    if (rowId != 0)
        mSetListSelect.SetValue(ParameterValue(rowId), DIRECT);
}

void CommonRootObject::LoadSetList()
{
    // The lock covers reading the selected row id as well as the copy, so overlapping loads run
    // one after the other and each uses the selection current when it starts.
    std::lock_guard lock(mSetListMutex);
    const std::int64_t rowId = mSetListSelect.GetRawValue();
    try {
        if (rowId != 0)
            mSetList.CopyFromDatabase(rowId, DIRECT);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s: loading the set list: %s\n", GetName(), e.what());
    }
    // Counted for row id 0 and after a failed copy too, so the number tells that a pass has
    // finished, not that the list changed.
    mSetListLoadCount.fetch_add(1, std::memory_order_acq_rel);
}

void CommonRootObject::InitSetList()
{
    SoundDatabase* database = SelectorSoundLibrary::GetDatabase();
    if (database == nullptr)
        return;
    std::int64_t count = 0;
    try {
        count = QueryFirstInt64(*database, "SELECT COUNT(*)" + SoundListsOfProduct(*database, mModelCode), 0);
    } catch (const std::exception& e) {
        // A failed count must not pass for zero, or another initial list would be created beside
        // existing ones.
        std::fprintf(stderr, "ERROR: %s: counting the set lists: %s\n", GetName(), e.what());
        return;
    }
    if (count != 0)
        return;

    {
        // The list is built and selected here: the selection needs no load
        // of its own after the timer.
        const UpdatingScope updating(*this);
        // The enclosing block ends before the settings write is requested, because
        // RequestSettingsWrite does nothing while the updating flag is set.
        CreateInitSetList();
    }
    // The new selection is a setting like any other.
    RequestSettingsWrite();
}

void CommonRootObject::CreateInitSetList()
{
    LoadSetList();
    static const char* const kInitSetListName = "Init Set List";
    mSetList.GetNameParameter().SetValue(ParameterValue(kInitSetListName), DIRECT);
    // Looked up once for all 64 slots. If the default performance is not in the database this is 0
    // and the slots stay empty; SelectSetListSlot then looks for the default again when a slot is
    // used.
    const ParameterValue defaultPerformance(GetCachedDatabaseId());
    for (int i = 0; i < kSetListSlots; ++i)
        mSetList.GetItem(i)->SetValue(defaultPerformance, DIRECT);
    ZarnProtocolMessage::ObjectInfo info;
    info.set_name(kInitSetListName);
    // This is the same model code SoundListsOfProduct filters by.
    info.set_product(mModelCode);
    mSetList.SetObjectInfo(info);
    std::int64_t rowId = 0;
    try {
        rowId = mSetList.WriteToDatabase(0, nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s: writing the initial set list: %s\n", GetName(), e.what());
        return;
    }
    // A write that yields no row id leaves the selection as it was.
    if (rowId != 0)
        mSetListSelect.SetValue(ParameterValue(rowId), DIRECT);
}

void CommonRootObject::SelectSetListSlot()
{
    if (mFrontPanelStartMode.load(std::memory_order_relaxed) != 0)
        return;
    const int slot = mSetListSlot.GetIntValue();
    if (slot == kNoSlot)
        return;
    SoundListBase::Item* item = mSetList.GetItem(slot);
    std::int64_t rowId = item != nullptr ? item->GetRawValue() : 0;
    // If slot 3 holds row 25 and that record was deleted, HasRecord(25) fails and the default
    // performance is selected instead. The slot itself keeps 25.
    if (rowId == 0 || !HasRecord(rowId))
        rowId = GetCachedDatabaseId();
    if (rowId == 0)
        return;
    if (PerformanceSelect* select = PerformanceSelect::Find(GetContext()))
        select->GetSelect().SetValue(ParameterValue(rowId), EDIT);
}

void CommonRootObject::RecallDefaults()
{
    const UpdatingScope updating(*this);
    mPanelKnobMode.SetValue(ParameterValue(std::int32_t{0}), DIRECT);
    mOctaveSwitchesSelectScale.SetValue(ParameterValue(std::int32_t{0}), DIRECT);
    mMemoryProtect.SetValue(ParameterValue(std::int32_t{0}), DIRECT);
    mSelectSetListA1AtPowerOn.SetValue(ParameterValue(std::int32_t{0}), DIRECT);
    mDisplayBrightness.SetValue(ParameterValue(std::int32_t{kDefaultDisplayBrightness}), DIRECT);
    SelectDefaultSetList();
    if (MidiCCAssignBase* assign = GetMidiCCAssign())
        assign->RecallDefaults();
}

std::string CommonRootObject::GetSetListUuidBytes()
{
    // The selection is stored by UUID because a row id can change when a record is imported again.
    // A stored value of any other type counts as no selection.
    const ParameterValue stored = mSetListSelect.GetValueForStorage();
    const Uuid uuid = stored.GetType() == ParameterValue::UUID ? stored.GetUuid() : Uuid();
    // No selection is written as the null UUID's 16 zero bytes.
    return uuid.ToBuffer();
}

void CommonRootObject::StoreCommonProduct(CommonMessage& message)
{
    message.set_set_list_uuid(GetSetListUuidBytes());
    // The mutable accessors create each wrapper message, so a setting whose value is 0 is still
    // present in the stored form.
    mSetListSlot.StoreValue(*message.mutable_set_list_slot());
    mPanelKnobMode.StoreValue(*message.mutable_panel_knob_mode());
    mOctaveSwitchesSelectScale.StoreValue(*message.mutable_octave_switches_select_scale());
    mMemoryProtect.StoreValue(*message.mutable_memory_protect());
    mSelectSetListA1AtPowerOn.StoreValue(*message.mutable_select_set_list_a1_at_power_on());
    mDisplayBrightness.StoreValue(*message.mutable_display_brightness_unsigned_percent());
    if (MidiCCAssignBase* assign = GetMidiCCAssign())
        assign->Store(*message.mutable_midi_cc_assign());
}

void CommonRootObject::RecallSetListSelection(const std::string& uuidBytes)
{
    Uuid uuid;
    // The 16 zero bytes stored for "no selection" parse correctly but give a null UUID, so they
    // take the default branch: a stored "none" returns as the default set list where one exists.
    if (UuidFromBuffer(uuidBytes, uuid) && !uuid.IsNull())
        mSetListSelect.SetValueFromStorage(ParameterValue(uuid));
    else
        SelectDefaultSetList();
    // Loaded directly because RecallSettings holds the updating flag, under which the new
    // selection arms no timer.
    LoadSetList();
}

void CommonRootObject::RecallCommonProduct(const CommonMessage& message)
{
    // RecallSettings opens a scope of its own and restores the value it found. This outer scope
    // makes that value true, so the flag also covers the MIDI CC assignment below.
    const UpdatingScope updating(*this);
    RecallSettings(message);
    if (MidiCCAssignBase* assign = GetMidiCCAssign()) {
        if (&message != &CommonMessage::default_instance() && message.has_midi_cc_assign())
            assign->Recall(message.midi_cc_assign());
        else
            assign->RecallDefaults();
    }
}

void CommonRootObject::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // The base class is told first and regardless of the flag; only this class's own reactions are
    // suppressed during recalls.
    ServerObject::HandleChildValueChanged(child, changeType);
    if (mUpdating)
        return;
    // Each change restarts the 50 ms delay: changes at 0, 20 and 40 ms lead to one load at about
    // 90 ms.
    if (child == &mSetListSelect)
        Start(kSetListLoadDelayMs);
    else if (child == &mSetListSlot)
        SelectSetListSlot();
    RequestSettingsWrite();
}

void CommonRootObject::RequestSettingsWrite()
{
    // Both places that want a settings write come through this test, so an override of
    // ScheduleSettingsWrite need not look at the flag.
    if (!mUpdating)
        ScheduleSettingsWrite();
}

void CommonRootObject::ScheduleSettingsWrite()
{
    if (Engine* engine = FindEngine())
        engine->ScheduleGlobalSettingsWrite();
}

void CommonRootObject::TimerCallback()
{
    // One load per burst of changes: the next change arms the timer again.
    Stop(false);
    if (GetContext().IsShuttingDown())
        return;
    // The task holds its own share of the anchor and does not capture `this`, so the mutex and the
    // pointer it tests stay valid after the root object is destroyed.
    std::shared_ptr<LoadAnchor> anchor = mAnchor;
    Context& context = GetContext();
    auto load = [anchor, &context] {
        // The tree lock before the anchor's mutex: a destructor running
        // under the tree lock then clears the anchor before this load starts.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        std::lock_guard lock(anchor->mutex);
        if (anchor->root != nullptr)
            anchor->root->LoadSetList();
    };
    if (Engine* engine = FindEngine())
        engine->PostBackgroundTask(std::move(load));
    else
        load();
}

} // namespace Quorvane
