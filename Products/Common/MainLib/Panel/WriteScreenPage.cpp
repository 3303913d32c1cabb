/*
 * Runs the panel's write page: it binds the object to be stored, asks for confirmation, writes or
 * deletes database records, and switches a performance between its saved and edited state.
 * Switches arrive in HandleSwitch, which can lead to PrepareWrite or OpenDeleteConfirmation; these
 * fill mConfirm, and HandleEnter then calls DoWrite or DoDelete. BindWriteType ties type, object,
 * fields and stored row together, so it runs on a type or layer change and again after a write.
 * Row id 0 stands for no record. Object writes go through the sub-rate transaction FIFO, and work
 * on deleted pool objects waits for a timer that signals the panel thread.
 */
#include "Products/Common/MainLib/Panel/WriteScreenPage.h"

#include <algorithm>

#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseView.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/CommonRootObject.h"
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"
#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Common/MainLib/Panel/UtilityScreenPage.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/ServerObjectCast.h"
#include "Storage/UndoManagerBase.h"
#include "Storage/Uuid.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageManager.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::CommonPanel {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

constexpr int kSmallFont = 4;
constexpr const char* kStorageFull = "STORAGE FULL - CAN'T SAVE AS NEW";

std::string TextOf(Object* object)
{
    if (object == nullptr)
        return {};
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::SHORT_STRING || value.GetType() == ParameterValue::LONG_STRING
               ? value.ToString()
               : std::string();
}

std::string NameOf(Object* object)
{
    return object != nullptr ? TextOf(object->FindChildByName("Name")) : std::string();
}

// Reads a row id from a value held as INT64 or INT. Null and other types give 0, the same as no
// record, which lets DoDelete compare the result without a check of its own.
std::int64_t Int64Of(Object* object)
{
    if (object == nullptr)
        return 0;
    const ParameterValue value = object->GetValue();
    if (value.GetType() == ParameterValue::INT64)
        return value.GetAsInt64();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

bool IsWriteProtected(Object* object)
{
    const ZarnProtocolMessage::ObjectInfo* info = object != nullptr ? object->GetObjectInfo() : nullptr;
    return info != nullptr && info->write_protected();
}

// The record the object is, else the one it was loaded from.
std::int64_t RecordOf(Object* object)
{
    if (object == nullptr)
        return 0;
    const std::int64_t own = object->GetDatabaseRowId();
    return own != 0 ? own : object->GetCopiedFromDatabaseRowId();
}

SoundDatabase* Database()
{
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    return library != nullptr ? library->GetDatabase() : nullptr;
}

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// Draws under the screen lock with the font restored.
template <class Drawing>
void DrawOn(PanelObjectScreen* screen, Drawing drawing)
{
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    drawing(*screen);
    screen->SetFont(font);
}

} // namespace

// ----- Main sub-page. -----

WriteScreenPage::MainPage::MainPage(PanelBase* panel, PanelObjectScreen* screen, WriteScreenPage& owner)
    : PanelScreenPageFieldEdit(panel, screen, 4), mOwner(owner)
{
    SetTitle("Write");
}

// The four getters rest on fixed field positions: 0 type, 1 layer, 2 name, 3 slot. A field that is
// absent or of another class gives null, so the code that uses them checks for it.
WriteTypeNameValueField* WriteScreenPage::MainPage::GetTypeField() const
{
    return dynamic_cast<WriteTypeNameValueField*>(GetField(0));
}

LayerNameValueField* WriteScreenPage::MainPage::GetLayerField() const
{
    return dynamic_cast<LayerNameValueField*>(GetField(1));
}

TextNameValueField* WriteScreenPage::MainPage::GetNameField() const
{
    return dynamic_cast<TextNameValueField*>(GetField(2));
}

SelectStepNameValueField* WriteScreenPage::MainPage::GetSlotField() const
{
    return dynamic_cast<SelectStepNameValueField*>(GetField(3));
}

bool WriteScreenPage::MainPage::RefreshStorageAvailable()
{
    mStorageAvailable = mOwner.IsStorageAvailable();
    return mStorageAvailable;
}

// Fits the fields to the type and object that BindWriteType has just chosen. For a type with a
// non-zero categoryField the layer field is shown and the name moves from row 22 to row 32. The
// set list slot shows the slot field, bound to Items, in place of the name. What later calls
// depend on is mStoredRowId, by which Draw and PrepareWrite tell an overwrite from a new record.
void WriteScreenPage::MainPage::TypeChanged(int type, Object* object, std::int64_t writtenRowId)
{
    TextNameValueField* name = GetNameField();
    SelectStepNameValueField* slot = GetSlotField();
    LayerNameValueField* layer = GetLayerField();
    if (object == nullptr) {
        for (PanelScreenFieldBase* field : {static_cast<PanelScreenFieldBase*>(name), static_cast<PanelScreenFieldBase*>(slot)})
            if (field != nullptr)
                field->SetServerObject(nullptr, false);
        mStoredRowId = 0;
        return;
    }
    const CommonProduct::DataTypeEntry* entry = mOwner.GetTypeEntry(type);
    const bool fromLayer = entry != nullptr && entry->categoryField != 0;
    if (name != nullptr) {
        name->SetVisible(type != kTypeSetListSlot);
        name->MoveToRow(fromLayer ? 32 : 22);
        name->SetServerObject(AsServer(object->FindChildByName("Name")), false);
        name->SetEditTitle((entry != nullptr ? entry->name : std::string()) + " Name");
    }
    if (slot != nullptr) {
        slot->SetVisible(type == kTypeSetListSlot);
        slot->SetServerObject(type == kTypeSetListSlot ? AsServer(object->FindChildByName("Items")) : nullptr, false);
    }
    if (layer != nullptr)
        layer->SetVisible(fromLayer);
    // Has to come after the visibility changes above: the cursor may stand on a field that the new
    // type hides, such as the name when a slot is chosen.
    if (!IsFieldVisible(GetCurrentFieldIndex()))
        SelectFirstField();
    // A performance needs a database lookup, since it can be known by its UUID or by the row it
    // came from. Other types simply use the row they were copied from, and 0 there means that a
    // write will make a new record.
    mStoredRowId =
        type == kTypePerformance ? mOwner.FindPerformanceRow(object, writtenRowId) : object->GetCopiedFromDatabaseRowId();
}

