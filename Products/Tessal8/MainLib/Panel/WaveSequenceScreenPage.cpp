/*
 * Shows and edits the oscillator of one layer, with one set of fields for a wave sequence and
 * another for a multisample, chosen by the layer's "Type" value. SetOscillatorLayer binds the
 * fields and listeners, and type changes, layer list changes and unbinding all lead to it.
 * Notifications are moved to the panel's thread together with an object ID, and the moved work
 * compares that ID with what is bound by then before it acts. A type change made by the user loads
 * a default object before the page is rebound; other type changes just rebind.
 */
#include "Products/Tessal8/MainLib/Panel/WaveSequenceScreenPage.h"

#include "Database/SqlStatement.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "Products/Common/MainLib/Panel/SoundDatabaseRowIdQuery.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "Storage/UndoManagerBase.h"
#include "Storage/Uuid.h"
#include "Storage/ValueChangeNotice.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/SampleChannelNameValueField.h"
#include "UI/Panel/SampleStartOffsetNameValueField.h"

namespace Quorvane::Tessal8Panel {

namespace {

using CommonPanel::BindField;
using CommonPanel::FindServerObject;
using CommonPanel::MakeRectField;
using CommonPanel::ReadInt;

} // namespace

WaveSequenceScreenPage::ModeField::ModeField(WaveSequenceScreenPage& page)
    : ModeNameValueField(&page, "Mode", 1, 13, 29, 79), mOwner(page)
{
}

void WaveSequenceScreenPage::ModeField::ChangeValue(const EncoderDelta& delta)
{
    // The flag covers a notification that arrives while the base call runs, which IsUserTypeEdit
    // then counts as the user's even if it is DIRECT. ObjectValueChanged asks that question before
    // it moves its work to another thread, so the flag can drop again at once.
    mOwner.mModeEdit = true;
    ModeNameValueField::ChangeValue(delta);
    mOwner.mModeEdit = false;
}

WaveSequenceScreenPage::WaveSequenceScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>(panel, screen, kFieldCount),
      mResetWork(panel, [this] { ResetStartOffset(); })
{
    SetTitleBar(11, 0, 0);
    SetButtonId(kIndicator);
    SetTitle(": Wave Sequence");
    SetField(kModeField, new ModeField(*this));
    auto* preset = MakeRectField<CommonPanel::AdjacentDatabasePresetNameValueField>(this, "Preset", {0, 22, 35, 10},
                                                                                    {35, 22, 93, 10});
    preset->SetDataType(kWaveSequenceTypeIndex);
    SetField(kPresetField, preset);
    auto* multisample =
        MakeRectField<CommonPanel::AdjacentDatabasePresetNameValueField>(this, "MS", {0, 22, 19, 10}, {19, 22, 109, 10});
    multisample->SetDataType(kMultiSampleTypeIndex);
    SetField(kMultiSampleField, multisample);
    SetField(kSyncNotesField, MakeRectField(this, "Sync Notes", {0, 32, 56, 10}, {56, 32, 14, 10}));
    SetField(kUseMasterField, MakeRectField(this, "Use Master", {0, 42, 56, 10}, {56, 42, 14, 10}));
    SetField(kChannelField, MakeRectField<CommonPanel::SampleChannelNameValueField>(this, "Channel", {0, 32, 38, 10},
                                                                                   {38, 32, 34, 10}, CommonPanel::kNoUnit));
    SetField(kStartOffsetField, MakeRectField<CommonPanel::SampleStartOffsetNameValueField>(
                                    this, "Start Offset", {0, 42, 58, 10}, {58, 42, 17, 10}));
    // Both sets of fields lie on the rows at 22, 32 and 42, so showing them together would draw
    // one over the other. The page starts with this set hidden.
    for (int i : {kMultiSampleField, kChannelField, kStartOffsetField})
        GetField(i)->SetVisible(false);
}

WaveSequenceScreenPage::~WaveSequenceScreenPage()
{
    // The listeners let go of their objects while the page's members still exist, so no
    // notification can reach a page that is half destroyed.
    mLayerListListener.SetServerObject(nullptr, false);
    mMultiSampleListener.SetServerObject(nullptr, false);
    SetServerObject(nullptr, false);
}

void WaveSequenceScreenPage::AddedToManager()
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    // The target names both the preset and the multisample field, since the mode decides which of
    // the two is visible.
    manager.SetPageButtonTarget(kPageButton, GetPageIndex(), 0, kPresetField, kMultiSampleField, -1, 0);
    manager.SetPageButtonAlternateTarget(kPageButton, GetPageIndex(), 0, kSyncNotesField, -1, -1, 0);
}

