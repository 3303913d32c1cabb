/*
 * Lets a user browse sounds and hear each choice in a target object. Setup saves the target's
 * state, builds the query from the type and the filters, and shows the list. A moved selection
 * goes from SelectionChanged through a timer to a signal on the panel's thread, where LoadPending
 * loads it; the atomics mPendingIndex and mLoadPending carry the request. The type entry's
 * selection value, the kind, decides whether a UUID, a row id or the whole contents are written.
 * CancelSelection puts the starting state back in the same way, and RefreshQuery runs the query
 * again after a filter change.
 */
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectFilterSortPage.h"
#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/FrontPanelLookups.h"
#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "Storage/PoolObject.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "Storage/UndoManagerBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::CommonPanel {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// The counted reference GetObjectByPath hands out, given back on every path.
class PathReference {
public:
    PathReference(PanelBase* panel, const std::string& path)
    {
        Server* server = panel != nullptr ? panel->GetServer() : nullptr;
        // Without a panel, a server or a path the object stays null, so users of Get check it
        // first.
        if (server != nullptr && !path.empty())
            mObject = server->GetObjectByPath(path);
    }
    ~PathReference()
    {
        if (mObject != nullptr)
            mObject->ReleaseReference();
    }
    // A copy would release the same reference a second time.
    PathReference(const PathReference&) = delete;
    PathReference& operator=(const PathReference&) = delete;
    ServerObject* Get() const { return mObject; }

private:
    ServerObject* mObject = nullptr;
};

std::string UpperCased(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Indexed by the value of the Sort Order field, so the order must match the list SetDataType
// fills.
constexpr const char* kSortMarks[] = {"A-Z", "Z-A", "CAT", "^ORD"};

} // namespace

// ----- The list and its page. -----

void DatabaseSelectScreenPage::DatabaseSelectionListInterface::SelectionChanged(int index)
{
    // The index is stored before the flag, so whoever sees the flag set also sees this index.
    // Another move before the load overwrites it, and the intermediate row is skipped.
    mPage.mPendingIndex.store(index, std::memory_order_release);
    mPage.mLoadPending.store(true, std::memory_order_release);
    mPage.Start(kLoadDelayMs);
}

DatabaseSelectScreenPage::MainPage::MainPage(DatabaseSelectScreenPage& browser, PanelBase* panel, PanelObjectScreen* screen)
    : ListBoxScreenPage(panel, screen), mBrowser(browser)
{
}

void DatabaseSelectScreenPage::MainPage::CancelSelection()
{
    mBrowser.CancelSelection();
}

void DatabaseSelectScreenPage::MainPage::DrawList()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    ListBoxScreenPage::DrawList();
    // The base class has drawn the list by now; the text below is just for an empty one.
    if (mBrowser.GetListInterface().GetCount() != 0)
        return;
    const PanelRect& area = GetListBox().GetRect();
    FilterSortPage& filters = mBrowser.GetFilterPage();
    // With both filters at "All" the type itself has no sounds; otherwise the filters may be what
    // hides them, and the text says how to change them.
    const bool all = filters.GetCategoryField().GetSelectedText() == FilterSortPage::kAll &&
                     filters.GetCollectionField().GetSelectedText() == FilterSortPage::kAll;
    const std::vector<const char*> lines =
        all ? std::vector<const char*>{"No available items", "of the selected type."}
            : std::vector<const char*>{"No results for selected", "Category and Collection.", "Use PAGE+ to change.",
                                       "To show everything,", "set both to All."};
    // Remembered because the text below uses font 0; the old font is set again at the end.
    const int font = screen->GetFont();
    screen->SetFont(0);
    for (std::size_t i = 0; i < lines.size(); ++i)
        screen->DrawTextAt(lines[i], area.x + 1, area.y + 2 + 10 * static_cast<int>(i));
    // A view that could not be read says so below the text.
    if (mBrowser.GetListInterface().GetFailureCount() > 0 && all)
        screen->DrawTextAt("ERROR: sounds unreadable", area.x + 1, area.y + 2 + 30);
    screen->SetFont(font);
}

// ----- The page. -----