void WriteScreenPage::MainPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    PanelScreenPageFieldEdit::Draw();
    Object* object = mOwner.GetBoundObject();
    WriteTypeNameValueField* typeField = GetTypeField();
    if (object == nullptr || typeField == nullptr) {
        screen->SetFont(font);
        return;
    }
    // The position in the list, not the type's key, places the text: entries 0 to 2 use rows 36
    // and 46 with the line at 33, later entries rows 46 and 56 with the line at 43.
    const int position = typeField->GetValue();
    const int r1 = position < 3 ? 36 : 46;
    const int r2 = position < 3 ? 46 : 56;
    screen->DrawLine(0, r1 - 3, screen->GetWidth() - 1, r1 - 3, 1);
    screen->SetFont(0);
    // Memory protection is tested first because it stops a write whatever the type. A slot is
    // written as an overwrite, so only the remaining types depend on the stored row and the free
    // space. A stored, protected record with space left thus shows that it can't be overwritten
    // and that SHIFT-WRITE saves a new one.
    if (mOwner.IsMemoryProtected()) {
        screen->DrawTextAt("Memory Protect is on", 1, r1);
        screen->DrawTextAt("Cannot write", 1, r2);
    } else if (typeField->GetCurrentType() == kTypeSetListSlot) {
        screen->DrawTextAt("Press WRITE to execute", 1, r1);
        screen->DrawTextAt("Set List will also be saved", 1, r2);
    } else {
        const bool storage = RefreshStorageAvailable();
        if (mStoredRowId == 0) {
            if (storage) {
                screen->DrawTextAt("Press WRITE to save new", 1, r1);
            } else {
                screen->SetFont(kSmallFont);
                screen->DrawTextAt(kStorageFull, 1, r1);
            }
        } else {
            screen->DrawTextAt(IsWriteProtected(object) ? "Protected: cannot overwrite" : "Press WRITE to overwrite", 1, r1);
            if (storage) {
                screen->DrawTextAt("SHIFT-WRITE to save new", 1, r2);
            } else {
                screen->SetFont(kSmallFont);
                screen->DrawTextAt(kStorageFull, 1, r2);
            }
        }
    }
    screen->SetFont(font);
}

// ----- Metadata. -----

WriteScreenPage::MetadataPage::MetadataPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 2)
{
    SetTitle("Write Metadata");
    SetField(0, new CategoryNameValueField(this, "Category 1", 13, 52, 75));
    SetField(1, new CategoryNameValueField(this, "Category 2", 23, 52, 75));
}

CategoryNameValueField* WriteScreenPage::MetadataPage::GetCategoryField(int index) const
{
    return dynamic_cast<CategoryNameValueField*>(GetField(index));
}

void WriteScreenPage::MetadataPage::Refresh(int type, Object* object)
{
    auto* owner = dynamic_cast<WriteScreenPage*>(GetParent());
    const CommonProduct::DataTypeTable* table = owner != nullptr ? owner->GetTypeTable() : nullptr;
    const CommonProduct::CategoryRecord* categories = table != nullptr ? table->FindCategoryList(type) : nullptr;
    std::vector<std::string> names{"None"};
    if (categories != nullptr)
        names.insert(names.end(), categories->names.begin(), categories->names.end());
    const ZarnProtocolMessage::ObjectInfo* info = object != nullptr ? object->GetObjectInfo() : nullptr;
    for (int k = 0; k < 2; ++k) {
        CategoryNameValueField* field = GetCategoryField(k);
        if (field == nullptr)
            continue;
        field->SetStrings(object != nullptr ? names : std::vector<std::string>{});
        int value = 0;
        // Index 0 is None, so with the list None, Bass, Lead a stored Lead gives 2. A category
        // missing from the type's list, or one the object doesn't have, shows None.
        if (info != nullptr && k < info->instrument_main_category_size()) {
            const auto found = std::find(names.begin(), names.end(), info->instrument_main_category(k));
            value = found != names.end() ? static_cast<int>(found - names.begin()) : 0;
        }
        field->SetValue(value, true);
    }
}

// ----- Compare. -----

WriteScreenPage::ComparePage::ComparePage(PanelBase* panel, PanelObjectScreen* screen, WriteScreenPage& owner)
    : PanelScreenPageFieldEdit(panel, screen, 1), mOwner(owner)
{
    SetTitle("Compare");
    SetField(0, new SelectCompareField(this, [this] { HandleCompareSelectionChanged(); }, "Select", 1, 13, 33, 87));
}

SelectCompareField* WriteScreenPage::ComparePage::GetSelectField() const
{
    return dynamic_cast<SelectCompareField*>(GetField(0));
}

// Decides afresh on activation whether there is anything to compare with: it takes a performance,
// a database and a row that still exists. Edited Performance is offered if the performance is
// dirty or an edit buffer is kept from an earlier switch to the saved state; otherwise the list
// has one entry and ToggleCompare does nothing.
void WriteScreenPage::ComparePage::ActivatePage()
{
    FrontPanel* panel = mOwner.GetFrontPanel();
    Object* performance = panel != nullptr ? panel->GetPerformanceObject() : nullptr;
    SoundDatabase* database = Database();
    Db::Record record;
    const std::int64_t rowId = RecordOf(performance);
    mCannotCompare = performance == nullptr || database == nullptr || rowId == 0 ||
                     !database->SelectRecordsWhere(Db::COLUMN_ID, rowId, record);
    SelectCompareField* field = GetSelectField();
    if (field != nullptr) {
        field->SetVisible(!mCannotCompare);
        if (!mCannotCompare) {
            UndoManagerBase* undo = performance->GetUndoManager();
            const bool dirty = undo != nullptr && undo->IsDirty();
            std::vector<std::string> entries{"Saved Performance"};
            if (dirty || !mEditBuffer.empty())
                entries.push_back("Edited Performance");
            field->SetStrings(entries);
            // Set quietly: only the player's choice compares.
            field->SetVisible(false);
            // While the field is hidden HandleCompareSelectionChanged returns early, so setting
            // the value can't reload the performance. The buffer is put aside and put back, so the
            // edit kept in it outlasts the call whatever the setter does.
            const std::string buffer = mEditBuffer;
            field->LocalNumberNameValueField::SetValue(dirty ? 1 : 0, true);
            mEditBuffer = buffer;
            field->SetVisible(true);
        }
    }
    PanelScreenPageFieldEdit::ActivatePage();
}

void WriteScreenPage::ComparePage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    if (mCannotCompare) {
        DrawBackground();
        screen->SetFont(0);
        screen->DrawTextAt("Can't Compare", 1, 13);
    } else {
        PanelScreenPageFieldEdit::Draw();
        screen->DrawLine(0, 50, screen->GetWidth() - 1, 50, 1);
        screen->SetFont(0);
        screen->DrawTextAt("ENTER-WRITE to toggle", 1, 53);
    }
    screen->SetFont(font);
}

void WriteScreenPage::ComparePage::ToggleCompare()
{
    SelectCompareField* field = GetSelectField();
    if (mCannotCompare || field == nullptr || field->GetStrings().size() == 1)
        return;
    field->SetValue(1 - field->GetValue(), false);
}

