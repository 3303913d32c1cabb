/*
 * Builds a program's voice assignment as a set of child parameters with names, descriptors and
 * start values, and moves those values between the object tree, the stored message and the voice
 * allocator's settings. Store and Recall are mirror images that must cover the same fields, except
 * that Recall treats the mono priority specially. The mode is the one parameter others depend on:
 * its changes arrive through HandleChildValueChanged, which has ApplyEnablement set three flags
 * anew. FillAllocatorSettings only reads, and leaves those flags out of account.
 */
#include "Bank/VoiceAssignmentSettings.h"

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"

namespace Quorvane {

namespace {

// The concrete descriptor type is deduced, so the cast removes nothing but const; the step to the
// base pointer is the implicit conversion on return, which the compiler checks.
template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    // The braces reject a narrowing conversion at compile time, where a plain cast would silently
    // cut the value.
    return ParameterValue(std::int32_t{value});
}

// The message's enum values as plain ints, so that they compare directly with GetIntValue and
// stored and live modes share one numbering.
constexpr int kModePoly = ZarnProtocolMessage::VoiceAssignmentSettings::MODE_POLY;
constexpr int kModeMono = ZarnProtocolMessage::VoiceAssignmentSettings::MODE_MONO;
constexpr int kPriorityLast = ZarnProtocolMessage::VoiceAssignmentSettings::MONO_PRIORITY_LAST;

} // namespace

VoiceAssignmentSettings::VoiceAssignmentSettings()
    : ServerObject("Voice Assign"), mChord("Chord"), mHoldRange("Hold Range")
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const VoiceAssignmentDescriptors& voice = GetVoiceAssignmentDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    AddParameter(&mStealingPriority, "Stealing Priority", Use(shared.boolNonModulatable), Int(0));
    AddParameter(&mMode, "Voice Assign Mode", Use(voice.voiceAssignMode), Int(kModePoly));
    AddParameter(&mSingleTrigger, "Single Trigger", Use(shared.boolNonModulatable), Int(0));
    AddParameter(&mMaxNumNotes, "Max # of Notes", Use(voice.maxNumNotes), Int(0));
    AddParameter(&mMonoLegato, "Mono Legato", Use(shared.boolNonModulatable), Int(0));
    AddParameter(&mMonoPriority, "Mono Priority", Use(voice.monoPriority), Int(kPriorityLast));
    AddParameter(&mNumUnisonVoices, "# of Unison Voices", Use(voice.numUnisonVoices), Int(1));
    AddParameter(&mUnisonDetune, "Unison Detune", Use(voice.unisonDetune), Int(0));
    AddParameter(&mUnisonThickness, "Unison Thickness", Use(percent.percentUnsigned), Int(0));
    AddParameter(&mUnisonStereoSpread, "Unison Stereo Spread", Use(percent.percentUnsigned), Int(0));
    AddChildObject(&mChord);
    AddParameter(&mChordMode, "Chord Mode", Use(shared.boolModulatable), Int(0));
    AddParameter(&mHold, "Hold", Use(shared.boolNonModulatable), Int(0));
    // The range receives its two key parameters before it joins the tree as a child itself.
    mHoldRange.AddValueParameters("Bottom Key", "Top Key", Use(shared.nonModulatableMidiKey));
    mHoldRange.SetLinking(true);
    AddChildObject(&mHoldRange);
    // Brings the flags in line with the start mode: with Poly the note limit is enabled and both
    // mono parameters are disabled.
    ApplyEnablement();
}

VoiceAssignmentSettings::~VoiceAssignmentSettings() = default;