DatabaseSelectScreenPage::DatabaseSelectScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
    , mSettling(panel, *this)
{
    SetTitleBar(11, 0, 0);
    // GetMainPage and GetFilterPage cast without a check, so each sub-page index must hold exactly
    // this type.
    SetPage(kListSubPage, new MainPage(*this, panel, screen));
    SetPage(kFilterSubPage, new FilterSortPage(*this, panel, screen));
    // Without a panel there is no thread to signal: no delayed load takes place, and a restore is
    // done at once instead of waiting for the object.
    if (panel != nullptr) {
        mLoadSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { LoadPending(); });
        mRestoreSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] {
            // Taking the flag with exchange runs the restore once per request, and a request
            // withdrawn by LoadFailed does nothing.
            if (mRestoreAfterLoad.exchange(false, std::memory_order_acq_rel))
                RestoreSavedContents();
        });
    }
}

void DatabaseSelectScreenPage::RestoreAfterLoad::AllLoaded()
{
    // Just raises the signal, so the restore runs on the panel's thread and not inside the
    // watcher's call.
    if (mPage.mRestoreSignal)
        mPage.mRestoreSignal->Raise();
}

void DatabaseSelectScreenPage::RestoreAfterLoad::LoadFailed(PoolObject* object, int status)
{
    // Withdraws the request, so a signal raised later finds nothing to restore.
    mPage.mRestoreAfterLoad.store(false, std::memory_order_release);
}

DatabaseSelectScreenPage::~DatabaseSelectScreenPage()
{
    // The order matters. The timer callback raises mLoadSignal and the watcher raises
    // mRestoreSignal, so both sources are stopped before the signals are destroyed. The target is
    // let go last, because LoadPending uses it.
    Stop(true);
    mRestoreWatcher.StopWatchingAll();
    mRestoreSignal.reset();
    mLoadSignal.reset();
    SetServerObject(nullptr, false);
}

DatabaseSelectScreenPage::MainPage& DatabaseSelectScreenPage::GetMainPage() const
{
    return *static_cast<MainPage*>(GetPage(kListSubPage));
}

DatabaseSelectScreenPage::FilterSortPage& DatabaseSelectScreenPage::GetFilterPage() const
{
    return *static_cast<FilterSortPage*>(GetPage(kFilterSubPage));
}

FrontPanel* DatabaseSelectScreenPage::GetFrontPanel() const
{
    // Null when the page sits on another kind of panel; callers then go without favorites and
    // product.
    return dynamic_cast<FrontPanel*>(GetPanel());
}

const CommonProduct::DataTypeEntry* DatabaseSelectScreenPage::GetTypeEntry() const
{
    const FrontPanel* front = GetFrontPanel();
    const CommonProduct::DataTypeTable& table =
        front != nullptr ? GetProductTypeInfoTable(*front) : CommonProduct::DataTypeTable::Common();
    return table.FindCategoryEntry(mTypeIndex);
}

int DatabaseSelectScreenPage::GetKind() const
{
    // Kind 2 writes a UUID and kind 1 a row id into the target; kind 0 copies the record's
    // contents into it. A type without an entry counts as kind 0.
    const CommonProduct::DataTypeEntry* entry = GetTypeEntry();
    return entry != nullptr ? entry->selection : 0;
}

bool DatabaseSelectScreenPage::IsFilterPageEnabled() const
{
    return GetFilterPage().IsEnabled();
}

void DatabaseSelectScreenPage::Setup(PanelScreenPageBase* page, int typeIndex, ServerObject* target,
                                     const std::string& path, const SearchCondition& condition, bool restoreOnCancel)
{
    // The page argument is not used; the other overload does all the work.
    Setup(typeIndex, target, path, condition, restoreOnCancel);
}