// Swaps the performance between its stored and edited state. The dirty state tells which one is
// loaded: choosing Edited on a clean performance reads mEditBuffer back, and choosing Saved on a
// dirty one keeps the edits in mEditBuffer and loads the record. The other combinations return
// before the compare-reload flag is set, so it is not left on.
void WriteScreenPage::ComparePage::HandleCompareSelectionChanged()
{
    SelectCompareField* field = GetSelectField();
    FrontPanel* panel = mOwner.GetFrontPanel();
    auto* performance = panel != nullptr ? dynamic_cast<Performance*>(panel->GetPerformanceObject()) : nullptr;
    if (field == nullptr || performance == nullptr || !field->IsVisible())
        return;
    UndoManagerBase* undo = performance->GetUndoManager();
    const bool dirty = undo != nullptr && undo->IsDirty();
    const int value = field->GetValue();
    if (value == 1 && !dirty) {
        if (mEditBuffer.empty())
            return;
        panel->SetCompareReload(true);
        performance->ReadFromBufferAsEditTransaction(mEditBuffer);
    } else if (value == 0 && dirty) {
        // The edits must be taken before CopyFromDatabase replaces them. They are written to a
        // local that is read straight after the call, so this relies on RunWhenDrained having run
        // the function by the time it returns.
        std::string buffer;
        panel->GetEngineContext().GetSubrateTransactionFifo().RunWhenDrained(
            [performance, &buffer] { performance->WriteToBuffer(buffer); });
        mEditBuffer = std::move(buffer);
        panel->SetCompareReload(true);
        performance->CopyFromDatabase(RecordOf(performance), Object::DIRECT);
        if (UndoManagerBase* manager = performance->GetUndoManager())
            manager->ClearUndoHistory();
    } else {
        return;
    }
    panel->UpdatePerformanceObjects();
    panel->SetCompareReload(false);
}

// ----- Delete. -----

WriteScreenPage::DeletePage::DeletePage(PanelBase* panel, PanelObjectScreen* screen, WriteScreenPage& owner)
    : PanelScreenPageFieldEdit(panel, screen, 2), mOwner(owner)
{
    SetTitle("Delete From Database");
    auto* type = new WriteTypeNameValueField(this, "Type", 13, 32, 95);
    type->SetListener(this);
    SetField(0, type);
    SetField(1, new SelectObjectForDeletionField(this, "Select", 23, 32, 95));
}

WriteTypeNameValueField* WriteScreenPage::DeletePage::GetTypeField() const
{
    return dynamic_cast<WriteTypeNameValueField*>(GetField(0));
}

SelectObjectForDeletionField* WriteScreenPage::DeletePage::GetSelectField() const
{
    return dynamic_cast<SelectObjectForDeletionField*>(GetField(1));
}

// Lists the records of the chosen type that aren't write protected, sorted by name. The additional
// type narrows the search only where the table gives one. Without a table entry or a database the
// list is emptied rather than left with old rows, so a row id from another type can't stay
// selected.
void WriteScreenPage::DeletePage::RefreshList()
{
    SelectObjectForDeletionField* select = GetSelectField();
    WriteTypeNameValueField* type = GetTypeField();
    SoundDatabase* database = Database();
    if (select == nullptr || type == nullptr)
        return;
    const CommonProduct::DataTypeEntry* entry = mOwner.GetTypeEntry(type->GetCurrentType());
    std::vector<std::pair<std::int64_t, std::string>> records;
    if (entry != nullptr && database != nullptr) {
        SoundDatabaseView::ColumnList columns;
        columns.Add(Db::COLUMN_ID);
        columns.Add(Db::COLUMN_NAME);
        Db::SearchCondition search;
        search.add_data_type(static_cast<Db::DataType>(entry->dataType));
        if (!entry->additionalType.empty())
            search.add_additional_type(entry->additionalType);
        search.mutable_write_protected()->set_write_protected(false);
        search.mutable_write_protected()->set_comparison_operator(Db::SearchCondition::INT_OPERATOR_EQUAL_TO);
        Db::SortCondition sort;
        sort.add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
        SoundDatabaseView view(database, nullptr, nullptr, columns, sort, search);
        const int count = view.CountResults();
        google::protobuf::RepeatedPtrField<Db::Record> found;
        if (count > 0)
            view.ReadRecords(&found, count, 0);
        for (const Db::Record& record : found)
            records.emplace_back(record.id(), record.info().name());
    }
    select->SetRecords(std::move(records));
}

void WriteScreenPage::DeletePage::TypeChanged(int type)
{
    // A new type brings an unrelated list, so the selection returns to the first entry.
    // RefreshList alone keeps the old position, clamped to the new length, which suits the refresh
    // after a delete.
    RefreshList();
    if (SelectObjectForDeletionField* select = GetSelectField()) {
        select->SetValue(0, true);
        select->RedrawIfShown();
    }
    if (IsShown())
        Draw();
}

std::int64_t WriteScreenPage::DeletePage::GetSelectedRowId() const
{
    SelectObjectForDeletionField* select = GetSelectField();
    return select != nullptr ? select->GetSelectedRowId() : 0;
}

std::int64_t WriteScreenPage::DeletePage::GetRowIdToSelectAfterDelete() const
{
    SelectObjectForDeletionField* select = GetSelectField();
    return select != nullptr ? select->GetRowIdToSelectAfterDelete() : 0;
}

// Counts the entries listed at the moment, whatever their type, so the number means set lists only
// while the type field is on kTypeSetList; Draw and OpenDeleteConfirmation test that first.
// Write-protected set lists aren't in the list and don't count.
int WriteScreenPage::DeletePage::CountSetLists() const
{
    SelectObjectForDeletionField* select = GetSelectField();
    return select != nullptr ? select->GetRecordCount() : 0;
}

void WriteScreenPage::DeletePage::ActivatePage()
{
    RefreshList();
    PanelScreenPageFieldEdit::ActivatePage();
}

void WriteScreenPage::DeletePage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    PanelScreenPageFieldEdit::Draw();
    screen->DrawLine(0, 43, screen->GetWidth() - 1, 43, 1);
    screen->SetFont(0);
    WriteTypeNameValueField* type = GetTypeField();
    if (mOwner.IsMemoryProtected()) {
        screen->DrawTextAt("Memory Protect is on", 1, 46);
        screen->DrawTextAt("Cannot delete", 1, 56);
    } else if (type != nullptr && type->GetCurrentType() == kTypeSetList && CountSetLists() == 1) {
        screen->DrawTextAt("Cannot delete. There must be", 1, 46);
        screen->DrawTextAt("at least one Set List.", 1, 56);
    } else {
        screen->DrawTextAt("SHIFT-WRITE to delete", 1, 46);
        screen->SetFont(kSmallFont);
        screen->DrawTextAt("NOTE: FACTORY DATA CAN'T BE DELETED", 1, 58);
    }
    screen->SetFont(font);
}

// ----- Popups. -----

void WriteScreenPage::PopupMessageConfirm::DrawContents(const PanelRect& inner)
{
    // Indexed by the mode, so the order here has to match kModeOverwrite, kModeSaveAsNew and
    // kModeDelete.
    static const char* const modes[] = {"Overwrite", "Save As New", "Delete"};
    PanelObjectScreen* screen = GetScreen();
    const CommonProduct::DataTypeEntry* entry = mOwner.GetTypeEntry(type);
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt(std::string(modes[std::clamp(mode, 0, 2)]) + " " + (entry != nullptr ? entry->dialogName : "") + ":",
                       6, 11);
    screen->DrawTextAt(text, 6, 25);
    screen->DrawTextAt("Press ENTER to confirm,", 6, 39);
    screen->DrawTextAt("or any other key to cancel.", 6, 49);
    screen->SetFont(font);
}

