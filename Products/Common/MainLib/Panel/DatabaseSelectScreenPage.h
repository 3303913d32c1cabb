#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "Products/Common/MainLib/Panel/DatabaseListInterface.h"
#include "Products/Common/MainLib/Panel/SoundBrowserPageInterface.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/ServerObjectListener.h"
#include "Storage/Uuid.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/DatabaseBrowser.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {
class ServerObject;
namespace CommonProduct {
struct DataTypeEntry;
}
}

namespace Quorvane::CommonPanel {

class FrontPanel;

// The sound browser (page 5): the records of one kind of the product's type
// table, filtered by category and collection and sorted (sub-page 1, the
// filter page), listed on sub-page 0. Scrolling loads the highlighted record
// into the target 100 ms after the selection stopped moving, so the player
// hears it; Enter keeps it, Shift + Enter puts the target back as it was
// when the browser opened. While the browser shows its filter page the step
// buttons choose categories and their LEDs show which exist.
//
// How a record reaches the target follows its kind in the type table: 0 the
// target is a stored object (CopyFromDatabase, with the sub-rate pass
// paused), 1 a parameter holding a row id, 2 a parameter holding a UUID.
//
// Threads: Setup, the switches and drawing run on the panel's thread under
// the object-tree lock. The load timer only raises a signal; the load runs
// on the panel's thread under the lock, and a tick that comes after a
// cancel does nothing. The statements run on the panel's thread.
class DatabaseSelectScreenPage : public PanelScreenPageGroupWithTitleBar,
                                 public ServerObjectListener,
                                 public SharedThreadTimer,
                                 public DatabaseBrowser,
                                 public SoundBrowserPageInterface {
public:
    using Delegate = DatabaseBrowser::Delegate;
    using SearchCondition = ZarnProtocolMessage::SoundDatabase::SearchCondition;
    using SortCondition = ZarnProtocolMessage::SoundDatabase::SortCondition;

    static constexpr int kListSubPage = 0;
    static constexpr int kFilterSubPage = 1;
    static constexpr int kLoadDelayMs = 100;
    static constexpr int kPerformInput = 2;
    static constexpr int kFirstStepInput = 36;
    static constexpr int kStepCount = 16;
    static constexpr int kFirstStepLed = 28;
    static constexpr int kPerformanceTypeIndex = 2;
    static constexpr int kNameColumn = 3;

    class FilterSortPage;

    // The list's data: a database list whose selection changes arm the
    // load timer.
    class DatabaseSelectionListInterface : public DatabaseListInterface {
    public:
        explicit DatabaseSelectionListInterface(DatabaseSelectScreenPage& page) : mPage(page) {}
        void SelectionChanged(int index) override;

    private:
        DatabaseSelectScreenPage& mPage;
    };

    // Sub-page 0: the list, with the empty-list texts; Shift + Enter runs
    // the browser's cancel.
    class MainPage : public ListBoxScreenPage {
    public:
        MainPage(DatabaseSelectScreenPage& browser, PanelBase* panel, PanelObjectScreen* screen);
        void CancelSelection() override;
        void DrawList() override;

    private:
        DatabaseSelectScreenPage& mBrowser;
    };

    DatabaseSelectScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~DatabaseSelectScreenPage() override;

    // ----- DatabaseBrowser (the fields that open the browser). -----
    // `page` is the field's page (not used).
    void Setup(PanelScreenPageBase* page, int typeIndex, ServerObject* target, const std::string& path,
               const SearchCondition& condition, bool restoreOnCancel) override;
    std::int64_t GetResultCount() override;
    void SetFilterPageEnabled(bool enabled) override;
    void SetDelegate(Delegate* delegate) override { mDelegate = delegate; }
    std::string GetCurrentItemText() override;

    // ----- SoundBrowserPageInterface (the front panel). -----
    void RestoreFromOriginalBufferToObject() override { RestoreSavedContents(); }
    bool IsCategorySelectionActive() const override;

    // ----- The browser's own. -----
    void Setup(int typeIndex, ServerObject* target, const std::string& path, const SearchCondition& condition,
               bool restoreOnCancel);
    // The saved contents back into `object`, and its undo manager dirty as
    // it was (else its history cleared); nothing for null.
    void RestoreFromOriginalBufferToObject(Object* object);
    // RestoreFromOriginalBufferToObject on the object at the target path
    // (nothing when it does not resolve). A pooled object that is still
    // loading (a performance selected back) is restored once its load has
    // ended, on the panel's thread, so that the load does not overwrite
    // what was put back.
    void RestoreSavedContents();
    bool IsRestoreWaitingForLoad() const { return mRestoreAfterLoad.load(std::memory_order_acquire); }
    // Shift + Enter on the list.
    void CancelSelection();
    // The row after the list's current one (the first after the last); 0
    // when the list holds one entry or none.
    std::int64_t GetNextRowId();
    // The filter page with its first field's list open.
    void ShowFilterPage();
    void UpdateCategoryLeds(int index);
    // The load the timer's signal runs (panel's thread, tree lock held).
    void LoadPending();
    // Re-query for the filter page's fields.
    void RefreshQuery();
    void BuildSearchCondition(SearchCondition& out);
    void BuildSortCondition(SortCondition& out);
    std::int64_t FindCurrentRowId();

    // ----- Page operations. -----
    void ActivatePage() override;
    void DeactivatePage() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void DrawTitleBar() override;

    DatabaseSelectionListInterface& GetListInterface() { return mListInterface; }
    MainPage& GetMainPage() const;
    FilterSortPage& GetFilterPage() const;
    int GetTypeIndex() const { return mTypeIndex; }
    const CommonProduct::DataTypeEntry* GetTypeEntry() const;
    ServerObject* GetTarget() const { return GetServerObject(); }
    const std::string& GetTargetPath() const { return mTargetPath; }
    const std::string& GetSavedBuffer() const { return mSavedBuffer; }
    std::int64_t GetStartRowId() const { return mStartRowId; }
    const Uuid& GetStartUuid() const { return mStartUuid; }
    std::int64_t GetChosenRowId() const { return mChosenRowId; }
    int GetCategoryLedIndex() const { return mCategoryLedIndex; }
    bool IsLoadPending() const { return mLoadPending.load(std::memory_order_acquire); }
    bool IsFilterPageEnabled() const;
    const SearchCondition& GetBaseCondition() const { return mBaseCondition; }
    // Loads made (LoadPending that reached the target), for tests and the
    // benchmark.
    int GetLoadCount() const { return mLoads; }

protected:
    // The load timer: raises the load signal (shared timer thread).
    void TimerCallback() override;

private:
    FrontPanel* GetFrontPanel() const;
    int GetKind() const;
    void StopLoad();

    DatabaseSelectionListInterface mListInterface{*this};
    int mTypeIndex = 0;
    SearchCondition mBaseCondition;
    std::int64_t mChosenRowId = 0;
    std::int64_t mStartRowId = 0;
    Uuid mStartUuid;
    int mCategoryLedIndex = 0;
    std::atomic<int> mPendingIndex{0};
    Delegate* mDelegate = nullptr;
    std::string mTargetPath;
    std::string mSavedBuffer;
    bool mTargetWasDirty = false;
    bool mRestoreOnCancel = false;
    // Ours.
    class RestoreAfterLoad : public PoolObject::LoadStatusListener {
    public:
        explicit RestoreAfterLoad(DatabaseSelectScreenPage& page) : mPage(page) {}
        void AllLoaded() override;
        void LoadFailed(PoolObject* object, int status) override;

    private:
        DatabaseSelectScreenPage& mPage;
    };
    std::atomic<bool> mLoadPending{false};
    std::atomic<bool> mRestoreAfterLoad{false};
    RestoreAfterLoad mRestoreWatcher{*this};
    std::unique_ptr<PanelThread::Signal> mRestoreSignal;
    int mLoads = 0;
    std::unique_ptr<PanelThread::Signal> mLoadSignal;
    // `sync` waits for the load of the entry where scrolling stopped.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace Quorvane::CommonPanel
