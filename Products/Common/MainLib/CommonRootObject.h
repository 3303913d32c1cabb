#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Database/FixedSizeSoundList.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IdParameter.h"
#include "Parameter/IntParameter.h"
#include "Products/Common/MainLib/CommonProduct.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/Uuid.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane {

class Engine;
class GlobalScaleList;
struct ProductStaticDescriptors;

// The product's own node of the object tree, named after the product: the
// set list (64 performance slots) with the selected set list and slot, the
// panel knob mode, three on/off preferences and the display brightness. A
// product derives from it to add its MIDI CC assignment, its stored message
// and the UUIDs of its factory content.
//
// Children, in this order: "Set List Select" (the row id of the selected set
// list, 0 for none), "Set List" (FixedSizeSoundList<64>), "Set List Slot"
// (-1 for none, 0..63), "Panel Knob Mode" ("Scale", "Jump"), "Octave
// Switches Select Scale", "Memory Protect", "Select Set List A1 At Power On",
// "Display Brightness" (percent, 100); the product appends "Midi CC Assign".
//
// Changes. While the updating flag is set (construction, recalls, defaults)
// child changes do nothing. Otherwise a change of "Set List Select" (re)arms
// the set-list timer (kSetListLoadDelayMs), so a burst of changes loads the
// list once; a change of "Set List Slot" selects the slot's performance
// (SelectSetListSlot); and every change schedules the engine's settings
// write.
//
// Set-list loads run under the set-list mutex on three paths: InitSetList,
// the recalls, and the timer's task on "Engine BG Task" (which also takes the
// object-tree write lock). The timer callback only posts that task. The
// destructor stops the timer, waiting for a running callback, and cuts the
// posted task off, so no load outlives the object.
//
// Factory content is found by the UUIDs the product gives (the nil UUID here:
// no defaults by UUID) and otherwise by SQL on the sound database with the
// "Product" column equal to the product's model code. The default
// performance's row id is cached; a cached id whose record has gone is looked
// up again.
//
// Threads: construction and recalls on the thread that builds or restores the
// tree, under the object-tree lock; parameter changes under the engine's
// edit mutex on the changing thread.
class CommonRootObject : public ServerObject, public SharedThreadTimer {
public:
    static constexpr int kSetListLoadDelayMs = 50;
    static constexpr int kSetListSlots = 64;
    static constexpr int kNoSlot = -1;
    static constexpr int kDefaultDisplayBrightness = 100;
    // The first two "Scale List" entries name this scale when they name none.
    static constexpr const char* kDefaultScaleUuid = "5a61726e-0000-0000-000a-000000000000";

    using SetList = FixedSizeSoundList<kSetListSlots>;
    using CommonMessage = ZarnProtocolMessage::CommonProduct::Product;
    using MidiCCAssignMessage = ZarnProtocolMessage::CommonProduct::Product_MidiCCAssign;

    // The MIDI control-change numbers of the panel knobs ("Midi CC Assign"),
    // stored as CommonProduct.Product.MidiCCAssign ("MidiCCAssign", version
    // 0). The product builds its parameters.
    class MidiCCAssignBase : public TypedStorableObjectBase<MidiCCAssignMessage, ServerObject> {
    public:
        static constexpr const char* kName = "Midi CC Assign";

        MidiCCAssignBase() : TypedStorableObjectBase<MidiCCAssignMessage, ServerObject>(kName) {}

        // Every parameter to its default number (DIRECT).
        virtual void RecallDefaults() = 0;
        bool RecallDefaultSettings() override
        {
            RecallDefaults();
            return true;
        }
    };

    // `name` and `modelCode` are not copied and must outlive the object.
    // `descriptors` gives "Panel Knob Mode" and "Set List Slot". Runs the
    // "Scale List" fix-up on the system preferences of the engine (when
    // there are any).
    CommonRootObject(const char* name, const char* modelCode, const ProductStaticDescriptors& descriptors);
    // Stops the timer (waiting for a running callback) and cuts off a posted
    // set-list load that has not run yet.
    ~CommonRootObject() override;

    // ----- Operations a product overrides. -----
    virtual Uuid GetDefaultPerformanceUuid() { return Uuid(); }
    virtual Uuid GetDefaultSetListUuid() { return Uuid(); }
    virtual MidiCCAssignBase* GetMidiCCAssign() { return nullptr; }
    // The set-list timer fired (shared timer thread): stops the timer and
    // posts the set-list load to "Engine BG Task" (run at once where that
    // thread does not run).
    void TimerCallback() override;

    // ----- Storage of the common settings. -----
    // `set_list_uuid` is the 16 bytes of the selected record's UUID, or 16
    // zero bytes when none is selected; the other fields from their
    // parameters; `midi_cc_assign` when the product has an assignment.
    void StoreCommonProduct(CommonMessage& message);
    // Reads `message` with the updating flag set: a 16-byte non-nil UUID
    // selects that set list, anything else the default one; the set list is
    // loaded; then the six settings (absent ones as 0); then the MIDI CC
    // assignment, or its defaults when the message has none.
    void RecallCommonProduct(const CommonMessage& message);
    // Defaults: knob mode "Scale", the three switches off, brightness 100,
    // the default set list, the MIDI CC defaults; "Set List Slot" stays.
    void RecallDefaults();
    bool RecallDefaultSettings() override
    {
        RecallDefaults();
        return true;
    }