// Each mutable accessor creates its field, so a stored message has all of these present, even at
// default values. A later Recall therefore finds the mono priority and takes its ordinary branch.
void VoiceAssignmentSettings::Store(Message& message) const
{
    // StoreValue and the range's Store do not change anything; they are not
    // declared const.
    auto& self = const_cast<VoiceAssignmentSettings&>(*this);
    self.mStealingPriority.StoreValue(*message.mutable_stealing_priority());
    self.mMode.StoreValue(*message.mutable_mode());
    self.mSingleTrigger.StoreValue(*message.mutable_single_trigger());
    self.mMaxNumNotes.StoreValue(*message.mutable_max_num_notes());
    self.mMonoLegato.StoreValue(*message.mutable_mono_legato());
    self.mMonoPriority.StoreValue(*message.mutable_mono_priority());
    self.mNumUnisonVoices.StoreValue(*message.mutable_num_unison_voices());
    self.mUnisonDetune.StoreValue(*message.mutable_unison_detune_cents());
    self.mUnisonThickness.StoreValue(*message.mutable_unison_thickness_percent());
    self.mUnisonStereoSpread.StoreValue(*message.mutable_unison_stereo_spread_unsigned_percent());
    mChord.Store(*message.mutable_chord());
    self.mChordMode.StoreValue(*message.mutable_chord_mode_on());
    self.mHold.StoreValue(*message.mutable_hold());
    self.mHoldRange.Store(*message.mutable_hold_range());
}

void VoiceAssignmentSettings::Recall(const Message& message)
{
    mStealingPriority.RecallValue(message.stealing_priority());
    mMode.RecallValue(message.mode());
    mSingleTrigger.RecallValue(message.single_trigger());
    mMaxNumNotes.RecallValue(message.max_num_notes());
    mMonoLegato.RecallValue(message.mono_legato());
    // Presence has to be asked for: the accessor of an absent field returns a default instance,
    // which looks the same as a stored default.
    if (&message == &Message::default_instance() || !message.has_mono_priority()) {
        mMonoPriority.SetValue(Int(kPriorityLast), DIRECT);
        // SetValue replaces only the value, so the modulations, which are the parameter's
        // children, are removed separately.
        const int modulations = mMonoPriority.GetNumChildren();
        if (modulations > 0)
            mMonoPriority.RemoveChildObjects(0, modulations, true);
    } else {
        mMonoPriority.RecallValue(message.mono_priority());
    }
    mNumUnisonVoices.RecallValue(message.num_unison_voices());
    mUnisonDetune.RecallValue(message.unison_detune_cents());
    mUnisonThickness.RecallValue(message.unison_thickness_percent());
    mUnisonStereoSpread.RecallValue(message.unison_stereo_spread_unsigned_percent());
    mChord.Recall(message.chord());
    mChordMode.RecallValue(message.chord_mode_on());
    mHold.RecallValue(message.hold());
    mHoldRange.Recall(message.hold_range());
}

void VoiceAssignmentSettings::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    // The kind of change is not examined; recomputing is harmless because the flags depend only on
    // the current mode.
    if (child == &mMode)
        ApplyEnablement();
}

// In Mono, for example, the note limit is disabled and legato and priority are enabled. A mode
// that is neither Poly nor Mono disables all three.
void VoiceAssignmentSettings::ApplyEnablement()
{
    const int mode = mMode.GetIntValue();
    // SetEnabled notifies only when the flag changes.
    mMaxNumNotes.SetEnabled(mode == kModePoly);
    mMonoLegato.SetEnabled(mode == kModeMono);
    mMonoPriority.SetEnabled(mode == kModeMono);
}

void VoiceAssignmentSettings::FillAllocatorSettings(TimbreVoiceAllocator::Settings& settings) const
{
    auto& self = const_cast<VoiceAssignmentSettings&>(*this);
    // Anything but Mono counts as Poly here.
    settings.mode = mMode.GetIntValue() == kModeMono ? TimbreVoiceAllocator::Settings::MODE_MONO
                                                     : TimbreVoiceAllocator::Settings::MODE_POLY;
    settings.maxNotes = mMaxNumNotes.GetIntValue();
    // Copied whatever the mode is, so a disabled parameter still hands its value on.
    settings.monoLegato = mMonoLegato.IsOn();
    settings.monoPriority = mMonoPriority.GetIntValue();
    settings.stealingPriority = mStealingPriority.IsOn();
    settings.singleTrigger = mSingleTrigger.IsOn();
    settings.hold = mHold.IsOn();
    settings.holdBottom = self.mHoldRange.GetMinimum().GetIntValue();
    settings.holdTop = self.mHoldRange.GetMaximum().GetIntValue();
}

} // namespace Quorvane
