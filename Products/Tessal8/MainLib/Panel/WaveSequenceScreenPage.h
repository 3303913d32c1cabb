#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Products/Common/MainLib/Panel/PageWork.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/MappedValueFields.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageFieldEditWithTitleBarBase.h"

namespace Quorvane {
class SqlStatement;
}

namespace Quorvane::Tessal8Panel {

// The oscillator of the selected layer's program (page 18): whether it plays
// a wave sequence or a single multisample, which one, and the settings of
// each. A user's switch of the mode loads a default (the factory "Init Wave
// Sequence", else the first wave sequence by name; or the default
// multisample), so the oscillator never plays an empty or stale object. A
// change of the mode by undo or redo, or by reading the oscillator from a
// buffer, the database or a file, only rebinds the page: the object read,
// or the state undo restored, stays as it is; when that made the layers
// anew, the page rebinds to the new one at the same place.
//
// Threads: the panel's thread (the queries too); the wave sequence's load
// runs in a task of that wave sequence on "Edit Transaction".
class WaveSequenceScreenPage : public PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>,
                               public ServerObjectListener,
                               public WaveSequencePageInterface {
public:
    static constexpr int kFieldCount = 7;
    static constexpr int kModeField = 0;
    static constexpr int kPresetField = 1;
    static constexpr int kMultiSampleField = 2;
    static constexpr int kSyncNotesField = 3;
    static constexpr int kUseMasterField = 4;
    static constexpr int kChannelField = 5;
    static constexpr int kStartOffsetField = 6;
    static constexpr int kWaveSequenceMode = 1;
    static constexpr int kPageButton = 59;
    static constexpr int kIndicator = 5;
    static constexpr int kWaveSequenceTypeIndex = 12;
    static constexpr int kMultiSampleTypeIndex = 6;
    static constexpr int kWaveSequenceDataType = 9;
    static constexpr const char* kDefaultMultiSample = "5a61726e-0000-0000-0002-001000000000";

    // The "Mode" field: its own edits are the user's (also with the panel's
    // undoable edits off).
    class ModeField : public CommonPanel::ModeNameValueField {
    public:
        ModeField(WaveSequenceScreenPage& page);
        void ChangeValue(const EncoderDelta& delta) override;

    private:
        WaveSequenceScreenPage& mOwner;
    };

    // Watches the multisample of field 2: its change restarts playback at
    // the sample's start.
    class MultiSampleListener : public ServerObjectListener {
    public:
        explicit MultiSampleListener(WaveSequenceScreenPage& page) : mPage(page) {}
        void ObjectValueChanged(Object* object) override { mPage.mResetWork.Run(); }

    private:
        WaveSequenceScreenPage& mPage;
    };

    // Watches the list the oscillator layer is in ("Velocity Layers"): when
    // reading the oscillator (or undoing a switch) makes its layers anew,
    // the page rebinds to the new layer at the same place, loading nothing.
    class LayerListListener : public ServerObjectListener {
    public:
        explicit LayerListListener(WaveSequenceScreenPage& page) : mPage(page) {}
        void ChildAdded(Object* parent, int index, int count) override { mPage.LayerListChanged(parent); }
        void ChildChanged(Object* parent, int index, Object* child) override { mPage.LayerListChanged(parent); }
        void ChildRemoved(Object* parent, int index, int count) override { mPage.LayerListChanged(parent); }

    private:
        WaveSequenceScreenPage& mPage;
    };

    WaveSequenceScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~WaveSequenceScreenPage() override;

    // WaveSequencePageInterface: the oscillator layer (the flag is not used).
    void SetZone(Object* zone, int flag) override { SetOscillatorLayer(zone); }

    void SetOscillatorLayer(Object* layer);
    void UnbindObjects() override { SetOscillatorLayer(nullptr); }
    void AddedToManager() override;
    // The type listener.
    void ObjectValueChanged(Object* object) override;
    // "Type" changed: a default loaded for a user's edit, then the page
    // rebound.
    void TypeChanged(Object* type);
    // Whether the change of "Type" being told is the user's.
    bool IsUserTypeEdit(Object* type) const;
    // The layer list told of a change: the layer now at the bound place is
    // bound when it is another one (on the panel's thread).
    void LayerListChanged(Object* list);
    void RebindLayerAt(std::uint64_t listId, int index);
    void LoadDefaultWaveSequenceWhileLocked();
    void LoadDefaultMultiSample();
    void ResetStartOffset();

    // The two queries of the default wave sequence.
    static SqlStatement MakeInitWaveSequenceQuery(const std::string& table);
    static SqlStatement MakeFirstWaveSequenceQuery(const std::string& table);

    MultiSampleListener& GetMultiSampleListener() { return mMultiSampleListener; }
    // Defaults loaded (wave sequences posted, multisamples set).
    int GetWaveSequenceLoads() const { return mWaveSequenceLoads; }
    int GetMultiSampleLoads() const { return mMultiSampleLoads; }

private:
    friend class ModeField;
    // Runs `work` on the panel's thread (at once when this is it, or while
    // it does not run).
    void RunOnPanelThread(std::function<void()> work);

    MultiSampleListener mMultiSampleListener{*this};
    LayerListListener mLayerListListener{*this};
    int mLayerIndex = -1;
    CommonPanel::PageWork mResetWork;
    bool mModeEdit = false;
    int mWaveSequenceLoads = 0;
    int mMultiSampleLoads = 0;
};

} // namespace Quorvane::Tessal8Panel