void WriteScreenPage::PopupMessagePerformanceDirty::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    static const int rows[] = {3, 13, 23, 33, 43, 53};
    const char* lines[6];
    // Only a protected performance with full storage has no way to be written, and gets the text
    // without a WRITE prompt; WritePerformanceAfterNotice returns on the same condition. An
    // unprotected one can be overwritten even when storage is full.
    if (!performanceProtected || storageAvailable) {
        lines[0] = "Set List has been saved.";
        lines[1] = "Edits to Performance";
        lines[2] = "must be saved separately.";
        lines[3] = performanceProtected ? "Press WRITE to save" : "Press WRITE to overwrite";
        lines[4] = performanceProtected ? "Performance as new," : "Performance,";
        lines[5] = "or any other key to exit.";
    } else {
        lines[0] = "Set List has been saved.";
        lines[1] = "Performance is protected,";
        lines[2] = "so must be saved as new -";
        lines[3] = "but storage is full. For tips";
        lines[4] = "to free space, see manual.";
        lines[5] = "Press any key to exit.";
    }
    for (int i = 0; i < 6; ++i)
        screen->DrawTextAt(lines[i], 6, rows[i]);
    screen->SetFont(font);
}

// ----- The page. -----

WriteScreenPage::WriteScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen), mMessage(screen), mNotice(screen), mConfirm(screen, *this)
{
    SetTitleBar(kTitleBarHeight, 0, 0);
    SetButtonId(kPanelIndicator);
    // Sub-pages 1 to 3 are installed here but the main page, 0, is not, so users of GetMainPage
    // check for null. The numbers are fixed: HandleWriteSwitch and BindWriteType address the
    // sub-pages by them.
    SetPage(1, new MetadataPage(panel, screen));
    SetPage(2, new ComparePage(panel, screen, *this));
    SetPage(3, new DeletePage(panel, screen, *this));
    if (panel != nullptr)
        mRefreshSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { RefreshDeletedPoolObjects(); });
    // The callback uses mRefreshSettling, which can be made only after the timer because it needs
    // the timer itself. That holds as long as nothing starts the timer in between; DoDelete is
    // what starts it.
    mRefreshTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
        // Only signals: the refresh runs on the panel's thread.
        PanelSettlingDelays::Firing firing(*mRefreshSettling);
        mRefreshTimer->Stop(false);
        if (mRefreshSignal != nullptr)
            mRefreshSignal->Raise();
    });
    mRefreshSettling = std::make_unique<PanelSettlingDelays::Entry>(panel, *mRefreshTimer);
}

WriteScreenPage::~WriteScreenPage()
{
    // Order matters: the timer's callback raises the signal, so the timer is stopped before the
    // signal is destroyed. The signal's function uses this page, so it goes before the page lets
    // go of its object.
    mRefreshTimer->Stop(true);
    mRefreshSignal.reset();
    SetServerObject(nullptr, false);
}

FrontPanel* WriteScreenPage::GetFrontPanel() const
{
    return CachedDynamicCast<FrontPanel>(GetPanel());
}

CommonRootObject* WriteScreenPage::GetRoot() const
{
    FrontPanel* panel = GetFrontPanel();
    return panel != nullptr ? panel->GetProductRoot() : nullptr;
}

const CommonProduct::DataTypeTable* WriteScreenPage::GetTypeTable() const
{
    FrontPanel* panel = GetFrontPanel();
    CommonProduct::Product* product = panel != nullptr ? panel->GetProduct() : nullptr;
    return product != nullptr ? &product->GetDataTypeTable() : &CommonProduct::DataTypeTable::Common();
}

const CommonProduct::DataTypeEntry* WriteScreenPage::GetTypeEntry(int type) const
{
    const CommonProduct::DataTypeTable* table = GetTypeTable();
    return table != nullptr ? table->FindCategoryEntry(type) : nullptr;
}

bool WriteScreenPage::IsMemoryProtected() const
{
    CommonRootObject* root = GetRoot();
    return root != nullptr && root->GetMemoryProtect().GetValue().GetAsInt() != 0;
}

// Space must exceed kStorageNeeded, so exactly that much counts as full. Having no panel or
// product counts as full too.
bool WriteScreenPage::IsStorageAvailable() const
{
    FrontPanel* panel = GetFrontPanel();
    CommonProduct::Product* product = panel != nullptr ? panel->GetProduct() : nullptr;
    return product != nullptr && product->GetAvailableUserStorageSpace() > kStorageNeeded;
}

// Tells a missing record from one with an empty name: the first gives no value, the second an
// empty string. PrepareWrite depends on the difference, since a record that is gone must lead to
// saving as new.
std::optional<std::string> WriteScreenPage::ReadStoredName(std::int64_t rowId) const
{
    SoundDatabase* database = Database();
    if (database == nullptr || rowId == 0)
        return std::nullopt;
    // A record may have an empty name: its row is looked for first.
    std::string found;
    database->SelectColumnWhereNumber(Db::COLUMN_ID, rowId, Db::COLUMN_ID, found, 0, 0);
    if (found.empty())
        return std::nullopt;
    std::string name;
    database->SelectColumnWhereNumber(Db::COLUMN_ID, rowId, Db::COLUMN_NAME, name, 0, 0);
    return name;
}

// Finds the row that a write of this performance would overwrite, or 0 if there is none. The UUID
// is tried first, then the row it was copied from. Say the UUID finds nothing and the copied row
// is 42: after a write that returned 42 the answer is 42 at once, while on a plain type change
// writtenRowId is 0 and the database is asked whether row 42 exists.
std::int64_t WriteScreenPage::FindPerformanceRow(Object* performance, std::int64_t writtenRowId) const
{
    SoundDatabase* database = Database();
    const ZarnProtocolMessage::ObjectInfo* info = performance != nullptr ? performance->GetObjectInfo() : nullptr;
    if (database == nullptr || info == nullptr)
        return 0;
    // The UUID's text travels as a bound value.
    std::int64_t rowId = 0;
    if (info->uuid().size() == 16 &&
        database->SelectValueWhere(Db::COLUMN_UUID, UuidToBase64Text(Uuid::FromBuffer(info->uuid())), Db::COLUMN_ID,
                                   rowId, 0, 0) &&
        rowId != 0)
        return rowId;
    // A performance written or loaded keeps the record it came from rather
    // than an identity of its own: that record, while it exists (the one a
    // write has just committed does).
    const std::int64_t copied = performance->GetCopiedFromDatabaseRowId();
    if (copied != 0 && copied == writtenRowId)
        return copied;
    std::int64_t found = 0;
    if (copied != 0 && database->SelectValueWhere(Db::COLUMN_ID, std::to_string(copied), Db::COLUMN_ID, found, 0, 0))
        return found;
    return 0;
}

