/*
 * Holds the product's settings, with the MIDI controller numbers for scale select, the performance
 * knobs and the layers' knobs, and converts them to and from the stored message. The assignments
 * form a tree below the root object: a change rises from a parameter to its group, which searches
 * upward for the root and asks it for a settings write. Store fills a common part and a set of
 * flat fields with the same settings. Recall prefers the common part and turns to the flat fields
 * when it is absent.
 */
#include "Products/Tessal8/Product/Tessal8RootObject.h"

#include <algorithm>

#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Products/Common/MainLib/RootObjectSettingsFile.h"

namespace Quorvane::Tessal8 {

namespace {

using MidiCCAssignMessage = CommonRootObject::MidiCCAssignMessage;

ParameterDescriptor* ControllerDescriptor()
{
    // The catalogue entry is const, but the parameters take a plain pointer. All of them share
    // this one descriptor, so a change made through it would reach every controller number at
    // once.
    return const_cast<IntegerParameterDescriptor*>(&GetEffectDescriptors().product.midiCCAssign);
}

const ParameterValue& InitialControllerNumber()
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const ParameterValue value(std::int32_t{RootObject::kInitialControllerNumber});
    return value;
}

// The entry `index` of a repeated field: the one already there, else a new one.
template <class Field>
auto* EntryAt(Field& field, int index)
{
    // Add appends at the end whatever the index, so callers must count up from 0: with two entries
    // present, index 5 would create the third entry, not the sixth.
    return index < field.size() ? field.Mutable(index) : field.Add();
}

// Gives the knobs consecutive controller numbers: a `first` of 20 puts 20 on knob 0 and 22 on knob
// 2.
void SetKnobs(RootObject::ModKnobsCCAssign& knobs, int first)
{
    for (int k = 0; k < RootObject::kKnobs; ++k)
        knobs.GetKnob(k).SetValue(ParameterValue(std::int32_t{first + k}), Object::DIRECT);
}

void StoreKnobs(RootObject::ModKnobsCCAssign& knobs,
                google::protobuf::RepeatedPtrField<ZarnProtocolMessage::IntParameter>& entries)
{
    // Entries already in the message are overwritten in place, so storing twice into the same
    // message does not double the list.
    for (int k = 0; k < RootObject::kKnobs; ++k)
        knobs.GetKnob(k).StoreValue(*EntryAt(entries, k));
}

void RecallKnobs(RootObject::ModKnobsCCAssign& knobs,
                 const google::protobuf::RepeatedPtrField<ZarnProtocolMessage::IntParameter>& entries)
{
    // A shorter list leaves the remaining knobs at their present numbers, and entries beyond
    // kKnobs are ignored.
    const int count = std::min(entries.size(), RootObject::kKnobs);
    for (int k = 0; k < count; ++k)
        knobs.GetKnob(k).RecallValue(entries.Get(k));
}

} // namespace

// ----- The knob groups. -----

RootObject::ModKnobsCCAssign::ModKnobsCCAssign(const char* name) : FixedSizeObjectGroup<IntParameter, kKnobs>(name)
{
    for (int k = 0; k < kKnobs; ++k) {
        IntParameter& knob = *GetItem(k);
        knob.Initialize(knob.GetName(), ControllerDescriptor(), InitialControllerNumber(), 1);
    }
}

void RootObject::ModKnobsCCAssign::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    FixedSizeObjectGroup<IntParameter, kKnobs>::HandleChildValueChanged(child, changeType);
    // A group that is not yet attached below a root finds none, and then no write is requested.
    if (CommonRootObject* root = CommonRootObject::FindAbove(this))
        root->RequestSettingsWrite();
}

RootObject::LayerMidiCCAssign::LayerMidiCCAssign()
{
    AddChildObject(&mModKnobs);
}

void RootObject::LayerMidiCCAssign::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (CommonRootObject* root = CommonRootObject::FindAbove(this))
        root->RequestSettingsWrite();
}

// ----- "Midi CC Assign". -----

RootObject::MidiCCAssign::MidiCCAssign()
{
    AddParameter(&mScaleSelect, "Scale Select", ControllerDescriptor(), InitialControllerNumber());
    AddChildObject(&mPerformanceModKnobs);
    AddChildObject(&mLayers);
}

void RootObject::MidiCCAssign::Store(MidiCCAssignMessage& message) const
{
    // Storing reads this object, but the accessors are called on a non-const reference, hence the
    // cast.
    MidiCCAssign& self = const_cast<MidiCCAssign&>(*this);
    for (int n = 0; n < kLayers; ++n) {
        ZarnProtocolMessage::CommonProduct::Product_MidiCCAssign_LayerMidiCCAssign* layer =
            EntryAt(*message.mutable_layer_midi_cc_assign(), n);
        StoreKnobs(self.GetLayer(n).GetModKnobs(), *layer->mutable_mod_knob_cc());
    }
    StoreKnobs(self.mPerformanceModKnobs, *message.mutable_performance_mod_knob_cc());
    self.mScaleSelect.StoreValue(*message.mutable_scale_select_cc());
}