void DatabaseSelectScreenPage::Setup(int typeIndex, ServerObject* target, const std::string& path,
                                     const SearchCondition& condition, bool restoreOnCancel)
{
    // Comes first, so a load still pending for the previous list cannot reach the new target.
    StopLoad();
    // A delegate has to be set after Setup, since each call clears it.
    mDelegate = nullptr;
    SetServerObject(target, false);
    mTargetPath = path;
    mSavedBuffer.clear();
    mTargetWasDirty = false;
    mRestoreOnCancel = restoreOnCancel;
    mTypeIndex = typeIndex;
    // Contents are saved for kind 0 and for the performance type. The other kinds are undone by
    // writing back the starting value that FindCurrentRowId records.
    if (target != nullptr && (GetKind() == 0 || typeIndex == kPerformanceTypeIndex)) {
        if (mTargetPath.empty())
            mTargetPath = target->GetFullPath();
        // Looked up by path, because the object to save need not be the target itself; an empty
        // path was replaced by the target's own above.
        PathReference saved(GetPanel(), mTargetPath);
        if (ServerObject* object = saved.Get(); object != nullptr && restoreOnCancel) {
            const auto save = [this, object] {
                // A failed write leaves the buffer empty, which RestoreSavedContents takes as
                // nothing to restore.
                if (!object->WriteToBuffer(mSavedBuffer))
                    mSavedBuffer.clear();
                UndoManagerBase* manager = object->GetUndoManager();
                // Remembered so that a cancel can bring back the undo manager's state along with
                // the contents.
                mTargetWasDirty = manager != nullptr && manager->IsDirty();
            };
            if (PanelBase* panel = GetPanel())
                panel->GetEngineContext().GetSubrateTransactionFifo().RunWhenDrained(save);
            else
                save();
        }
    }
    mBaseCondition = condition;
    // Has to run before the conditions are built, since they are read from the fields it fills.
    GetFilterPage().SetDataType(typeIndex);
    mCategoryLedIndex = 0;
    SearchCondition search;
    SortCondition sort;
    BuildSearchCondition(search);
    BuildSortCondition(sort);
    // Also records the starting value for CancelSelection, so it must run before Open: if the view
    // does not hold the current row, Open selects row 0 and so schedules a load.
    const std::int64_t current = FindCurrentRowId();
    mListInterface.Open(kNameColumn, search, sort, current);
    PanelObjectScreen* screen = GetScreen();
    const CommonProduct::DataTypeEntry* entry = GetTypeEntry();
    // The list begins at y 11, the same 11 given to SetTitleBar, and takes the rest of the
    // screen's height.
    GetMainPage().ShowList(&mListInterface, entry != nullptr ? entry->shortName : std::string(),
                           PanelRect{0, 11, screen->GetWidth(), screen->GetHeight() - 11}, 0);
    SetSubPage(kListSubPage);
}

std::int64_t DatabaseSelectScreenPage::GetResultCount()
{
    return mListInterface.GetCount();
}

void DatabaseSelectScreenPage::SetFilterPageEnabled(bool enabled)
{
    GetFilterPage().SetPageEnabled(enabled);
    // A disabled filter page must not stay in front, so the list replaces it.
    if (!enabled && GetSubPage() == kFilterSubPage)
        SetSubPage(kListSubPage);
}

std::string DatabaseSelectScreenPage::GetCurrentItemText()
{
    // An empty list gives an empty string here, not the "(None)" of GetText.
    if (mListInterface.GetCount() == 0)
        return {};
    return mListInterface.GetText(mListInterface.GetSelectedIndex());
}

void DatabaseSelectScreenPage::StopLoad()
{
    // Cleared before the wait, so a signal that was already raised finds no request in
    // LoadPending.
    mLoadPending.store(false, std::memory_order_release);
    // The callback only raises a signal: waiting for it never waits on the
    // object-tree lock.
    Stop(true);
}

void DatabaseSelectScreenPage::TimerCallback()
{
    PanelSettlingDelays::Firing firing(mSettling);
    // Makes the timer fire once per Start. It does not wait, because the callback would be waiting
    // for itself.
    Stop(false);
    if (!mLoadPending.load(std::memory_order_acquire))
        return;
    if (mLoadSignal)
        mLoadSignal->Raise();
}