// Binds the page to `layer`, or to nothing when it is null. TypeChanged calls it again for the
// same layer after a mode switch, so that bindings and visibility follow the new mode.
void WaveSequenceScreenPage::SetOscillatorLayer(Object* layer)
{
    SetTitle(CommonPanel::LayerTitle(GetPanel(), "Wave Sequence"));
    if (layer == nullptr) {
        DetachAllFields();
        SetServerObject(nullptr, false);
        mMultiSampleListener.SetServerObject(nullptr, false);
        mLayerListListener.SetServerObject(nullptr, false);
        // An index of -1 makes RebindLayerAt drop work that was posted while a layer was still
        // bound.
        mLayerIndex = -1;
        return;
    }
    // The place in the list is kept because the layer object itself can be replaced; RebindLayerAt
    // finds the successor by it. A layer without a parent gets -1 and is not followed.
    Object* list = layer->GetParent();
    mLayerListListener.SetServerObject(AsServerObject(list), false);
    mLayerIndex = list != nullptr ? list->GetChildIndex(layer) : -1;
    ServerObject* type = FindServerObject(layer, "Type");
    SetServerObject(type, false);
    GetField(kModeField)->SetServerObject(type, false);
    // A missing or unreadable type counts as 0, which is not kWaveSequenceMode, so the multisample
    // fields are shown.
    int mode = 0;
    if (!ReadInt(type, mode))
        mode = 0;
    const bool waveSequence = mode == kWaveSequenceMode;
    if (waveSequence) {
        ServerObject* sequence = FindServerObject(layer, "Object|Wave Sequence");
        GetField(kPresetField)->SetServerObject(sequence, false);
        BindField(GetField(kSyncNotesField), sequence, "Sync All Notes");
        BindField(GetField(kUseMasterField), sequence, "Use Master");
    } else {
        Object* object = layer->FindChildByName("Object");
        BindField(GetField(kMultiSampleField), object, "MultiSample");
        BindField(GetField(kChannelField), object, "Channel Select");
        BindField(GetField(kStartOffsetField), object, "Start Offset");
        // The listener takes its object from the field, so this has to come after the field was
        // bound above.
        mMultiSampleListener.SetServerObject(GetField(kMultiSampleField)->GetServerObject(), false);
    }
    for (int i : {kPresetField, kSyncNotesField, kUseMasterField})
        GetField(i)->SetVisible(waveSequence);
    for (int i : {kMultiSampleField, kChannelField, kStartOffsetField})
        GetField(i)->SetVisible(!waveSequence);
    if (CommonPanel::IsPageShownWithParents(this))
        Draw();
}

void WaveSequenceScreenPage::ObjectValueChanged(Object* object)
{
    if (object == nullptr)
        return;
    // The change type is the notifying thread's: decided here; the loads and
    // the rebinding run on the panel's thread (at once when this is it, or
    // while it does not run), for the "Type" still bound then.
    const bool user = IsUserTypeEdit(object);
    const std::uint64_t id = object->GetID();
    auto work = [this, user, id] {
        ServerObject* type = GetServerObject();
        if (type == nullptr || type->GetID() != id)
            return;
        // The default is requested before the rebind. An unreadable mode leads to the multisample,
        // which matches the choice SetOscillatorLayer makes for it.
        if (user) {
            int mode = 0;
            if (ReadInt(type, mode) && mode == kWaveSequenceMode)
                LoadDefaultWaveSequenceWhileLocked();
            else
                LoadDefaultMultiSample();
        }
        TypeChanged(type);
    };
    RunOnPanelThread(std::move(work));
}

// The last condition both posts the work and tests the result: when Post refuses, the work runs
// here and is not lost. For that reason `work` is not moved into Post.
void WaveSequenceScreenPage::RunOnPanelThread(std::function<void()> work)
{
    PanelBase* panel = GetPanel();
    if (panel == nullptr || panel->GetThread().IsPanelThread() || !panel->GetThread().IsRunning() ||
        !panel->GetThread().Post(work))
        work();
}

void WaveSequenceScreenPage::LayerListChanged(Object* list)
{
    if (list == nullptr)
        return;
    const std::uint64_t id = list->GetID();
    const int index = mLayerIndex;
    RunOnPanelThread([this, id, index] { RebindLayerAt(id, index); });
}

