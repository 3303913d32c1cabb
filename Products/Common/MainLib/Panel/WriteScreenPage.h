#pragma once

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/WriteFields.h"
#include "Products/Common/MainLib/Panel/WritePageInterface.h"
#include "Storage/ServerObjectListener.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PopupMessageBase.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane {
class CommonRootObject;
namespace CommonProduct {
struct DataTypeEntry;
class DataTypeTable;
}
}

namespace Quorvane::CommonPanel {

class FrontPanel;

// The page behind the WRITE button (page 1): stores the object being edited
// into the sound database over its record ("Overwrite") or as a new one
// ("Save As New"), stores the current performance into a set-list slot,
// sets the two categories stored with the record, compares the edited
// performance with its stored version, and deletes user records. Every
// write and delete asks for confirmation (ENTER accepts, any other key
// cancels). The front panel hands it every switch the shown page declined,
// so WRITE and its shortcuts work from any page.
//
// A write that fails (the database answered no row) says so with an
// "ERROR: " line, stays on the page and leaves the undo history alone; a
// set-list slot never takes the row id 0: a performance without a record
// is written first.
//
// Threads: the panel's thread under the object-tree write lock. The
// database writes wait until the sub-rate transactions have drained
// (RunWhenDrained); a delete of the sounding performance stops its
// transition on the sub-rate side (ExecuteAndWait). The pool refresh timer
// only raises a signal; its work runs on the panel's thread.
class WriteScreenPage : public PanelScreenPageGroupWithTitleBar,
                        public ServerObjectListener,
                        public WriteTypeNameValueField::Listener,
                        public WritePageInterface {
public:
    static constexpr int kPerformInput = 2;
    static constexpr int kWriteInput = 5;
    static constexpr int kShiftInput = 8;
    static constexpr int kEnterInput = 9;
    static constexpr int kSetListInput = 34;
    static constexpr int kFirstStepInput = 36;
    static constexpr int kStepCount = 16;
    static constexpr int kPanelIndicator = 2;
    static constexpr int kTitleBarHeight = 11;
    static constexpr std::uint64_t kStorageNeeded = 204800;
    static constexpr int kRefreshDelayMs = 100;
    static constexpr int kCompleteTimeoutMs = 1500;
    static constexpr PanelRect kConfirmRect{2, 7, 124, 54};
    static constexpr PanelRect kNoticeRect{0, 0, 128, 64};
    // The common write types.
    static constexpr int kTypeSetList = 0;
    static constexpr int kTypeSetListSlot = 1;
    static constexpr int kTypePerformance = 2;
    static constexpr int kTypeProgram = 3;
    // Confirmation modes.
    static constexpr int kModeOverwrite = 0;
    static constexpr int kModeSaveAsNew = 1;
    static constexpr int kModeDelete = 2;

    // Sub-page 0 "Write": the product builds its four fields (type, source
    // layer, name, slot).
    class MainPage : public PanelScreenPageFieldEdit {
    public:
        MainPage(PanelBase* panel, PanelObjectScreen* screen, WriteScreenPage& owner);
        void Draw() override;
        // `writtenRowId`: the record the page's write of `object` has just
        // committed (0 when there is none).
        virtual void TypeChanged(int type, Object* object, std::int64_t writtenRowId = 0);

        WriteTypeNameValueField* GetTypeField() const;
        LayerNameValueField* GetLayerField() const;
        TextNameValueField* GetNameField() const;
        SelectStepNameValueField* GetSlotField() const;
        std::int64_t GetStoredRowId() const { return mStoredRowId; }
        bool IsStorageAvailable() const { return mStorageAvailable; }
        // Refreshes the storage flag from the product's free storage.
        bool RefreshStorageAvailable();

    protected:
        WriteScreenPage& mOwner;

    private:
        std::int64_t mStoredRowId = 0;
        bool mStorageAvailable = false;
    };

    // Sub-page 1 "Write Metadata": the two categories.
    class MetadataPage : public PanelScreenPageFieldEdit {
    public:
        MetadataPage(PanelBase* panel, PanelObjectScreen* screen);
        void Refresh(int type, Object* object);
        CategoryNameValueField* GetCategoryField(int index) const;
    };

    // Sub-page 2 "Compare": the stored and the edited performance in turn.
    class ComparePage : public PanelScreenPageFieldEdit {
    public:
        ComparePage(PanelBase* panel, PanelObjectScreen* screen, WriteScreenPage& owner);
        void ActivatePage() override;
        void Draw() override;
        void HandleCompareSelectionChanged();
        void ToggleCompare();
        void ForgetEditBuffer() { mEditBuffer.clear(); }
        const std::string& GetEditBuffer() const { return mEditBuffer; }
        bool CannotCompare() const { return mCannotCompare; }
        SelectCompareField* GetSelectField() const;

    private:
        WriteScreenPage& mOwner;
        std::string mEditBuffer;
        bool mCannotCompare = false;
    };

    // Sub-page 3 "Delete From Database".
    class DeletePage : public PanelScreenPageFieldEdit, public WriteTypeNameValueField::Listener {
    public:
        DeletePage(PanelBase* panel, PanelObjectScreen* screen, WriteScreenPage& owner);
        void ActivatePage() override;
        void Draw() override;
        void WriteTypeChanged(int type) override { TypeChanged(type); }
        void TypeChanged(int type);
        // Reads the deletable records of the chosen type again.
        void RefreshList();
        std::int64_t GetSelectedRowId() const;
        std::int64_t GetRowIdToSelectAfterDelete() const;
        int CountSetLists() const;
        WriteTypeNameValueField* GetTypeField() const;
        SelectObjectForDeletionField* GetSelectField() const;

    private:
        WriteScreenPage& mOwner;
    };

    class PopupMessageConfirm : public PopupMessageBase {
    public:
        PopupMessageConfirm(PanelObjectScreen* screen, WriteScreenPage& owner) : PopupMessageBase(screen), mOwner(owner) {}
        void DrawContents(const PanelRect& inner) override;

        Object* object = nullptr;
        int mode = kModeOverwrite;
        int type = kTypePerformance;
        std::string text;

    private:
        WriteScreenPage& mOwner;
    };

    class PopupMessagePerformanceDirty : public PopupMessageBase {
    public:
        using PopupMessageBase::PopupMessageBase;
        void DrawContents(const PanelRect& inner) override;

        bool performanceProtected = false;
        bool storageAvailable = false;
    };

    WriteScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~WriteScreenPage() override;

    // ----- In their order. -----
    void WriteTypeChanged(int type) override;
    virtual Object* GetObjectForWriteType(Object* sourceLayer, int type);
    virtual void HandleShortcutSwitch(int input);

    // ----- The front panel's calls (WritePageInterface). -----
    void PerformanceChanged() override { RebindForCurrentType(); }
    void Reset() override { ForgetComparedEdit(); }
    void HidePopups() override { HideConfirmations(); }

    // ----- The page's own. -----
    void SelectWriteType(int type, int subPage);
    void ShowSubPage(int index);
    void PrepareWrite(bool saveAsNew);
    void DoWrite(bool storeSlot);
    bool StoreCurrentPerformanceInSlot();
    void ShowWriteComplete(const std::string& first, const std::string& second);
    void ShowWriteError(const std::string& text);
    void OpenDeleteConfirmation();
    void DoDelete();
    // The refresh's work (panel's thread).
    void RefreshDeletedPoolObjects();
    void WritePerformanceAfterNotice(bool performanceProtected);
    void RebindForCurrentType();
    void ForgetComparedEdit();
    void HideConfirmations();
    void SetSourceLayer(int layer);

    // ----- Page operations. -----
    void DeactivatePage() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    bool HandleEnter() override;

    // ----- What the sub-pages use. -----
    FrontPanel* GetFrontPanel() const;
    CommonRootObject* GetRoot() const;
    const CommonProduct::DataTypeTable* GetTypeTable() const;
    const CommonProduct::DataTypeEntry* GetTypeEntry(int type) const;
    bool IsMemoryProtected() const;
    // The product's free storage exceeds the reserve the page needs.
    bool IsStorageAvailable() const;
    // The stored record's name (which may be empty); nothing when there is
    // no such record.
    std::optional<std::string> ReadStoredName(std::int64_t rowId) const;
    // The row of a performance's UUID; 0 when there is none. A record that
    // the page's write has just committed (`writtenRowId`) is not looked for
    // again.
    std::int64_t FindPerformanceRow(Object* performance, std::int64_t writtenRowId = 0) const;

    MainPage* GetMainPage() const { return dynamic_cast<MainPage*>(GetPage(0)); }
    MetadataPage* GetMetadataPage() const { return dynamic_cast<MetadataPage*>(GetPage(1)); }
    ComparePage* GetComparePage() const { return dynamic_cast<ComparePage*>(GetPage(2)); }
    DeletePage* GetDeletePage() const { return dynamic_cast<DeletePage*>(GetPage(3)); }
    PopupMessageConfirm& GetConfirmation() { return mConfirm; }
    PopupMessagePerformanceDirty& GetNotice() { return mNotice; }
    TimedPopupMessage& GetMessagePopup() { return mMessage; }
    Object* GetBoundObject() const { return GetServerObject(); }
    bool IsWriteHeld() const { return mWriteHeld; }
    bool IsWriteAlone() const { return mWriteAlone; }
    const std::vector<std::int64_t>& GetDeletedRowIds() const { return mDeletedRowIds; }
    SharedThreadTimer& GetRefreshTimer() { return *mRefreshTimer; }

protected:
    void OpenConfirmation(Object* object, int mode, int type, const std::string& text);
    bool IsShownNow() const { return IsActive() && IsShownWithParents(this); }
    int LayerFirstInput() const;
    int LayerCount() const;
    int CurrentLayer() const;
    void ClearWriteAlone() { mWriteAlone = false; }

private:
    bool HandleWriteSwitch(PanelObjectInput* input, bool pressed);
    bool PassOn(PanelObjectInput* input, bool pressed);
    // Writes `object` to `rowId` (0: a new record) once the sub-rate side
    // has drained; the row written, 0 on failure.
    std::int64_t WriteObject(Object* object, std::int64_t rowId);
    // The page bound to the object of `type`; `writtenRowId` as for
    // MainPage::TypeChanged. Redrawn when shown, unless `redraw` is false
    // (the caller leaves the page next).
    void BindWriteType(int type, std::int64_t writtenRowId, bool redraw = true);

    bool mWriteHeld = false;
    bool mSetListHeld = false;
    bool mWriteAlone = false;
    bool mStoreSlot = false;
    std::unique_ptr<SharedThreadTimer> mRefreshTimer;
    // `sync` waits for the refresh after a deletion.
    std::unique_ptr<PanelSettlingDelays::Entry> mRefreshSettling;
    std::unique_ptr<PanelThread::Signal> mRefreshSignal;
    std::vector<std::int64_t> mDeletedRowIds;
    TimedPopupMessage mMessage;
    PopupMessagePerformanceDirty mNotice;
    PopupMessageConfirm mConfirm;
};

} // namespace Quorvane::CommonPanel