void DatabaseSelectScreenPage::LoadPending()
{
    // Takes the request, so a second signal, or one arriving after StopLoad, does nothing.
    if (!mLoadPending.exchange(false, std::memory_order_acq_rel))
        return;
    const int index = mPendingIndex.load(std::memory_order_acquire);
    ServerObject* target = GetServerObject();
    // Without a target the browser just remembers the choice; FindCurrentRowId returns it at the
    // next Setup, so the same row is selected again. No load is counted and no delegate is told.
    if (target == nullptr) {
        mChosenRowId = mListInterface.GetRowIdOfIndex(index);
        return;
    }
    PanelBase* panel = GetPanel();
    const int kind = GetKind();
    if (kind == 2) {
        const Uuid uuid = mListInterface.GetUuidOfIndex(index);
        if (!uuid.IsNull() && panel != nullptr)
            panel->SetObjectValue(target, ParameterValue(uuid), true, false);
    } else {
        const std::int64_t rowId = mListInterface.GetRowIdOfIndex(index);
        // Id 0 means no such row or a failed read; leaving here keeps the target, the counter and
        // the delegate untouched.
        if (rowId == 0)
            return;
        if (FrontPanel* front = GetFrontPanel()) {
            if (FavoritesSection* favorites = front->GetFavoritesSection())
                favorites->SoundChosen(mTypeIndex);
        }
        if (kind == 1) {
            // For kind 1, type 0 and the performance type are written without an undo step.
            const bool undoable = mTypeIndex != 0 && mTypeIndex != kPerformanceTypeIndex;
            if (panel != nullptr)
                panel->SetObjectValue(target, ParameterValue(rowId), undoable, false);
        } else {
            // Without a panel to ask, the copy is recorded as an undoable edit.
            const bool undoable = panel == nullptr || panel->AreEditsUndoable();
            target->PauseSubrateWhileRunningTask(
                [target, rowId, undoable] { target->CopyFromDatabase(rowId, undoable ? Object::EDIT : Object::DIRECT); });
        }
    }
    ++mLoads;
    if (mDelegate != nullptr)
        mDelegate->DatabaseRecordLoaded();
}

void DatabaseSelectScreenPage::RestoreFromOriginalBufferToObject(Object* object)
{
    auto* server = AsServerObject(object);
    // Covers both a null object and one that is not a server object, so callers may pass on a
    // failed lookup.
    if (server == nullptr)
        return;
    server->PauseSubrateWhileRunningTask([this, server] { server->ReadFromBuffer(mSavedBuffer); });
    // Follows the read, so the final state is the saved one: a target that was dirty is dirty
    // again, and one that was not loses the undo steps collected while browsing.
    if (UndoManagerBase* manager = server->GetUndoManager()) {
        if (mTargetWasDirty)
            manager->SetDirty();
        else
            manager->ClearUndoHistory();
    }
}

void DatabaseSelectScreenPage::RestoreSavedContents()
{
    // The buffer is empty when Setup saved nothing, when restoring was not asked for, or when the
    // write failed.
    if (mTargetPath.empty() || mSavedBuffer.empty())
        return;
    PathReference object(GetPanel(), mTargetPath);
    // An object that is still loading would overwrite contents restored now, so the restore is put
    // off until the watcher reports it loaded.
    if (auto* pooled = dynamic_cast<PoolObject*>(object.Get());
        pooled != nullptr && pooled->GetLoadStatus() < PoolObject::LOADED && mRestoreSignal) {
        // Set before watching starts, so a report that comes at once already finds the request.
        mRestoreAfterLoad.store(true, std::memory_order_release);
        mRestoreWatcher.Watch(pooled);
        return;
    }
    RestoreFromOriginalBufferToObject(object.Get());
}

