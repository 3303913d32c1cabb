/*
 * Puts the instrument's panel together and keeps it on the current layer. The constructor builds
 * the sections, CreatePages() fills the page slots, and BindSectionsToPatch() points sections and
 * listeners at the current voice, track and program. The zone type listener's object then decides
 * how lane switches, lane LEDs and the lane page behave, so it has to be bound before
 * IsWaveSequenceZone() is asked. Selections travel to and from the performance as a serialized
 * protobuf message. The polled step state is kept as a copy under a mutex, for readers on other
 * threads.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"

#include "Products/Common/MainLib/Panel/AmpScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8EffectsScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8HelpScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PerformScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PitchScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/WaveSequenceScreenPage.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "Bank/Performance.h"
#include "Products/Common/MainLib/Panel/PerformPageInterface.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8InputNames.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ModQuickFilterSelectScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ModScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ModSourceSelectScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Products/Tessal8/MainLib/Panel/VectorEGScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/WaveSequenceLaneScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PerformancePanelState.pb.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8SystemPages.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::Tessal8Panel {

namespace {

using CommonPanel::kAmpPage;
using CommonPanel::kEnvelopePage;
using CommonPanel::kLfoPage;
using CommonPanel::kPerformPage;
using CommonPanel::kPitchPage;
using CommonPanel::kSequencerLanePage;
using CommonPanel::kWaveSequencePage;

constexpr int kArpeggiatorInput = 32;
constexpr int kLaneLoopStartInput = 68;
constexpr int kLaneLoopEndInput = 69;
constexpr const char* kZonePath = "Oscillator|MultiSample Set|Velocity Layers|0";

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

Object* Path(Object* object, const char* path)
{
    return FindObjectByPathRemembered(object, path);
}

// Out of range, an index takes its section's last entry.
int Clamped(std::uint32_t index, std::size_t entries)
{
    // Without this test, entries - 1 would wrap around to the largest size_t and any index would
    // pass.
    if (entries == 0)
        return 0;
    // Index 9 with 4 entries gives min(9, 3) = 3. The comparison is made in 64 bits, so a large
    // stored index cannot turn negative before it is limited.
    return static_cast<int>(std::min<std::uint64_t>(index, entries - 1));
}

// How many of `bytes`' first bytes are whole fields: where a reader of the
// wire format meets the first fault (a cut field, a field number 0, a
// stray group end), or the end.
int WholeFieldsLength(const std::string& bytes)
{
    // CodedInputStream takes its size as an int, so a longer string is cut to the largest int.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), std::numeric_limits<int>::max()));
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
    int whole = 0;
    for (;;) {
        const std::uint32_t tag = input.ReadTag();
        // ReadTag() gives 0 at the end of the input as well as for an unreadable tag, so both end
        // the loop here.
        if (tag == 0 || !google::protobuf::internal::WireFormatLite::SkipField(&input, tag))
            return whole;
        // Moves on only after a field's value was skipped in full, so the result lies on a field
        // boundary. For the bytes 08 02 10 the first field ends at 2, the lone tag 10 has no
        // value, and the result is 2.
        whole = input.CurrentPosition();
    }
}

// Inputs 68 and 69 are left out because they are the loop start and end controls, which arrive
// through HandleAnalog().
bool IsLaneSwitch(int input)
{
    return (input >= 60 && input <= 67) || input == 70 || input == 71;
}

} // namespace

void FrontPanel::ZoneTypeListener::ObjectValueChanged(Object* object)
{
    mPanel.ZoneTypeChanged();
}

// The global-channel switch and the channel number each have a listener, and both end in the same
// handler, so it need not know which of them changed.
void FrontPanel::MidiChannelListener::ObjectValueChanged(Object* object)
{
    mPanel.MidiChannelChanged();
}

// Runs inside the constructor's initializer list. A given root is stored in the base before
// mFavorites is built from the returned pointer, so both use the same one; null leaves the base's
// root in place and returns that.
CommonRootObject* FrontPanel::UseRoot(CommonRootObject* root)
{
    if (root != nullptr)
        SetProductRoot(root);
    return GetProductRoot();
}

// The sections receive `this` while the panel is still being built, in the order in which the
// header declares them. A section's constructor must therefore not reach for a section declared
// after it.
FrontPanel::FrontPanel(PanelHardwareDelegate* delegate, int panelMode, CommonRootObject* root)
    : CommonPanel::FrontPanel(delegate, panelMode, kInputCount, kLedCount)
    , mNavigation(this)
    , mLayers(this)
    , mLayersEnable(this)
    , mEffects(this)
    , mFilter(this)
    , mLfo(this)
    , mEnvelope(this)
    , mFavorites(this, UseRoot(root))
    , mModKnobs(this)
    , mControllers(this)
    , mOctave(this)
    , mArpeggiator(this)
    , mWaveSequence(this)
    , mAmp(this)
    , mPitch(this)
{
    for (const CommonPanel::InputName& name : GetProductInputNames())
        NameInput(name.input, name.name, name.shifted);
    InstallTransforms();
}

FrontPanel::~FrontPanel()
{
    // The tree stays locked for writing until the body ends. The listeners are detached here,
    // while the panel's members still exist, because their callbacks go through mPanel into those
    // sections.
    ObjectTreeLock::WriteGuard tree(GetEngineContext().GetObjectTreeLock());
    mZoneTypeListener.SetServerObject(nullptr, false);
    for (MidiChannelListener& listener : mMidiChannelListeners)
        listener.SetServerObject(nullptr, false);
    // The transforms were built on mControllers but handed to the base panel, which outlives this
    // class's members. They are removed first so that none is left behind with a destroyed
    // section; the list has to match the one in InstallTransforms().
    for (const int input : {53, 52, 54, 91, 92})
        SetInputTransform(input, nullptr);
}

void FrontPanel::InstallTransforms()
{
    for (const int input : {53, 52, 54, 91, 92})
        SetInputTransform(input, std::make_unique<CommonPanel::ControllersSection::InputTransform>(mControllers));
}

// ----- Pages. -----

void FrontPanel::CreatePages()
{
    CommonPanel::FrontPanel::CreatePages();
    CreateSystemPages(*this);
    // Any other panel mode gets the common and system pages only, and no page-button targets from
    // here.
    if (GetPanelMode() != 0)
        return;
    if (PanelScreenPageManager* pages = GetPageManager()) {
        // The product's pages in the slots still empty; the selection
        // pages before the Mod page, whose list they size.
        PanelObjectScreen* screen = GetMainScreen();
        // `make` is called only for an empty slot, so a page that the base or CreateSystemPages()
        // already placed is kept and no spare one is allocated.
        auto place = [pages](int number, auto make) {
            if (pages->GetPage(number) == nullptr)
                pages->SetPage(number, make());
        };
        place(CommonPanel::kHelpPage, [this, screen] { return new Tessal8HelpScreenPage(this, screen); });
        place(CommonPanel::kPerformPage, [this, screen] { return new Tessal8PerformScreenPage(this, screen); });
        place(CommonPanel::kAmpPage, [this, screen] { return new CommonPanel::AmpScreenPage(this, screen, true); });
        place(CommonPanel::kPitchPage, [this, screen] { return new Tessal8PitchScreenPage(this, screen); });
        place(CommonPanel::kEffectsPage, [this, screen] { return new Tessal8EffectsScreenPage(this, screen); });
        place(CommonPanel::kWaveSequencePage, [this, screen] { return new WaveSequenceScreenPage(this, screen); });
        place(CommonPanel::kModSourceSelectPage, [this, screen] { return new Tessal8ModSourceSelectScreenPage(this, screen); });
        place(CommonPanel::kModQuickFilterPage, [this, screen] { return new Tessal8ModQuickFilterSelectScreenPage(this, screen); });
        place(kSequencerLanePage, [this, screen] { return new WaveSequenceLaneScreenPage(this, screen); });
        place(CommonPanel::kModPage, [this, screen] { return new Tessal8ModScreenPage(this, screen); });
        place(CommonPanel::kVectorEnvelopePage, [this, screen] { return new VectorEGScreenPage(this, screen); });
    }
    // Comes last because the arpeggiator's target is looked up from the Perform page, which must
    // be in its slot by then.
    RegisterPageButtonTargets();
}

void FrontPanel::RegisterPageButtonTargets()
{
    PanelScreenPageManager* pages = GetPageManager();
    if (pages == nullptr)
        return;
    // Without a Perform page the arpeggiator switch gets no alternate target, while the fixed
    // targets below are still set.
    if (auto* perform = FindPage<CommonPanel::PerformPageInterface>(kPerformPage))
        pages->SetPageButtonAlternateTarget(kArpeggiatorInput, kPerformPage, 1, perform->GetSecondSubPageTargetField(),
                                            -1, -1, 0);
    for (const int input : {77, 78, 79, 80})
        pages->SetPageButtonTarget(input, kLfoPage, 0, -1, -1, -1, 0);
    pages->SetPageButtonTarget(81, kLfoPage, 0, 0, -1, -1, 0);
    for (const int input : {73, 74, 75})
        pages->SetPageButtonTarget(input, kEnvelopePage, -1, -1, -1, -1, 0);
    pages->SetPageButtonTarget(72, kAmpPage, 0, 0, -1, -1, 0);
    pages->SetPageButtonAlternateTarget(72, kAmpPage, 0, 4, -1, -1, 0);
}

// ----- The panel state. -----

std::string FrontPanel::GetPanelState()
{
    ZarnProtocolMessage::TessaloomPerformancePanelState state;
    // A negative selection is stored as 0. Cast directly, -1 would become 4294967295, which on
    // restoring would pick the last entry of a lane, envelope, LFO or effect list and be ignored
    // as a layer.
    state.set_layer_index(static_cast<std::uint32_t>(std::max(mLayers.GetSelected(), 0)));
    state.set_lane_index(static_cast<std::uint32_t>(std::max(mWaveSequence.GetSelected(), 0)));
    state.set_envelope_index(static_cast<std::uint32_t>(std::max(mEnvelope.GetSelected(), 0)));
    state.set_lfo_index(static_cast<std::uint32_t>(std::max(mLfo.GetSelected(), 0)));
    state.set_effect_index(static_cast<std::uint32_t>(std::max(mEffects.GetSelected(), 0)));
    state.set_performance_mod_knobs(mModKnobs.IsPerformanceKnobMode());
    return state.SerializeAsString();
}

void FrontPanel::RestorePanelState()
{
    // The cast gives null both for a missing performance and for an object of another class; the
    // present selections then stay as they are.
    auto* performance = dynamic_cast<Performance*>(GetPerformanceObject());
    if (performance == nullptr)
        return;
    ApplyPanelState(performance->GetPanelState());
}

void FrontPanel::ApplyPanelState(const std::string& bytes)
{
    // No bytes: nothing stored, everything 0 with the performance knobs on.
    // Bytes that do not read as a whole still are a stored state: what was
    // read before the fault applies, every field not read counts as 0 and
    // false (so unreadable bytes turn the performance knobs off).
    const bool stored = !bytes.empty();
    ZarnProtocolMessage::TessaloomPerformancePanelState state;
    if (stored && !state.ParseFromString(bytes)) {
        // The parser may have kept a value of the cut field: read again
        // only the whole fields.
        const int whole = WholeFieldsLength(bytes);
        std::fprintf(stderr, "WARNING: the performance's panel state does not read whole (%d of %zu bytes read); "
                             "the fields not read count as 0\n", whole, bytes.size());
        // Parsing clears the message first, so values left over from the failed attempt do not
        // survive. With no whole field the length is 0 and every field keeps its default.
        if (!state.ParseFromArray(bytes.data(), whole))
            state.Clear();
    }
    // Unlike the indexes below, the layer is not clamped: with 4 layers a stored 6 leaves the
    // current layer selected.
    if (state.layer_index() < static_cast<std::uint32_t>(mLayers.GetCount()))
        mLayers.SelectLayer(static_cast<int>(state.layer_index()));
    mWaveSequence.Select(Clamped(state.lane_index(), mWaveSequence.GetEntries().size()), true);
    mLfo.Select(Clamped(state.lfo_index(), mLfo.GetEntries().size()), true);
    mEnvelope.Select(Clamped(state.envelope_index(), mEnvelope.GetEntries().size()), true);
    mEffects.Select(Clamped(state.effect_index(), mEffects.GetEntries().size()), true);
    // An unset flag reads as false, so `stored` is what keeps an empty state from switching the
    // performance knobs off.
    mModKnobs.SetPerformanceKnobMode(stored ? state.performance_mod_knobs() : true);
}

// ----- Binding. -----

bool FrontPanel::IsWaveSequenceZone()
{
    // Reads whatever the zone type listener is bound to, so the answer is false before the first
    // binding and after UnbindAll().
    ServerObject* type = mZoneTypeListener.GetServerObject();
    if (type == nullptr)
        return false;
    const ParameterValue value = type->GetValue();
    // The kind is checked before the number is read; only an integer 1 counts as a wave sequence.
    return value.GetType() == ParameterValue::INT && value.GetAsInt() == 1;
}

void FrontPanel::BindSectionsToPatch(Object* performance, Object* track, Object* program, Object* patch, Object* voice)
{
    Object* zone = Path(voice, kZonePath);
    // Bound ahead of the rest because IsWaveSequenceZone() reads this listener's object, and the
    // result steers the LEDs and the page change below.
    mZoneTypeListener.SetServerObject(AsServer(Path(zone, "Type")), false);
    GetGlobalChannelListener().SetServerObject(AsServer(Path(track, "Use Global MIDI Channel")), false);
    GetInputChannelListener().SetServerObject(AsServer(Path(track, "MIDI Input Channel")), false);
    mAmp.SetServerObject(AsServer(voice), false);
    mPitch.SetServerObject(AsServer(Path(voice, "Pitch")), false);
    mWaveSequence.SetServerObject(AsServer(Path(zone, "Object|Wave Sequence")), false);
    mModKnobs.SetServerObject(AsServer(Path(program, "Macro Modifiers|Assignable")), false);
    CommonPanel::FrontPanel::BindSectionsToPatch(performance, track, program, patch, voice);
    const bool wave = IsWaveSequenceZone();
    mWaveSequence.ShowLaneLeds(wave);
    if (auto* page = FindPage<WaveSequencePageInterface>(kWaveSequencePage))
        page->SetZone(zone, 1);
    if (auto* page = FindPageAsIs<PitchPageInterface>(kPitchPage))
        page->SetPitchObject(Path(voice, "Pitch"));
    // The lane page has nothing to show for a zone without a wave sequence, so a change to such a
    // layer moves on to the Perform page.
    if (!wave && GetCurrentPageIndex() == kSequencerLanePage)
        ShowPage(kPerformPage, 0, -1);
}

// Runs when the bound "Type" changes its value while the layer stays the same. The zone is found
// as the parent of "Type", since BindSectionsToPatch() looked that object up directly below the
// zone.
void FrontPanel::ZoneTypeChanged()
{
    // The zone's content is another kind now: the lane section and the wave
    // sequence page follow it (they stay on the old content otherwise).
    Object* zone = mZoneTypeListener.GetServerObject() != nullptr ? mZoneTypeListener.GetServerObject()->GetParent()
                                                                  : nullptr;
    mWaveSequence.SetServerObject(AsServer(Path(zone, "Object|Wave Sequence")), false);
    if (auto* page = FindPage<WaveSequencePageInterface>(kWaveSequencePage))
        page->SetZone(zone, 1);
    mFavorites.LayerChanged();
    if (IsWaveSequenceZone()) {
        mWaveSequence.ShowLaneLeds(true);
        return;
    }
    // Here the same zone changed its kind, so the lane page gives way to the Wave Sequence page,
    // not to Perform as after a new binding.
    if (GetCurrentPageIndex() == kSequencerLanePage)
        ShowPage(kWaveSequencePage, 0, -1);
    mWaveSequence.ShowLaneLeds(false);
}

void FrontPanel::MidiChannelChanged()
{
    // In performance knob mode the bindings are left alone. Otherwise they are dropped and made
    // anew, and without a performance they stay empty; the MIDI takes are published in each case.
    if (!mModKnobs.IsPerformanceKnobMode()) {
        mModKnobs.ClearBindings();
        if (GetPerformanceObject() != nullptr)
            mModKnobs.BindAllKnobs();
    }
    PublishMidiTakes();
}

void FrontPanel::UnbindAndRefresh(PanelServerObjectListener& section)
{
    // A section may hold no object and still have a rebind pending, so both must be absent before
    // it is skipped.
    if (section.GetServerObject() == nullptr && !section.IsRebindPending())
        return;
    section.SetServerObject(nullptr, false);
}

void FrontPanel::UnbindAll()
{
    CommonPanel::FrontPanel::UnbindAll();
    UnbindAndRefresh(mWaveSequence);
    UnbindAndRefresh(mAmp);
    UnbindAndRefresh(mPitch);
    mZoneTypeListener.SetServerObject(nullptr, false);
    for (MidiChannelListener& listener : mMidiChannelListeners)
        listener.SetServerObject(nullptr, false);
    // The mod knobs get more than an unbind: their old bindings are cleared and, if a performance
    // is still there, all knobs are bound again.
    if (mModKnobs.GetServerObject() != nullptr || mModKnobs.IsRebindPending()) {
        mModKnobs.SetServerObject(nullptr, false);
        mModKnobs.ClearBindings();
        if (GetPerformanceObject() != nullptr)
            mModKnobs.BindAllKnobs();
    }
}

void FrontPanel::UpdateSequenceSteps(const PatchStepState& stepState, bool changed)
{
    CommonPanel::FrontPanel::UpdateSequenceSteps(stepState, changed);
    {
        // The inner braces release the lock before the page is called below. The mutex is not
        // recursive, so a page asking for the snapshot from within that call would otherwise lock
        // it twice.
        std::lock_guard lock(mSnapshotMutex);
        mLaneSnapshot = stepState;
    }
    auto* perform = FindPage<PerformPageProductInterface>(kPerformPage);
    // The copy above is kept for every update, but it is forwarded only while the Perform page is
    // shown.
    if (perform != nullptr && IsPageShown(kPerformPage))
        perform->ForwardLaneSnapshot(stepState, changed);
}

// Returns a copy made under the lock. A thread already holding the mutex from
// GetLaneSnapshotMutex() must not call this or TryGetLaneSnapshot(), as std::mutex may not be
// locked again by its owner.
PatchStepState FrontPanel::GetLaneSnapshot() const
{
    std::lock_guard lock(mSnapshotMutex);
    return mLaneSnapshot;
}

bool FrontPanel::TryGetLaneSnapshot(PatchStepState& snapshot) const
{
    std::unique_lock lock(mSnapshotMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    snapshot = mLaneSnapshot;
    return true;
}

// ----- Inputs. -----

void FrontPanel::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (DispatchSwitch(input, pressed))
        return;
    // Input 62 on a layer of another type ends here, for press and release alike, while input 59
    // goes on to FinishSwitch().
    if (IsLaneSwitch(input->GetIndex()) && !IsWaveSequenceZone()) {
        // On a layer that plays no wave sequence the lane switches only
        // bring up the Perform page.
        ShowPage(kPerformPage, 0, -1);
        ClearEnterClickAndShiftTap();
        return;
    }
    FinishSwitch(input, pressed);
}

void FrontPanel::HandleAnalog(PanelObjectInput* input, float value)
{
    if (DispatchAnalog(input, value))
        return;
    const int index = input->GetIndex();
    auto* perform = FindPage<PerformPageProductInterface>(kPerformPage);
    // During a lane edit the two loop controls, if not already dispatched, bring up the Perform
    // page and have their listeners reset; their value is not passed on.
    if (perform != nullptr && perform->IsLaneEditActive() &&
        (index == kLaneLoopStartInput || index == kLaneLoopEndInput)) {
        ShowPage(kPerformPage, 0, -1);
        ResetInputListeners(input);
        return;
    }
    // Goes straight to PanelBase, past the common front panel's own HandleAnalog(), since
    // DispatchAnalog() has already had its turn above.
    PanelBase::HandleAnalog(input, value);
}

void FrontPanel::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    CommonPanel::FrontPanel::HandleRotaryEncoder(input, delta);
}

// ----- Calibration. -----

void FrontPanel::GetCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration)
{
    // The mutable accessor creates the sub-message if needed, so the section writes directly into
    // the caller's message.
    mControllers.WriteCalibration(*calibration.mutable_controllers_section());
}

void FrontPanel::SetCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration)
{
    // If the message carries no controllers part, protobuf's accessor returns a default instance,
    // and the section reads default values.
    mControllers.ReadCalibration(calibration.controllers_section());
}

} // namespace Quorvane::Tessal8Panel