void RootObject::MidiCCAssign::Recall(const MidiCCAssignMessage& message)
{
    // Layers missing from the message keep their numbers, and surplus ones are skipped.
    const int layers = std::min(message.layer_midi_cc_assign_size(), kLayers);
    for (int n = 0; n < layers; ++n)
        RecallKnobs(GetLayer(n).GetModKnobs(), message.layer_midi_cc_assign(n).mod_knob_cc());
    RecallKnobs(mPerformanceModKnobs, message.performance_mod_knob_cc());
    // Unlike a missing knob, which keeps its number, a missing scale-select entry is recalled from
    // the empty default message.
    mScaleSelect.RecallValue(message.has_scale_select_cc() ? message.scale_select_cc()
                                                           : ZarnProtocolMessage::IntParameter::default_instance());
}

void RootObject::MidiCCAssign::RecallDefaults()
{
    mScaleSelect.SetValue(ParameterValue(std::int32_t{kDefaultScaleSelect}), DIRECT);
    SetKnobs(mPerformanceModKnobs, kDefaultPerformanceKnob0);
    // Each layer starts from its own first number, and its knobs count up from there.
    for (int n = 0; n < kLayers; ++n)
        SetKnobs(GetLayer(n).GetModKnobs(), kDefaultLayerKnob0[n]);
}

void RootObject::MidiCCAssign::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    MidiCCAssignBase::HandleChildValueChanged(child, changeType);
    // "Scale Select" is a setting like the knobs: without a write of its own
    // a change of it alone would be lost at a power cut.
    if (child == &mScaleSelect) {
        if (CommonRootObject* root = CommonRootObject::FindAbove(this))
            root->RequestSettingsWrite();
    }
}

// ----- The root object. -----

RootObject::RootObject()
    : TypedStorableObjectBase<ZarnProtocolMessage::Tessal8::Product, CommonRootObject>(
          kName, kModelCode, GetEffectDescriptors().product)
{
    {
        // The inner braces end the updating scope before InitSetList runs.
        const UpdatingScope updating(*this);
        AddChildObject(&mMidiCCAssign);
    }
    InitSetList();
}

RootObject::~RootObject()
{
    // No set-list load may run into the members of this class.
    Stop(true);
}

Uuid RootObject::GetDefaultPerformanceUuid()
{
    // The text is parsed on the first call and the result is kept for later ones.
    static const Uuid uuid = Uuid::Parse(kDefaultPerformanceUuid);
    return uuid;
}

Uuid RootObject::GetDefaultSetListUuid()
{
    static const Uuid uuid = Uuid::Parse(kDefaultSetListUuid);
    return uuid;
}

void RootObject::Store(ZarnProtocolMessage::Tessal8::Product& message) const
{
    RootObject& self = const_cast<RootObject&>(*this);
    // The common part is what Recall looks for first, so a setting written just to the flat fields
    // would be ignored on reading this message back.
    self.StoreCommonProduct(*message.mutable_common());
    // The older flat fields carry the same settings for older readers.
    message.set_set_list_uuid(self.GetSetListUuidBytes());
    self.GetSetListSlot().StoreValue(*message.mutable_set_list_slot());
    self.GetPanelKnobMode().StoreValue(*message.mutable_panel_knob_mode());
    self.GetOctaveSwitchesSelectScale().StoreValue(*message.mutable_octave_switches_select_scale());
    self.GetMemoryProtect().StoreValue(*message.mutable_memory_protect());
    self.GetSelectSetListA1AtPowerOn().StoreValue(*message.mutable_select_set_list_a1_at_power_on());
    self.GetDisplayBrightness().StoreValue(*message.mutable_display_brightness_unsigned_percent());
    self.mMidiCCAssign.Store(*message.mutable_midi_cc_assign());
}

void RootObject::Recall(const ZarnProtocolMessage::Tessal8::Product& message)
{
    const UpdatingScope updating(*this);
    // The test compares addresses, not contents: just the shared default instance counts. An empty
    // message of the caller's own is not the default, yet it ends in the same fallback because it
    // has neither part.
    const bool isDefault = &message == &ZarnProtocolMessage::Tessal8::Product::default_instance();
    if (!isDefault && message.has_common()) {
        RecallCommonProduct(message.common());
        // Returning here leaves the flat fields unread, the flat MIDI assignment included, so they
        // cannot override the common part.
        return;
    }
    // An older file: the flat fields.
    RecallSettings(message);
    // A file without assignments gets the product's default numbers, not whatever numbers were set
    // before the recall.
    if (!isDefault && message.has_midi_cc_assign())
        mMidiCCAssign.Recall(message.midi_cc_assign());
    else
        mMidiCCAssign.RecallDefaults();
}

bool ReadProductSettings(RootObject& root, const std::string& settingsFolder)
{
    return RootObjectSettingsFile::Read(root, settingsFolder);
}

bool WriteProductSettings(RootObject& root, const std::string& settingsFolder)
{
    return RootObjectSettingsFile::Write(root, settingsFolder);
}

} // namespace Quorvane::Tessal8