void DatabaseSelectScreenPage::CancelSelection()
{
    // A load still waiting would otherwise land after the restore and undo it.
    StopLoad();
    if (!mRestoreOnCancel)
        return;
    ServerObject* target = GetServerObject();
    PanelBase* panel = GetPanel();
    const int kind = GetKind();
    // The UUID found at Setup is written back without an undo step; it is null if the target held
    // no UUID then.
    if (kind == 2) {
        if (target != nullptr && panel != nullptr)
            panel->SetObjectValue(target, ParameterValue(mStartUuid), false, false);
        return;
    }
    if (kind == 1 && mTypeIndex == kPerformanceTypeIndex) {
        if (target == nullptr || panel == nullptr)
            return;
        const ParameterValue value = target->GetValue();
        // The starting row is still the chosen one, so just the contents can differ: they are read
        // back and the panel is bound to the current layer again.
        if (value.GetType() == ParameterValue::INT64 && value.GetAsInt64() == mStartRowId) {
            RestoreSavedContents();
            panel->BindToCurrentLayer();
        } else {
            // Another row was chosen, so the starting id goes back first. The buffer is not read
            // here; the front panel is told that a restore is pending.
            panel->SetObjectValue(target, ParameterValue(mStartRowId), false, false);
            if (FrontPanel* front = GetFrontPanel())
                front->SetRestorePending(true);
        }
        return;
    }
    if (kind == 1) {
        if (target != nullptr && panel != nullptr)
            panel->SetObjectValue(target, ParameterValue(mStartRowId), false, false);
        return;
    }
    RestoreSavedContents();
}

std::int64_t DatabaseSelectScreenPage::GetNextRowId()
{
    const int count = mListInterface.GetCount();
    // With fewer than two rows there is no other row to go to, and 0 stands for none.
    if (count < 2)
        return 0;
    // Wraps after the last row: with 5 rows and index 4, (4 + 1) % 5 is 0.
    const int next = (mListInterface.GetSelectedIndex() + 1) % count;
    return mListInterface.GetRowIdOfIndex(next);
}

void DatabaseSelectScreenPage::ShowFilterPage()
{
    if (!IsFilterPageEnabled())
        return;
    SetSubPage(kFilterSubPage);
    FilterSortPage& filters = GetFilterPage();
    filters.SetCurrentField(FilterSortPage::kCategoryField);
    // The sub-page opens with its Category list already showing, so the steps can choose an entry
    // right away.
    filters.GetCategoryField().OpenListBox();
}

void DatabaseSelectScreenPage::UpdateCategoryLeds(int index)
{
    // Kept even when nothing can be painted, so ActivatePage can show it later.
    mCategoryLedIndex = index;
    if (!IsFilterPageEnabled())
        return;
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    const int count = static_cast<int>(GetFilterPage().GetCategoryField().GetStrings().size());
    for (int i = 0; i < kStepCount; ++i) {
        PanelObjectLed* led = panel->GetLed(kFirstStepLed + i);
        if (led == nullptr)
            continue;
        // With index 2 and six entries, LED 2 is bright, LEDs 0, 1, 3, 4 and 5 are dim, and those
        // from 6 on are dark.
        if (i == index)
            led->SetColour(0, 1.0f, 0.5f, 0.0f);
        else if (i < count)
            led->SetColour(0, 0.3f, 0.15f, 0.0f);
        else
            led->SetColour(0, 0.0f, 0.0f, 0.0f);
    }
}

bool DatabaseSelectScreenPage::IsCategorySelectionActive() const
{
    if (IsFilterPageEnabled() && IsPageShownWithParents(this))
        return true;
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return false;
    // An open Category list is shown by the screen's own list page, not by a sub-page of the
    // browser, so it is recognised by its title, the name given to the Category field.
    const PanelScreenPageBase* list = screen->GetPageManager().GetPage(ListBoxScreenPage::kPageIndex);
    return list != nullptr && IsPageShownWithParents(list) && list->GetTitle() == "Category";
}

void DatabaseSelectScreenPage::ActivatePage()
{
    if (IsFilterPageEnabled()) {
        if (FrontPanel* front = GetFrontPanel()) {
            if (FavoritesSection* favorites = front->GetFavoritesSection()) {
                // The favorites section uses the same step LEDs; its bank selection and LEDs are
                // cleared before the categories are painted at the end.
                favorites->CancelBankSelect();
                favorites->ShowModeLeds(-1);
                favorites->ClearStepLeds();
            }
        }
    }
    if (!IsActive())
        PanelScreenPageGroupWithTitleBar::ActivatePage();
    UpdateCategoryLeds(mCategoryLedIndex);
}

