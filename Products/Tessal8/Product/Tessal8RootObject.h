#pragma once

#include <string>

#include "Parameter/IntParameter.h"
#include "Products/Common/MainLib/CommonRootObject.h"
#include "Products/Tessal8/MainLib/Tessal8Product.pb.h"
#include "Storage/FixedSizeObjectGroup.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane::Tessal8 {

// The tessaloom's root object "tessaloom": the common root object with the
// product's "Midi CC Assign" as its last child, stored as
// ZarnProtocolMessage::Tessal8::Product ("Product", version 0), and the
// UUIDs of the factory performance and set list.
//
// Stored form: everything in `common`, and the same values again in the
// older flat fields (12, 2, 5, 6, 7, 9, 10, 11); `set_list` and
// `front_panel_calibration` are never written or read. Reading takes
// `common` alone when the message has it, else the flat fields (and the MIDI
// CC defaults when field 11 is absent too).
class RootObject : public TypedStorableObjectBase<ZarnProtocolMessage::Tessal8::Product, CommonRootObject> {
public:
    static constexpr const char* kName = "tessaloom";
    static constexpr const char* kModelCode = "m52730";
    static constexpr const char* kDefaultPerformanceUuid = "326e443a-36fb-11e9-b01c-0023dfdf0b87";
    static constexpr const char* kDefaultSetListUuid = "7626284e-dd06-11e9-8475-0023dfdf0b87";
    static constexpr int kLayers = 4;
    static constexpr int kKnobs = 8;
    // Every control-change number before the defaults are given.
    static constexpr int kInitialControllerNumber = 2;

    // Eight control-change numbers "0" to "7" ("MidiCCAssignDescriptor",
    // 1..119). A change, made while the root object is not updating,
    // schedules the settings write.
    class ModKnobsCCAssign : public FixedSizeObjectGroup<IntParameter, kKnobs> {
    public:
        explicit ModKnobsCCAssign(const char* name);
        void HandleChildValueChanged(Object* child, ChangeType changeType) override;
        IntParameter& GetKnob(int index) { return *GetItem(index); }
    };

    // One layer: "Mod Knobs", its only child.
    class LayerMidiCCAssign : public ServerObject {
    public:
        LayerMidiCCAssign();
        void HandleChildValueChanged(Object* child, ChangeType changeType) override;
        ModKnobsCCAssign& GetModKnobs() { return mModKnobs; }

    private:
        ModKnobsCCAssign mModKnobs{"Mod Knobs"};
    };

    // "Midi CC Assign": "Scale Select", "Performance Mod Knobs" (eight) and
    // "Layers" (four layers of eight "Mod Knobs"), 41 numbers in all.
    // Defaults: "Scale Select" 9, performance knobs 24..31, the layers'
    // knobs 80..87, 88..95, 102..109 and 110..117. A change of "Scale Select"
    // schedules the settings write like the knobs do.
    class MidiCCAssign : public MidiCCAssignBase {
    public:
        static constexpr int kDefaultScaleSelect = 9;
        static constexpr int kDefaultPerformanceKnob0 = 24;
        static constexpr int kDefaultLayerKnob0[kLayers] = {80, 88, 102, 110};

        MidiCCAssign();

        // Four layer entries of eight `mod_knob_cc`, eight
        // `performance_mod_knob_cc`, then `scale_select_cc`; entries already
        // in the message are reused. `filter_cutoff_knob_cc` is never set.
        void Store(MidiCCAssignMessage& message) const override;
        // At most four layers of at most eight knobs and eight performance
        // knobs; knobs without an entry keep their numbers. "Scale Select"
        // from `scale_select_cc`, or from the default instance (0, clipped
        // to 1) when absent. DIRECT.
        void Recall(const MidiCCAssignMessage& message) override;
        void RecallDefaults() override;
        void HandleChildValueChanged(Object* child, ChangeType changeType) override;

        IntParameter& GetScaleSelect() { return mScaleSelect; }
        ModKnobsCCAssign& GetPerformanceModKnobs() { return mPerformanceModKnobs; }
        LayerMidiCCAssign& GetLayer(int index) { return *mLayers.GetItem(index); }
        FixedSizeObjectGroup<LayerMidiCCAssign, kLayers>& GetLayers() { return mLayers; }

    private:
        IntParameter mScaleSelect;
        ModKnobsCCAssign mPerformanceModKnobs{"Performance Mod Knobs"};
        FixedSizeObjectGroup<LayerMidiCCAssign, kLayers> mLayers{"Layers"};
    };

    // Builds the tree (the "Scale List" fix-up included), then InitSetList.
    RootObject();
    ~RootObject() override;

    int GetStorageVersion() override { return ZarnProtocolMessage::Tessal8::Product::CURRENT_VERSION; }

    Uuid GetDefaultPerformanceUuid() override;
    Uuid GetDefaultSetListUuid() override;
    MidiCCAssignBase* GetMidiCCAssign() override { return &mMidiCCAssign; }
    MidiCCAssign& GetMidiCCAssignObject() { return mMidiCCAssign; }

    void Store(ZarnProtocolMessage::Tessal8::Product& message) const override;
    void Recall(const ZarnProtocolMessage::Tessal8::Product& message) override;

private:
    MidiCCAssign mMidiCCAssign;
};

// The product settings file "tessaloom.settings" in `settingsFolder`, for
// the product's RestoreProductSettings and WriteProductSettings (see
// RootObjectSettingsFile). Reading recalls the defaults when neither the
// file nor its backup reads, and answers false then.
bool ReadProductSettings(RootObject& root, const std::string& settingsFolder);
bool WriteProductSettings(RootObject& root, const std::string& settingsFolder);

} // namespace Quorvane::Tessal8