    // ----- Set list and factory content. -----
    // At the end of the product's construction: when the sound database
    // holds no set list of this product, creates "Init Set List" (64 slots of
    // the default performance), selects it and asks for a settings write.
    void InitSetList();
    // The row id of the default performance, 0 when it is not in the
    // database. Cached; a cached id whose record is gone is looked up again.
    std::int64_t GetCachedDatabaseId();
    // The row id of the default set list: the record of
    // GetDefaultSetListUuid, else the product's first set list by name; 0
    // for none.
    std::int64_t GetDefaultSetListId();
    // "Set List Select" := GetDefaultSetListId when that is not 0.
    void SelectDefaultSetList();
    // Loads "Set List" from the record of "Set List Select", under the
    // set-list mutex (DIRECT). A row id without a record leaves it as it is.
    void LoadSetList();
    // The number of set-list loads so far (every path).
    int GetSetListLoadCount() const { return mSetListLoadCount.load(std::memory_order_acquire); }
    // Selects the performance of "Set List Slot" in "Current Performance"
    // (EDIT): the slot's record, or the default performance when the slot
    // is empty or its record is gone. Nothing for slot -1, or while a front
    // panel started in a mode other than 0 is there.
    void SelectSetListSlot();

    // The start mode of the front panel (0 without one); a non-zero mode
    // blocks SelectSetListSlot. The product sets it when it creates the panel.
    void SetFrontPanelStartMode(int mode) { mFrontPanelStartMode.store(mode, std::memory_order_relaxed); }

    // Asks the engine for a settings write unless the updating flag is set.
    // The MIDI CC assignment's groups call it for their changes.
    void RequestSettingsWrite();
    bool IsUpdating() const { return mUpdating; }

    // Makes sure "Scale List" has at least two entries and that entries 0 and
    // 1 name a scale (kDefaultScaleUuid where they name none), all DIRECT.
    static void EnsureFirstScaleEntries(GlobalScaleList& scales);

    // The nearest CommonRootObject above `object` (itself included); null
    // when there is none.
    static CommonRootObject* FindAbove(Object* object);

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    const char* GetModelCode() const { return mModelCode; }
    SetList& GetSetList() { return mSetList; }
    DatabaseIdParameter& GetSetListSelect() { return mSetListSelect; }
    IntParameter& GetSetListSlot() { return mSetListSlot; }
    IntParameter& GetPanelKnobMode() { return mPanelKnobMode; }
    BoolParameter& GetOctaveSwitchesSelectScale() { return mOctaveSwitchesSelectScale; }
    BoolParameter& GetMemoryProtect() { return mMemoryProtect; }
    BoolParameter& GetSelectSetListA1AtPowerOn() { return mSelectSetListA1AtPowerOn; }
    IntParameter& GetDisplayBrightness() { return mDisplayBrightness; }

protected:
    // Sets the updating flag for a scope and puts back the value it had.
    class UpdatingScope {
    public:
        explicit UpdatingScope(CommonRootObject& root) : mRoot(root), mPrevious(root.mUpdating)
        {
            root.mUpdating = true;
        }
        ~UpdatingScope() { mRoot.mUpdating = mPrevious; }
        UpdatingScope(const UpdatingScope&) = delete;
        UpdatingScope& operator=(const UpdatingScope&) = delete;

    private:
        CommonRootObject& mRoot;
        const bool mPrevious;
    };

    // Reads a stored form's settings with the updating flag set: the set
    // list from `set_list_uuid` (a 16-byte non-nil UUID selects its record,
    // anything else the default set list; then the list is loaded), then, in
    // the stored order, "Select Set List A1 At Power On", "Set List Slot",
    // "Panel Knob Mode", "Octave Switches Select Scale", "Memory Protect" and
    // "Display Brightness" (an absent wrapper reads as its default instance,
    // value 0). `Message` is CommonProduct.Product or a product's message
    // with the same flat fields.
    template <class Message>
    void RecallSettings(const Message& message)
    {
        const UpdatingScope updating(*this);
        RecallSetListSelection(message.set_list_uuid());
        mSelectSetListA1AtPowerOn.RecallValue(message.select_set_list_a1_at_power_on());
        mSetListSlot.RecallValue(message.set_list_slot());
        mPanelKnobMode.RecallValue(message.panel_knob_mode());
        mOctaveSwitchesSelectScale.RecallValue(message.octave_switches_select_scale());
        mMemoryProtect.RecallValue(message.memory_protect());
        mDisplayBrightness.RecallValue(message.display_brightness_unsigned_percent());
    }
    // The 16 bytes `set_list_uuid` holds for the current selection.
    std::string GetSetListUuidBytes();
    // The engine's settings write (Engine::ScheduleGlobalSettingsWrite).
    virtual void ScheduleSettingsWrite();

private:
    struct LoadAnchor;

    Engine* FindEngine();
    // "Set List Select" from a stored UUID (the default set list for any
    // other length or the nil UUID), then LoadSetList.
    void RecallSetListSelection(const std::string& uuidBytes);
    // "Init Set List": written to the database and selected.
    void CreateInitSetList();
    // True when the database holds a record with the row id.
    static bool HasRecord(std::int64_t rowId);
    // The row id of the record with the UUID; 0 for none or the nil UUID.
    static std::int64_t FindRowIdOfUuid(const Uuid& uuid);

    const char* const mModelCode;
    bool mUpdating = false;
    SetList mSetList;
    DatabaseIdParameter mSetListSelect;
    IntParameter mSetListSlot;
    IntParameter mPanelKnobMode;
    BoolParameter mOctaveSwitchesSelectScale;
    BoolParameter mMemoryProtect;
    BoolParameter mSelectSetListA1AtPowerOn;
    IntParameter mDisplayBrightness;
    std::atomic<std::int64_t> mCachedDefaultPerformanceId{0};
    std::atomic<int> mFrontPanelStartMode{0};
    std::atomic<int> mSetListLoadCount{0};
    std::mutex mSetListMutex;
    std::shared_ptr<LoadAnchor> mAnchor;
};

} // namespace Quorvane