void DatabaseSelectScreenPage::DeactivatePage()
{
    PanelScreenPageGroupWithTitleBar::DeactivatePage();
    if (PanelObjectScreen* screen = GetScreen()) {
        // A history entry that names this page means the user can still come back to it, for
        // example from a list opened on top. The LEDs then stay as they are; otherwise the
        // favorites section gets them back.
        for (const HistoryEntry& entry : screen->GetPageManager().GetHistory()) {
            if (entry.previousLocation.page == GetPageIndex() || entry.returnLocation.page == GetPageIndex())
                return;
        }
    }
    if (FrontPanel* front = GetFrontPanel()) {
        if (FavoritesSection* favorites = front->GetFavoritesSection())
            favorites->UpdateLeds();
    }
}

bool DatabaseSelectScreenPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input != nullptr ? input->GetIndex() : -1;
    PanelBase* panel = GetPanel();
    // Shift with this button opens the filters; without Shift the press goes on to the base class.
    if (index == kPerformInput && pressed && panel != nullptr && panel->IsShifted()) {
        ShowFilterPage();
        return true;
    }
    // A step press is claimed even with the filter page disabled, when it changes nothing. A
    // release goes to the base class.
    if (index >= kFirstStepInput && index < kFirstStepInput + kStepCount && pressed) {
        if (IsFilterPageEnabled())
            UpdateCategoryLeds(GetFilterPage().SelectCategory(index - kFirstStepInput));
        return true;
    }
    return PanelScreenPageGroupWithTitleBar::HandleSwitch(input, pressed);
}

void DatabaseSelectScreenPage::DrawTitleBar()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageGroupWithTitleBar::DrawTitleBar();
    // The filter and sort marks belong to the list; the filter page shows the same values in its
    // fields.
    if (GetSubPage() != kListSubPage || !IsFilterPageEnabled())
        return;
    FilterSortPage& filters = GetFilterPage();
    std::string filter = filters.GetCategoryField().GetSelectedText();
    // There is room for one name: a chosen category wins, and the collection shows when the
    // category is "All".
    if (filter == FilterSortPage::kAll)
        filter = filters.GetCollectionField().GetSelectedText();
    if (filter.empty())
        filter = FilterSortPage::kAll;
    const int sort = filters.GetSortOrderField().GetValue();
    const int font = screen->GetFont();
    screen->SetFont(4);
    screen->DrawText(UpperCased(filter), PanelRect{46, 3, 50, 7}, 0, true, true, true);
    // Guards the array of four marks against a value outside it.
    if (sort >= 0 && sort < 4)
        screen->DrawText(kSortMarks[sort], PanelRect{97, 3, 19, 7}, 1, true, true, true);
    screen->SetFont(font);
}

// ----- Conditions. -----

void DatabaseSelectScreenPage::BuildSearchCondition(SearchCondition& out)
{
    // The add calls below append, so starting again from the base condition keeps earlier filters
    // from piling up.
    out = mBaseCondition;
    const CommonProduct::DataTypeEntry* entry = GetTypeEntry();
    if (entry != nullptr) {
        out.add_data_type(static_cast<Db::DataType>(entry->dataType));
        if (!entry->additionalType.empty())
            out.add_additional_type(entry->additionalType);
    }
    // These three types list just the sounds of the running product, and without a product no such
    // limit is set.
    if (mTypeIndex == 0 || mTypeIndex == 2 || mTypeIndex == 3) {
        const FrontPanel* front = GetFrontPanel();
        if (CommonProduct::Product* product = front != nullptr ? front->GetProduct() : nullptr)
            out.set_product(product->GetProductNameCode());
    }
    FilterSortPage& filters = GetFilterPage();
    const std::string category = filters.GetCategoryField().GetSelectedText();
    if (!category.empty() && category != FilterSortPage::kAll) {
        out.add_instrument()->set_main_category(category);
        const FrontPanel* front = GetFrontPanel();
        const CommonProduct::DataTypeTable& table =
            front != nullptr ? GetProductTypeInfoTable(*front) : CommonProduct::DataTypeTable::Common();
        // Some categories have further names in the table. Each gets an instrument entry beside
        // the chosen one, so two aliases make three entries. A null result adds nothing.
        if (const auto* aliases =
                CommonProduct::DataTypeTable::FindSubCategories(table.FindCategoryList(mTypeIndex), category)) {
            for (const std::string& alias : *aliases)
                out.add_instrument()->set_main_category(alias);
        }
    }
    const std::string collection = filters.GetCollectionField().GetSelectedText();
    if (!collection.empty() && collection != FilterSortPage::kAll)
        out.add_collection_name(collection);
}