// Acts only if the page still watches the same list and the same place as when the change was
// told. For example, work posted for place 2 is dropped if the page has been bound to place 0
// since.
void WaveSequenceScreenPage::RebindLayerAt(std::uint64_t listId, int index)
{
    ServerObject* list = mLayerListListener.GetServerObject();
    if (list == nullptr || list->GetID() != listId || index < 0 || index != mLayerIndex)
        return;
    // After a removal there may be no child at this place yet; the page then waits for a later
    // notice.
    Object* layer = list->GetChildObject(index);
    if (layer == nullptr)
        return;
    // The same "Type" object means the same layer, so repeated notices for one change cause no
    // further rebinding.
    ServerObject* type = FindServerObject(layer, "Type");
    if (type != nullptr && type == GetServerObject())
        return;
    SetOscillatorLayer(layer);
}

bool WaveSequenceScreenPage::IsUserTypeEdit(Object* type) const
{
    if (type == nullptr)
        return false;
    const Object::ChangeType change = GetNotifiedChangeType();
    if (change == Object::DIRECT)
        return mModeEdit;
    if (change != Object::UNDO_REDO)
        return true;
    // An action's first run is the user's edit; undo and redo run it again
    // outside Perform.
    UndoManagerBase* manager = type->GetUndoManager();
    return manager != nullptr && manager->IsPerforming();
}

void WaveSequenceScreenPage::TypeChanged(Object* type)
{
    if (type == nullptr)
        type = GetServerObject();
    SetOscillatorLayer(type != nullptr ? type->GetParent() : nullptr);
}

// Accepts the name with or without a leading space, among write-protected rows. No order is given,
// so if several rows match, the database decides which one is returned.
SqlStatement WaveSequenceScreenPage::MakeInitWaveSequenceQuery(const std::string& table)
{
    SqlStatement statement;
    statement.Append("SELECT ID FROM ").Append(table).Append(" WHERE DataType = ").AppendInteger(kWaveSequenceDataType);
    statement.Append(" AND (Name = ").AppendValue("Init Wave Sequence").Append(" OR Name = ").AppendValue(" Init Wave Sequence");
    statement.Append(") AND WriteProtected = 1 LIMIT 1");
    return statement;
}

SqlStatement WaveSequenceScreenPage::MakeFirstWaveSequenceQuery(const std::string& table)
{
    SqlStatement statement;
    statement.Append("SELECT ID FROM ").Append(table).Append(" WHERE DataType = ").AppendInteger(kWaveSequenceDataType);
    statement.Append(" ORDER BY Name LIMIT 1");
    return statement;
}

void WaveSequenceScreenPage::LoadDefaultWaveSequenceWhileLocked()
{
    ServerObject* type = GetServerObject();
    ServerObject* sequence = FindServerObject(type, "..|Object|Wave Sequence");
    if (sequence == nullptr)
        return;
    const std::string table = CommonPanel::GetSoundTableName();
    // 0 stands for "no row": a query that fails ends the load, while one that succeeds without a
    // match leaves 0 and lets the second query try.
    std::int64_t rowId = 0;
    if (!CommonPanel::QueryRowId(MakeInitWaveSequenceQuery(table), rowId))
        return;
    if (rowId == 0 && !CommonPanel::QueryRowId(MakeFirstWaveSequenceQuery(table), rowId))
        return;
    if (rowId == 0)
        return;
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    ++mWaveSequenceLoads;
    // The copy runs with the sequence's sub-rate work paused, so that processing does not meet
    // half-copied content. It may run after this method has returned, so the section below is
    // bound to the object and not to its finished content.
    panel->GetEngineContext().GetSubrateTaskQueue().Post(sequence, [sequence, rowId] {
        sequence->PauseSubrateWhileRunningTask([sequence, rowId] { sequence->CopyFromDatabase(rowId, Object::EDIT); });
    });
    if (auto* front = dynamic_cast<FrontPanel*>(panel))
        front->GetWaveSequenceSection().SetServerObject(sequence, false);
}

void WaveSequenceScreenPage::LoadDefaultMultiSample()
{
    ServerObject* type = GetServerObject();
    ServerObject* multisample = FindServerObject(type, "..|Object|MultiSample");
    if (multisample == nullptr)
        return;
    ++mMultiSampleLoads;
    multisample->SetValue(ParameterValue(Uuid::Parse(kDefaultMultiSample)), Object::DIRECT);
}

// Run through mResetWork after the multisample changed, because an offset chosen for the earlier
// sample does not fit the new one. It writes to the object the field is bound to when the work
// runs.
void WaveSequenceScreenPage::ResetStartOffset()
{
    ServerObject* offset = GetField(kStartOffsetField)->GetServerObject();
    if (offset != nullptr && GetPanel() != nullptr)
        GetPanel()->SetObjectValue(offset, ParameterValue(std::int32_t{0}), true, false);
}

} // namespace Quorvane::Tessal8Panel