// Without a layers section the first input is -1 and the count 0. HandleSwitch and
// HandleShortcutSwitch test for the negative first, so that no input is then taken for a layer
// button.
int WriteScreenPage::LayerFirstInput() const
{
    FrontPanel* panel = GetFrontPanel();
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    return layers != nullptr ? layers->GetFirstInput() : -1;
}

int WriteScreenPage::LayerCount() const
{
    FrontPanel* panel = GetFrontPanel();
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    return layers != nullptr ? layers->GetCount() : 0;
}

int WriteScreenPage::CurrentLayer() const
{
    FrontPanel* panel = GetFrontPanel();
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    return layers != nullptr ? layers->GetSelected() : 0;
}

Object* WriteScreenPage::GetObjectForWriteType(Object* sourceLayer, int type)
{
    FrontPanel* panel = GetFrontPanel();
    if (type == kTypeSetList || type == kTypeSetListSlot) {
        CommonRootObject* root = GetRoot();
        return root != nullptr ? &root->GetSetList() : nullptr;
    }
    if (type == kTypeProgram)
        return sourceLayer != nullptr ? sourceLayer->FindChildByName("Program") : nullptr;
    return panel != nullptr ? panel->GetPerformanceObject() : nullptr;
}

void WriteScreenPage::WriteTypeChanged(int type)
{
    BindWriteType(type, 0);
}

// Binds the object for the type and brings the fields in line with it. writtenRowId is the row a
// write has just returned, or 0 when only the choice changed; it is passed down to
// FindPerformanceRow.
void WriteScreenPage::BindWriteType(int type, std::int64_t writtenRowId, bool redraw)
{
    FrontPanel* panel = GetFrontPanel();
    MainPage* main = GetMainPage();
    LayerNameValueField* layerField = main != nullptr ? main->GetLayerField() : nullptr;
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    Object* layer = layers != nullptr ? layers->GetChildContentObject(layerField != nullptr ? layerField->GetValue() : 0)
                                      : nullptr;
    Object* object = layer != nullptr ? GetObjectForWriteType(layer, type) : nullptr;
    Object* previous = GetServerObject();
    SetServerObject(AsServer(object), false);
    // The metadata sub-page is disabled for a slot, and the page goes to sub-page 0 in case the
    // metadata was showing.
    if (PanelScreenPageBase* metadata = GetPage(1))
        metadata->SetPageEnabled(type != kTypeSetListSlot);
    if (type == kTypeSetListSlot)
        SetSubPage(0);
    if (main != nullptr)
        main->TypeChanged(type, object, writtenRowId);
    // The categories are reloaded only for a different object. Rebinding the same one leaves the
    // picks that the player has made but not yet written.
    if (object != previous) {
        if (MetadataPage* metadata = GetMetadataPage())
            metadata->Refresh(type, object);
    }
    if (redraw && IsShownNow())
        Draw();
}

void WriteScreenPage::RebindForCurrentType()
{
    MainPage* main = GetMainPage();
    WriteTypeNameValueField* type = main != nullptr ? main->GetTypeField() : nullptr;
    if (type != nullptr && type->GetCurrentType() >= 0)
        WriteTypeChanged(type->GetCurrentType());
}

void WriteScreenPage::ForgetComparedEdit()
{
    if (ComparePage* compare = GetComparePage())
        compare->ForgetEditBuffer();
}

void WriteScreenPage::HideConfirmations()
{
    mConfirm.Hide();
    mNotice.Hide();
}

void WriteScreenPage::SetSourceLayer(int layer)
{
    MainPage* main = GetMainPage();
    if (LayerNameValueField* field = main != nullptr ? main->GetLayerField() : nullptr)
        field->SetValue(layer, false);
}

// A type missing from the list leaves the field where it is, yet the object is still bound for the
// type asked for. The binding is called outright, so it also happens when the field was already on
// that entry.
void WriteScreenPage::SelectWriteType(int type, int subPage)
{
    MainPage* main = GetMainPage();
    WriteTypeNameValueField* field = main != nullptr ? main->GetTypeField() : nullptr;
    if (field != nullptr) {
        const int entry = field->FindType(type);
        if (entry >= 0)
            field->SetValue(entry, true);
    }
    WriteTypeChanged(type);
    ShowSubPage(subPage);
}

void WriteScreenPage::ShowSubPage(int index)
{
    SetSubPage(index);
    if (IsShownNow()) {
        Draw();
        return;
    }
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().ShowPage(PageLocation{GetPageIndex(), index, -1, -1}, false);
}

// The popup holds what the later step needs: HandleEnter reads the mode, DoWrite the object and
// type. The object is a plain pointer, so it must outlive the wait for ENTER; a delete passes null
// and takes its row from the delete page instead.
void WriteScreenPage::OpenConfirmation(Object* object, int mode, int type, const std::string& text)
{
    mConfirm.object = object;
    mConfirm.mode = mode;
    mConfirm.type = type;
    mConfirm.text = text;
    mConfirm.Show(kConfirmRect, false);
}

// Chooses between overwrite and new and opens the matching confirmation; nothing is written here.
// A stored row whose record can still be read leads to an overwrite. If the row is 0, the record
// is gone or saveAsNew is set, it becomes a new record, provided there is space; with full storage
// no popup opens.
void WriteScreenPage::PrepareWrite(bool saveAsNew)
{
    MainPage* main = GetMainPage();
    WriteTypeNameValueField* typeField = main != nullptr ? main->GetTypeField() : nullptr;
    Object* object = GetServerObject();
    if (main == nullptr || typeField == nullptr || object == nullptr)
        return;
    const int type = typeField->GetCurrentType();
    if (type == kTypeSetListSlot) {
        SelectStepNameValueField* slot = main->GetSlotField();
        const std::string slotName = slot != nullptr ? StepText(slot->GetValue()) : std::string("A1");
        OpenConfirmation(object, kModeOverwrite, type, slotName + " in " + NameOf(object));
        return;
    }
    if (!saveAsNew && main->GetStoredRowId() != 0) {
        // The popup shows the name in the database, not the object's current one, so after a
        // rename from Bass to Lead the player sees that Bass is what gets replaced.
        if (const std::optional<std::string> name = ReadStoredName(main->GetStoredRowId())) {
            OpenConfirmation(object, kModeOverwrite, type, *name);
            return;
        }
    }
    if (main->RefreshStorageAvailable())
        OpenConfirmation(object, kModeSaveAsNew, type, NameOf(object));
}

// Writes to the given row, or to a new record for row 0, and returns the row written, with 0 for
// failure. The exception is caught inside the function handed to the FIFO, so it doesn't pass
// through the FIFO's code, and callers have only the 0 to test.
std::int64_t WriteScreenPage::WriteObject(Object* object, std::int64_t rowId)
{
    FrontPanel* panel = GetFrontPanel();
    std::int64_t written = 0;
    const auto write = [object, rowId, &written] {
        try {
            written = object->WriteToDatabase(rowId, nullptr);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ERROR: writing %s: %s\n", NameOf(object).c_str(), error.what());
            written = 0;
        }
    };
    if (panel != nullptr)
        panel->GetEngineContext().GetSubrateTransactionFifo().RunWhenDrained(write);
    else
        write();
    return written;
}