void DatabaseSelectScreenPage::BuildSortCondition(SortCondition& out)
{
    out.Clear();
    // Returns the new key so that a caller can change its direction, as case 1 does for Z-A.
    const auto add = [&out](Db::SortCondition::Key key) {
        auto* order = out.add_sort_key_order();
        order->set_key(key);
        order->set_order(Db::SortCondition::ORDER_ASCENDING);
        return order;
    };
    switch (GetFilterPage().GetSortOrderField().GetValue()) {
    case 0:
        add(Db::SortCondition::KEY_NAME);
        break;
    case 1:
        add(Db::SortCondition::KEY_NAME)->set_order(Db::SortCondition::ORDER_DESCENDING);
        break;
    case 2:
        // Keys count in the order they are added: category first, then name among sounds of the
        // same category.
        add(Db::SortCondition::KEY_INSTRUMENT_CATEGORY);
        add(Db::SortCondition::KEY_NAME);
        break;
    case 3:
        add(Db::SortCondition::KEY_COLLECTION_AND_INDEX);
        break;
    // A value outside the list leaves the condition without keys.
    default:
        break;
    }
}

std::int64_t DatabaseSelectScreenPage::FindCurrentRowId()
{
    ServerObject* target = GetServerObject();
    if (target == nullptr)
        return mChosenRowId;
    // Stays 0 when the target holds another type of value or the lookup fails; Open then selects
    // the first row.
    mStartRowId = 0;
    const int kind = GetKind();
    if (kind == 1) {
        const ParameterValue value = target->GetValue();
        if (value.GetType() == ParameterValue::INT64)
            mStartRowId = value.GetAsInt64();
    } else if (kind == 2) {
        const ParameterValue value = target->GetValue();
        mStartUuid = value.GetType() == ParameterValue::UUID ? value.GetUuid() : Uuid();
        SoundLibrary* library = SoundLibrary::GetInstance();
        SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
        if (database != nullptr && database->GetConnection()) {
            Db::Record record;
            try {
                // The database stores UUIDs as Base64 text, so the value is converted before the
                // search. If this fails the UUID itself is still kept for CancelSelection.
                if (database->SelectRecordsWhereText(Db::COLUMN_UUID, UuidToBase64Text(mStartUuid), record))
                    mStartRowId = record.id();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "ERROR: sound browser: current record: %s\n", error.what());
            }
        }
    } else {
        // For kind 0 the target remembers which record it was copied from.
        mStartRowId = target->GetCopiedFromDatabaseRowId();
    }
    return mStartRowId;
}

void DatabaseSelectScreenPage::RefreshQuery()
{
    // Read before the conditions change, because the index counts rows of the old order. A sound
    // at row 7 may move to row 3, and its id finds it there; if the new filters exclude it,
    // SelectRowId falls back to row 0, which can start a load.
    const std::int64_t rowId = mListInterface.GetRowIdOfIndex(mListInterface.GetSelectedIndex());
    SearchCondition search;
    SortCondition sort;
    BuildSearchCondition(search);
    BuildSortCondition(sort);
    mListInterface.SetSearchCondition(search);
    mListInterface.SetSortCondition(sort);
    mListInterface.SelectRowId(rowId);
    // Coming from the filter page, the switch brings the list forward; when it is in front
    // already, it is redrawn if the browser is visible.
    if (GetSubPage() != kListSubPage)
        SetSubPage(kListSubPage);
    else if (IsPageShownWithParents(this))
        Draw();
}

} // namespace Quorvane::CommonPanel
