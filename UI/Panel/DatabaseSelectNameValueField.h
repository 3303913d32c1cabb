#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Database/SoundLibraryBase.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/DatabaseBrowser.h"
#include "UI/Panel/PanelScreenNameValueField.h"
#include "UI/Panel/PanelThread.h"

namespace ZarnProtocolMessage::SoundDatabase {
class SearchCondition;
}

namespace Quorvane::CommonPanel {

// A field that opens the sound browser (page 5) to choose a record of its
// data type, and shows the browser's current selection. The encoder opens
// the browser, and Enter without Shift. The browser is set up with the
// field's current object, item path and search condition (cleared by
// default) and pushed only when its query found records; the filter page is
// offered except for data type 4.
//
// The field is a listener of the sound library from its construction to its
// destruction and redraws on the library's changes (the text may follow any
// of them). Threads: the library notifies on the thread that changed it; the
// field hands the redraw to the panel's thread (a signal), and its
// destructor leaves the library's list with the waiting removal, so no
// notification still runs in a destroyed field.
class DatabaseSelectNameValueField : public PanelScreenNameValueField,
                                     public SoundLibraryBase::Listener,
                                     public DatabaseBrowser::Delegate {
public:
    static constexpr int kNoFilterDataType = 4;

    DatabaseSelectNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name, const PanelRect& nameRect,
                                 const PanelRect& valueRect, const char* unitText);
    ~DatabaseSelectNameValueField() override;

    void ChangeValue(const EncoderDelta& delta) override { OpenBrowser(); }
    bool EnterPressed() override;
    // The browser's current selection (upper-cased with upperCase).
    std::string GetCurrentValueText() override;

    virtual ServerObject* GetCurrentObject() { return nullptr; }
    virtual std::string GetCurrentItemPath() { return {}; }
    virtual void SetUpSearchCondition(ZarnProtocolMessage::SoundDatabase::SearchCondition& condition);
    virtual void OpenBrowser();

    // ----- The sound library's notifications: a redraw. -----
    void CollectionsAdded(SoundLibraryBase* library, const SoundLibraryBase::CollectionNameMap& collections) override { RedrawLater(); }
    void CollectionsRemoved(SoundLibraryBase* library, const SoundLibraryBase::CollectionNameMap& collections) override { RedrawLater(); }
    void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override { RedrawLater(); }
    void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override { RedrawLater(); }
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override { RedrawLater(); }
    void SoundLibraryDeleted(SoundLibraryBase* library) override;

    void SetDataType(int dataType) { mDataType = dataType; }
    int GetDataType() const { return mDataType; }
    void SetBrowserFlag(bool flag) { mBrowserFlag = flag; }
    // The other names of the product pages.
    bool HandleEnter() { return EnterPressed(); }
    std::string GetText() { return GetCurrentValueText(); }
    // Redraws done by the library's notifications (panel's thread).
    int GetLibraryRedrawCount() const { return mLibraryRedraws.load(std::memory_order_relaxed); }

protected:
    DatabaseBrowser* FindBrowser() const;
    // Redraws on the panel's thread (at once without a panel).
    void RedrawLater();

private:
    int mDataType = 0;
    bool mBrowserFlag = true;
    std::atomic<SoundLibraryBase*> mLibrary{nullptr};
    std::atomic<int> mLibraryRedraws{0};
    std::unique_ptr<PanelThread::Signal> mRedraw;
};

// A database field bound to an object that is a stored record (a preset):
// it opens the browser for that object and shows the object's "Name" (the
// object's value text when it has no "Name"), following renames and the
// object being replaced by another record.
class DatabasePresetNameValueField : public DatabaseSelectNameValueField {
public:
    // Bound to the "Name" child of the field's object.
    class NameListener final : public ServerObjectListener {
    public:
        explicit NameListener(DatabasePresetNameValueField& field) : mField(field) {}
        void ObjectValueChanged(Object* object) override { mField.RedrawLater(); }

    private:
        DatabasePresetNameValueField& mField;
    };

    using DatabaseSelectNameValueField::DatabaseSelectNameValueField;
    ~DatabasePresetNameValueField() override;

    void SetServerObject(ServerObject* object, bool objectGone) override;
    // The object's deletion unbinds the field under the listener's mutex;
    // the field is redrawn once that is released, since drawing takes the
    // screen's lock, which a draw holds while it reads the field's object.
    void ObjectDeleted(Object* object) override;
    void ObjectDatabaseIdChanged(Object* object) override;
    std::string GetCurrentValueText() override;
    ServerObject* GetCurrentObject() override { return GetServerObject(); }
    void OpenBrowser() override;

    NameListener& GetNameListener() { return mNameListener; }

private:
    void BindName(Object* object);

    NameListener mNameListener{*this};
    std::atomic<bool> mRedrawAfterDeletion{false};
};

using AdjacentDatabaseSelectNameValueField = AdjacentNameValueFieldBase<DatabaseSelectNameValueField>;
using AdjacentDatabasePresetNameValueField = AdjacentNameValueFieldBase<DatabasePresetNameValueField>;

} // namespace Quorvane::CommonPanel