// Points the chosen slot at the current performance's record and stores the set list. The steps
// depend on each other: get a row for the performance, put it in the slot's item, write the set
// list. The performance itself is written only if it has no record, so edits to one that does stay
// unsaved; DoWrite shows the notice for that.
bool WriteScreenPage::StoreCurrentPerformanceInSlot()
{
    MainPage* main = GetMainPage();
    CommonRootObject* root = GetRoot();
    FrontPanel* panel = GetFrontPanel();
    SelectStepNameValueField* slotField = main != nullptr ? main->GetSlotField() : nullptr;
    const int slot = slotField != nullptr ? slotField->GetValue() : 0;
    Object* performance = panel != nullptr ? panel->GetPerformanceObject() : nullptr;
    if (root == nullptr || performance == nullptr || slot < 0 || slot >= CommonRootObject::kSetListSlots)
        return false;
    std::int64_t rowId = RecordOf(performance);
    if (rowId == 0) {
        // A slot never names no record: the performance is written first.
        rowId = WriteObject(performance, 0);
        if (rowId == 0)
            return false;
    }
    CommonRootObject::SetList& setList = root->GetSetList();
    Object* items = setList.FindChildByName("Items");
    Object* item = items != nullptr ? items->GetChildObject(slot) : nullptr;
    if (item == nullptr)
        return false;
    item->SetValue(ParameterValue(rowId), Object::DIRECT);
    if (WriteObject(&setList, RecordOf(&setList)) == 0)
        return false;
    if (FavoritesSection* favorites = panel->GetFavoritesSection())
        favorites->ShowItem(slot);
    return true;
}

void WriteScreenPage::ShowWriteComplete(const std::string& first, const std::string& second)
{
    // The message can outlast the change to the Perform page, because DeactivatePage hides the
    // confirmation and the notice but not mMessage.
    mMessage.ShowTwoLines(first, second, 6, 0, kCompleteTimeoutMs);
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().ShowPage(PageLocation{kPerformPage, 0, -1, -1}, false);
}

void WriteScreenPage::ShowWriteError(const std::string& text)
{
    mMessage.ShowMessage(text, 6, 0, kCompleteTimeoutMs);
}

// Carries out the confirmed write. A slot takes a path of its own through
// StoreCurrentPerformanceInSlot; other types get their info filled in, are written, and are then
// rebound with the new row. storeSlot is set only after the notice about unsaved edits, and makes
// the slot be stored once more.
void WriteScreenPage::DoWrite(bool storeSlot)
{
    Object* object = mConfirm.object;
    if (object == nullptr)
        return;
    FrontPanel* panel = GetFrontPanel();
    const int type = mConfirm.type;
    const CommonProduct::DataTypeEntry* entry = GetTypeEntry(type);
    const std::string displayName = entry != nullptr ? entry->name : std::string();
    if (type == kTypeSetListSlot) {
        if (!StoreCurrentPerformanceInSlot()) {
            ShowWriteError("ERROR: Set List not saved");
            return;
        }
        Object* performance = panel != nullptr ? panel->GetPerformanceObject() : nullptr;
        UndoManagerBase* undo = performance != nullptr ? performance->GetUndoManager() : nullptr;
        if (undo != nullptr && undo->IsDirty()) {
            MainPage* main = GetMainPage();
            mNotice.performanceProtected = IsWriteProtected(performance);
            mNotice.storageAvailable = main != nullptr && main->RefreshStorageAvailable();
            mNotice.Show(kNoticeRect, false);
            return;
        }
        ShowWriteComplete("Set List and Slot", "Overwrite Complete");
        return;
    }
    // The categories and the name go with the record.
    const ZarnProtocolMessage::ObjectInfo* own = object->GetObjectInfo();
    // A copy, not a reference: SetObjectInfo replaces the object's info further down, and a failed
    // write has to put the old one back.
    const ZarnProtocolMessage::ObjectInfo before = own != nullptr ? *own : ZarnProtocolMessage::ObjectInfo();
    ZarnProtocolMessage::ObjectInfo info = before;
    info.clear_instrument_main_category();
    if (MetadataPage* metadata = GetMetadataPage()) {
        for (int k = 0; k < 2; ++k) {
            CategoryNameValueField* field = metadata->GetCategoryField(k);
            if (field != nullptr && !field->GetStrings().empty())
                info.add_instrument_main_category(field->GetValueText(ParameterValue(field->GetValue())));
        }
    }
    // Clearing protection makes the copy of a protected record an ordinary one that can be
    // overwritten and deleted later. The old flag is still read from the saved info on the next
    // line, which turns such a write into a new record even if the mode is overwrite: protected
    // with row 42 gives rowId 0.
    info.set_write_protected(false);
    const bool asNew = before.write_protected() || mConfirm.mode == kModeSaveAsNew;
    const std::int64_t rowId = asNew ? 0 : RecordOf(object);
    info.set_name(NameOf(object));
    object->SetObjectInfo(info);
    const std::int64_t written = WriteObject(object, rowId);
    if (written == 0) {
        // Nothing changed: the record, the file and the undo history stay.
        object->SetObjectInfo(before);
        ShowWriteError("ERROR: " + displayName + " not written");
        return;
    }
    if (type == kTypePerformance) {
        if (UndoManagerBase* undo = object->GetUndoManager())
            undo->ClearUndoHistory();
        // Comes after the write, since StoreCurrentPerformanceInSlot takes the row from the
        // performance as it stands then.
        if (storeSlot && !StoreCurrentPerformanceInSlot()) {
            ShowWriteError("ERROR: Set List not saved");
            return;
        }
    }
    // A newly made set list has a row that the selection doesn't name yet, so the selection is
    // moved to it, through the utility page where there is one and otherwise straight on the
    // selector. An overwrite keeps its row and needs no such step.
    if (type == kTypeSetList && rowId == 0) {
        if (panel != nullptr) {
            if (auto* utility = dynamic_cast<UtilityScreenPage*>(panel->GetPage(kUtilityPage)))
                utility->SetCurrentSetList(written);
            else if (CommonRootObject* root = GetRoot())
                root->GetSetListSelect().SetValue(ParameterValue(written), Object::DIRECT);
        }
    }
    // The main page learns the record it now has; it is not drawn, as the
    // completion shows the Perform page over it at once.
    BindWriteType(type, written, false);
    ShowWriteComplete(displayName, rowId == 0 ? "Save New Complete" : "Overwrite Complete");
}

void WriteScreenPage::WritePerformanceAfterNotice(bool performanceProtected)
{
    MainPage* main = GetMainPage();
    const bool storage = main != nullptr && main->RefreshStorageAvailable();
    if (performanceProtected && !storage)
        return;
    SelectWriteType(kTypePerformance, 0);
    FrontPanel* panel = GetFrontPanel();
    Object* performance = panel != nullptr ? panel->GetPerformanceObject() : nullptr;
    if (performance == nullptr)
        return;
    OpenConfirmation(performance, performanceProtected ? kModeSaveAsNew : kModeOverwrite, kTypePerformance,
                     NameOf(performance));
    // The slot is stored again with the row written, so it follows a record
    // that the write made new.
    mStoreSlot = true;
}

// Refuses the last listed set list, as the delete page's text says. No object is handed over,
// because DoDelete asks the page for the selected row.
void WriteScreenPage::OpenDeleteConfirmation()
{
    DeletePage* page = GetDeletePage();
    WriteTypeNameValueField* typeField = page != nullptr ? page->GetTypeField() : nullptr;
    SelectObjectForDeletionField* select = page != nullptr ? page->GetSelectField() : nullptr;
    if (typeField == nullptr || select == nullptr)
        return;
    const int type = typeField->GetCurrentType();
    if (type == kTypeSetList && page->CountSetLists() == 1)
        return;
    OpenConfirmation(nullptr, kModeDelete, type, select->GetCurrentText());
    mStoreSlot = false;
}

// Deletes the selected record, then deals with what still used it. If it was the current
// performance or set list, another one is selected in its place; if the pool holds it, a later
// refresh is arranged.
void WriteScreenPage::DoDelete()
{
    FrontPanel* panel = GetFrontPanel();
    DeletePage* page = GetDeletePage();
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    if (panel == nullptr || page == nullptr || library == nullptr)
        return;
    ServerObject* selector = panel->LookUp("|Current Performance|Select");
    const std::int64_t currentPerformance = Int64Of(selector);
    CommonRootObject* root = GetRoot();
    const std::int64_t currentSetList = root != nullptr ? Int64Of(&root->GetSetListSelect()) : 0;
    // The row and its neighbour are read before the delete, because RefreshList replaces the rows
    // they come from. A missing selector reads as 0 and id 0 returns early, so the two can't match
    // by accident.
    const std::int64_t id = page->GetSelectedRowId();
    const std::int64_t next = page->GetRowIdToSelectAfterDelete();
    if (id == 0)
        return;
    SparseSet<long> ids;
    ids.Add(id);
    library->DeleteSound(ids);
    page->RefreshList();
    if (SelectObjectForDeletionField* select = page->GetSelectField())
        select->RedrawIfShown();
    mMessage.ShowMessage("Deleted", 6, 0, kCompleteTimeoutMs);

    const bool wasPerformance = id == currentPerformance;
    const bool wasSetList = id == currentSetList;
    if (wasPerformance || wasSetList) {
        if (wasPerformance) {
            if (auto* performance = dynamic_cast<Performance*>(panel->GetPerformanceObject())) {
                // On the sub-rate side: only the state machine's own step.
                panel->GetEngineContext().GetSubrateTransactionFifo().ExecuteAndWait([performance] {
                    const SstStateMachine::SstState state = performance->GetState();
                    if (state != SstStateMachine::Inactive && state != SstStateMachine::Finished)
                        performance->Finish();
                });
            }
        }
        // With rows 10, 20 and 30 listed and 30 deleted, next is 10. When the deleted record was
        // the only one listed, next is 0, and the cached performance or the default set list is
        // taken instead.
        std::int64_t choose = next;
        if (choose == 0 && root != nullptr)
            choose = wasPerformance ? root->GetCachedDatabaseId() : root->GetDefaultSetListId();
        if (choose != 0) {
            Object* target = wasPerformance ? static_cast<Object*>(selector) : (root != nullptr ? &root->GetSetListSelect() : nullptr);
            panel->SetObjectValue(target, ParameterValue(choose), true, false);
            if (FavoritesSection* favorites = panel->GetFavoritesSection())
                favorites->UpdateLeds();
            if (SelectObjectForDeletionField* select = page->GetSelectField()) {
                // The list was refreshed after the delete, so the chosen row is looked up at its
                // new position. A fallback row need not be listed, and then the field is left
                // alone.
                const int entry = select->FindRowId(choose);
                if (entry >= 0)
                    select->SetValue(entry, true);
            }
        }
    }
    // The id waits in mDeletedRowIds until the timer brings on the refresh, so ids from more than
    // one delete can be handled in one go.
    if (PerformancePool* pool = PerformancePool::Get(panel->GetEngineContext()); pool != nullptr && pool->Contains(id)) {
        mDeletedRowIds.push_back(id);
        mRefreshTimer->Start(kRefreshDelayMs);
    }
    if (IsShownNow())
        Draw();
}

// Reached on the panel thread through the signal. For a deleted row that the pool still holds, it
// sets the row id on the performance again, and gives back the object that FindObject returned.
// The list is cleared even without a pool, so old ids don't come back at the next refresh.
void WriteScreenPage::RefreshDeletedPoolObjects()
{
    FrontPanel* panel = GetFrontPanel();
    PerformancePool* pool = panel != nullptr ? PerformancePool::Get(panel->GetEngineContext()) : nullptr;
    for (const std::int64_t id : mDeletedRowIds) {
        if (pool == nullptr)
            break;
        PoolObject* found = pool->FindObject(id, PoolObjectLoader::kNoLoad);
        if (found == nullptr)
            continue;
        if (auto* performance = dynamic_cast<Performance*>(found))
            performance->SetDatabaseRowId(id);
        found->Release();
    }
    mDeletedRowIds.clear();
}

// ----- Page operations. -----

void WriteScreenPage::DeactivatePage()
{
    HideConfirmations();
    PanelScreenPageGroupWithTitleBar::DeactivatePage();
}

bool WriteScreenPage::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    // The encoder is swallowed while a popup waits, so the type, layer or slot it speaks of can't
    // be turned to another underneath it.
    if (mConfirm.IsShown() || mNotice.IsShown())
        return true;
    return PanelScreenPageGroupWithTitleBar::HandleRotaryEncoder(input, delta);
}

bool WriteScreenPage::HandleEnter()
{
    // The popup is hidden first, because DoWrite and DoDelete put up messages of their own. Its
    // fields stay readable after Hide, and DoWrite still takes the object and type from them.
    if (mConfirm.IsShown()) {
        mConfirm.Hide();
        if (mConfirm.mode == kModeDelete)
            DoDelete();
        else
            DoWrite(mStoreSlot);
        mStoreSlot = false;
        return true;
    }
    return PanelScreenPageGroupWithTitleBar::HandleEnter();
}

bool WriteScreenPage::PassOn(PanelObjectInput* input, bool pressed)
{
    return PanelScreenPageGroupWithTitleBar::HandleSwitch(input, pressed);
}

// WRITE acts on release, not on press. The press sets mWriteAlone, and a shortcut pressed
// meanwhile clears it, so WRITE with a layer button picks a program and the release then does
// nothing more here. ENTER held with WRITE is the exception: it toggles compare on the press,
// without setting mWriteAlone.
bool WriteScreenPage::HandleWriteSwitch(PanelObjectInput* input, bool pressed)
{
    FrontPanel* panel = GetFrontPanel();
    const bool shifted = panel != nullptr && panel->IsShifted();
    mWriteHeld = pressed;
    if (pressed) {
        if (panel != nullptr && panel->IsEnterHeld()) {
            SelectWriteType(kTypePerformance, 2);
            if (ComparePage* compare = GetComparePage())
                compare->ToggleCompare();
            return true;
        }
        mWriteAlone = true;
        return true;
    }
    if (!mWriteAlone)
        return PassOn(input, pressed);
    mWriteAlone = false;
    if (mNotice.IsShown()) {
        const bool performanceProtected = mNotice.performanceProtected;
        mNotice.Hide();
        WritePerformanceAfterNotice(performanceProtected);
        return PassOn(input, pressed);
    }
    if (IsShownNow()) {
        if (GetSubPage() == 0) {
            if (!IsMemoryProtected()) {
                // A protected object can't be overwritten, so WRITE alone opens nothing; with
                // SHIFT it goes on to save as new.
                if (IsWriteProtected(GetServerObject()) && !shifted)
                    return true;
                PrepareWrite(shifted);
            }
            return PassOn(input, pressed);
        }
        if (GetSubPage() == 3 && shifted) {
            DeletePage* page = GetDeletePage();
            if (!IsMemoryProtected() && page != nullptr && page->GetSelectedRowId() != 0)
                OpenDeleteConfirmation();
            return PassOn(input, pressed);
        }
    }
    // Reached from other pages and from sub-pages where WRITE has nothing else to do, such as the
    // delete page without SHIFT. From the metadata page the chosen type is kept; from elsewhere
    // the type becomes performance and the source layer follows the one selected on the panel.
    int type = kTypePerformance;
    MainPage* main = GetMainPage();
    if (IsShownNow() && GetSubPage() == 1 && main != nullptr && main->GetTypeField() != nullptr)
        type = main->GetTypeField()->GetCurrentType();
    else
        SetSourceLayer(CurrentLayer());
    SelectWriteType(type, 0);
    return PassOn(input, pressed);
}

// Sorts switch events by what is on show: a confirmation first, then WRITE, then the notice, then
// shortcuts under a held WRITE, and last the plain layer buttons. WRITE is tested before the
// notice because there it means writing the performance, while another key just closes it.
bool WriteScreenPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (input == nullptr)
        return false;
    const int id = input->GetIndex();
    if (mConfirm.IsShown() && pressed) {
        // A key other than ENTER cancels. If it is WRITE, the press ends here without setting
        // mWriteAlone, so its release does nothing and can't open the confirmation again.
        if (id != kEnterInput) {
            mConfirm.Hide();
            if (id == kWriteInput)
                return true;
            return PassOn(input, pressed);
        }
        if (mNotice.IsShown()) {
            mWriteAlone = false;
            mNotice.Hide();
            return true;
        }
        if (mWriteHeld)
            return false;
        // On to the layer buttons (ENTER is none).
        return false;
    }
    if (id == kWriteInput)
        return HandleWriteSwitch(input, pressed);
    if (mNotice.IsShown()) {
        mWriteAlone = false;
        mNotice.Hide();
        if (id == kEnterInput)
            return true;
        return PassOn(input, pressed);
    }
    // This switch is noted as held even without WRITE, because HandleShortcutSwitch uses it like
    // SHIFT to choose a bank.
    if (id == kSetListInput) {
        mSetListHeld = pressed;
        if (mWriteHeld) {
            if (pressed)
                HandleShortcutSwitch(kSetListInput);
            return true;
        }
    } else if (mWriteHeld) {
        // SHIFT and ENTER change what WRITE does, so they are let through while it is held. Other
        // keys are taken on press and release alike, and only the press runs the shortcut.
        if (id == kShiftInput || id == kEnterInput)
            return false;
        if (pressed)
            HandleShortcutSwitch(id);
        return true;
    }
    const int first = LayerFirstInput();
    if (first >= 0 && id >= first && id < first + LayerCount()) {
        if (!pressed)
            return false;
        if (GetSubPage() == 0 && IsShownNow())
            SetSourceLayer(id - first);
        return false;
    }
    return false;
}

// Jumps to a write target while WRITE is held: a layer button to its program, others to the
// performance or set list, and a step button to a slot. A recognised key clears mWriteAlone so
// that the release of WRITE does nothing; an unrecognised one leaves it set, and the release still
// acts.
void WriteScreenPage::HandleShortcutSwitch(int input)
{
    const int first = LayerFirstInput();
    if (first >= 0 && input >= first && input < first + LayerCount()) {
        mWriteAlone = false;
        SetSourceLayer(input - first);
        SelectWriteType(kTypeProgram, 0);
        return;
    }
    if (input == kPerformInput) {
        mWriteAlone = false;
        SelectWriteType(kTypePerformance, 0);
        return;
    }
    if (input == kSetListInput) {
        mWriteAlone = false;
        SelectWriteType(kTypeSetList, 0);
        return;
    }
    if (input < kFirstStepInput || input >= kFirstStepInput + kStepCount)
        return;
    mWriteAlone = false;
    FrontPanel* panel = GetFrontPanel();
    FavoritesSection* favorites = panel != nullptr ? panel->GetFavoritesSection() : nullptr;
    if (favorites != nullptr && favorites->GetCurrentMode() != 0)
        return;
    MainPage* main = GetMainPage();
    SelectStepNameValueField* slot = main != nullptr ? main->GetSlotField() : nullptr;
    // The present slot is read before SelectWriteType changes the page. A slot number is bank
    // times kStepCount plus position: with a kStepCount of 16, say, slot 37 is bank 2, position 5.
    // If the write page isn't shown, the favorites section gives the two, and negative values
    // become 0.
    int bank = 0;
    int position = 0;
    if (IsShownNow() && slot != nullptr) {
        bank = slot->GetValue() / kStepCount;
        position = slot->GetValue() % kStepCount;
    } else if (favorites != nullptr) {
        bank = std::max(favorites->GetBank(0), 0);
        position = std::max(favorites->GetPosition(0), 0);
    }
    SelectWriteType(kTypeSetListSlot, 0);
    slot = main != nullptr ? main->GetSlotField() : nullptr;
    if (slot == nullptr)
        return;
    const int k = input - kFirstStepInput;
    // With SHIFT or the set list switch held, the button picks the bank and keeps the position;
    // otherwise it picks the position and keeps the bank. From slot 37 in the example, button
    // index 1 gives 5 + 16 = 21 in the first case and 1 + 32 = 33 in the second. Bank indexes from
    // 4 up are ignored.
    if ((panel != nullptr && panel->IsShifted()) || mSetListHeld) {
        if (k < 4)
            slot->SetValue(position + kStepCount * k, true);
        return;
    }
    slot->SetValue(k + kStepCount * bank, true);
}

} // namespace Quorvane::CommonPanel
