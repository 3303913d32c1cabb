/*
 * Sits between a track and its arpeggiator engine: an incoming MIDI message updates the slot's own
 * copy of the channel values, then meets the pedal rules or the engine, and the returned bool says
 * whether the track gets it too. Once per block the slot starts or stops the engine, copies the
 * modulated parameters into its settings and feeds it clock ticks; the engine's notes come back
 * through NoteOn and NoteOff and leave through SendToTarget. Note-offs held by a pedal wait in
 * mPending. ProcessBlock starts the engine only after Activate. Octave and mode travel separately,
 * as transactions from the control side.
 */
#include "Bank/ArpeggiatorSlot.h"

#include <algorithm>
#include <cmath>

#include "Bank/ArpeggiatorTarget.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Preferences/ControlChangeDescriptorTable.h"
#include "MIDI/MidiMessage.h"
#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

constexpr int kDamperController = 64;
constexpr int kSostenutoController = 66;
constexpr int kResetAllControllers = 121;
constexpr int kDefaultResolutionIndex = 3;  // "1/16"
constexpr int kMaxResolutionIndex = 7;
// The slot clock's 32.32 fixed point.
constexpr double kClockUnit = 4294967296.0;

// The values of a channel that has received nothing: every controller at the
// default the controller table gives it, nothing received, no key held.
const ChannelValues& DefaultChannelValues()
{
    // Filled once, on first use. The slot's constructor gets here through CopyDefaults, so once a
    // slot handles messages or blocks the values are already built and are just read.
    static ChannelValues values;
    static const bool built = [] {
        values.Clear();
        const ControlChangeDescriptorTable& table = ControlChangeDescriptorTable::GetInstance();
        for (int controller = 0; controller < ChannelValues::kControllerCount; ++controller) {
            const float normalised = table.GetEntry(controller).unipolarDefault;
            // The table's defaults are fractions of full scale: 0.5 gives 63.5, which lround takes
            // to 64. The clamp keeps the result within 7 bits.
            const auto value = static_cast<std::uint8_t>(std::clamp(std::lround(normalised * 127.0f), 0L, 127L));
            values.controllerValues[static_cast<std::size_t>(controller)] = value;
            // A negative index means the controller has no high-resolution entry.
            if (const int index = ChannelValues::GetHighResolutionIndex(controller); index >= 0)
                values.highResolution[static_cast<std::size_t>(index)] = value;
        }
        values.controllerReceived.fill(0);
        return true;
    }();
    static_cast<void>(built);
    return values;
}

} // namespace

// ----- ArpeggiatorSlotChannelValues -----

void ArpeggiatorSlot::ArpeggiatorSlotChannelValues::CopyDefaults()
{
    mValues.Clear();
    CopyControllersFrom(DefaultChannelValues(), false);
}

// Starts the copy afresh for an activation: each group takes the track's live values if its flag
// is set and there are any, otherwise the defaults. Held keys are forgotten, as keys pressed
// before this point were not seen by this slot.
void ArpeggiatorSlot::ArpeggiatorSlotChannelValues::SetReceiveFlags(bool damper, bool otherControllers,
                                                                    const ChannelValues* live)
{
    mDamper = damper;
    mOtherControllers = otherControllers;
    const ChannelValues& defaults = DefaultChannelValues();
    // This also overwrites the damper, so CopyDamperFrom has to come second; the other way round,
    // the damper would follow the flag of the other controllers.
    CopyControllersFrom(otherControllers && live != nullptr ? *live : defaults, false);
    CopyDamperFrom(damper && live != nullptr ? *live : defaults);
    ClearHeldKeys();
}

// Unlike SetReceiveFlags, touches just the group whose flag has changed and leaves held keys
// alone, so a filter can be switched while keys are down without losing them or values received
// since.
void ArpeggiatorSlot::ArpeggiatorSlotChannelValues::UpdateReceiveFlags(bool damper, bool otherControllers,
                                                                       const ChannelValues* live)
{
    const ChannelValues& defaults = DefaultChannelValues();
    if (otherControllers != mOtherControllers) {
        mOtherControllers = otherControllers;
        CopyControllersFrom(otherControllers && live != nullptr ? *live : defaults, true);
    }
    if (damper != mDamper) {
        mDamper = damper;
        CopyDamperFrom(damper && live != nullptr ? *live : defaults);
    }
}

void ArpeggiatorSlot::ArpeggiatorSlotChannelValues::ProcessMidiMessage(const MidiMessage& message)
{
    const int data1 = message.GetData1() & 0x7F;
    const int data2 = message.GetData2() & 0x7F;
    switch (message.GetCommand()) {
    case MidiMessage::kNoteOn:
        // In MIDI a note-on with velocity 0 is a release; it carries no release velocity, so the
        // neutral 64 stands in.
        if (data2 != 0)
            mValues.NoteOn(data1, data2);
        else
            mValues.NoteOff(data1, 64);
        break;
    case MidiMessage::kNoteOff:
        mValues.NoteOff(data1, data2);
        break;
    case MidiMessage::kControlChange:
        // Controller 64 is judged by the damper flag alone, every other controller number by the
        // second flag.
        if (data1 == kDamperController ? !mDamper : !mOtherControllers)
            break;
        mValues.SetController(data1, data2);
        // The defaults replace what SetController has just stored, but the damper keeps its value,
        // since it belongs to the other receive flag.
        if (data1 == kResetAllControllers)
            CopyControllersFrom(DefaultChannelValues(), true);
        break;
    case MidiMessage::kPolyPressure:
        if (mOtherControllers)
            mValues.polyPressure[static_cast<std::size_t>(data1)] = static_cast<std::uint8_t>(data2);
        break;
    case MidiMessage::kChannelPressure:
        if (mOtherControllers)
            mValues.aftertouch = static_cast<float>(data1);
        break;
    case MidiMessage::kPitchBend:
        // Data byte 2 holds the upper seven bits. The centre, 64 and 0, gives 8192 and so 0.0; the
        // lowest value gives -1.0 and the highest, 16383, gives 8191/8192, just under 1.0.
        if (mOtherControllers)
            mValues.pitchBend = static_cast<float>((data2 << 7 | data1) - 8192) / 8192.0f;
        break;
    default:
        break;
    }
}

void ArpeggiatorSlot::ArpeggiatorSlotChannelValues::ClearHeldKeys()
{
    mValues.heldNotes.fill(0);
    mValues.heldNoteCount = 0;
}

// Copies everything but the held keys. With keepDamper the damper's value and received mark are
// saved before the arrays are overwritten and put back afterwards, because they lie inside those
// arrays.
void ArpeggiatorSlot::ArpeggiatorSlotChannelValues::CopyControllersFrom(const ChannelValues& source, bool keepDamper)
{
    const std::uint8_t damper = mValues.controllerValues[kDamperController];
    const std::uint8_t damperReceived = mValues.controllerReceived[kDamperController];
    mValues.controllerValues = source.controllerValues;
    mValues.controllerReceived = source.controllerReceived;
    mValues.highResolution = source.highResolution;
    mValues.polyPressure = source.polyPressure;
    mValues.pitchBend = source.pitchBend;
    mValues.aftertouch = source.aftertouch;
    if (keepDamper) {
        mValues.controllerValues[kDamperController] = damper;
        mValues.controllerReceived[kDamperController] = damperReceived;
    }
}

void ArpeggiatorSlot::ArpeggiatorSlotChannelValues::CopyDamperFrom(const ChannelValues& source)
{
    mValues.controllerValues[kDamperController] = source.controllerValues[kDamperController];
    mValues.controllerReceived[kDamperController] = source.controllerReceived[kDamperController];
}

// ----- ArpeggiatorSlot -----

ArpeggiatorSlot::ArpeggiatorSlot(ArpeggiatorTarget* target, bool activate)
    : TypedStorableObjectBase("Arpeggiator"), mTarget(target), mEngine(GetContext()), mChannelValues(*this)
{
    mChannelValues.CopyDefaults();
    mEngine.SetResolution(Arpeggiator::kTicksPerQuarterNote);
    // From here on the engine's notes arrive at this object's NoteOn and NoteOff.
    mEngine.AttachOutput(this);

    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    const ArpeggiatorDescriptors& arp = GetArpeggiatorDescriptors();
    AddParameter(&mEnable, "Enable", Use(shared.boolNonModulatable), Int(0));
    AddParameter(&mSort, "Sort", Use(shared.boolModulatable), Int(1));
    AddParameter(&mLatch, "Latch", Use(shared.boolModulatable), Int(0));
    AddParameter(&mSyncNotes, "Sync Notes", Use(shared.boolModulatable), Int(1));
    AddParameter(&mKeyboard, "Keyboard", Use(shared.boolModulatable), Int(0));
    AddParameter(&mGate, "Gate", Use(percent.percentUnsigned), Int(80));
    AddParameter(&mVelocity, "Velocity", Use(arp.velocity), Int(127));
    AddParameter(&mUseKeyVelocity, "Use Key Velocity", Use(shared.boolNonModulatable), Int(1), 0);
    AddParameter(&mSwing, "Swing", Use(percent.percentSigned), Int(0));
    AddParameter(&mOctave, "Octave", Use(arp.octave), Int(0));
    AddParameter(&mResolution, "Resolution", Use(arp.resolution), Int(kDefaultResolutionIndex));
    AddParameter(&mStepLengthModulation, "Step Length Modulation", Use(arp.stepMod), Int(0), 0);
    AddParameter(&mMode, "Mode", Use(arp.mode), Int(0));
    AddChildObject(&mScanZone);

    // Comes last because Activate reads mEnable. That parameter starts at 0, so the engine
    // normally stays stopped here and is started by the first ProcessBlock that finds it switched
    // on.
    if (activate)
        Activate();
}

ArpeggiatorSlot::~ArpeggiatorSlot() = default;

// ----- Arpeggiator operations -----

bool ArpeggiatorSlot::HandleMidiMessage(const MidiMessage& message)
{
    // Has to come before the rules below: when sostenuto goes down, RunSostenutoRule reads the
    // held keys from these values.
    mChannelValues.ProcessMidiMessage(message);
    const int command = message.GetStatus() & 0xF0;
    const int data1 = message.GetData1() & 0x7F;
    const int data2 = message.GetData2() & 0x7F;

    if (command == MidiMessage::kNoteOn && data2 > 0) {
        // A phrase aligned to a wave sequence leaves its offset in mSyncCorrection, which
        // ProcessBlock takes up after its next advance.
        const auto result = mEngine.NoteOn(data1, data2, GetSoundingSlot(), &mSyncCorrection);
        // A restarted phrase counts from zero. Left-over ticks would move its first step, and an
        // old mPendingTicks would make it wait for a step of the previous phrase.
        if (result.restart) {
            mTickAccumulator = 0.0;
            mPendingTicks = 0;
        }
        // The key has been struck again while the damper was holding its earlier release. If that
        // entry stayed, raising the pedal would end the new press although the key is still down.
        if (mDamperHeld)
            CancelNoteOff(data1);
        return result.letThrough;
    }
    if (command == MidiMessage::kControlChange) {
        if (data1 == kDamperController)
            return RunDamperRule(data2);
        if (data1 == kSostenutoController)
            return RunSostenutoRule(data2);
        return true;
    }
    // Everything else but note-offs passes.
    if (command != MidiMessage::kNoteOff && command != MidiMessage::kNoteOn)
        return true;

    // A note-off, or a note-on with velocity 0 (release velocity 64).
    const int releaseVelocity = command == MidiMessage::kNoteOn ? 64 : data2;
    // The release is parked instead of reaching the engine. While the engine runs, the track does
    // not get it either; when the engine is stopped it passes, and the track can apply its own
    // pedal handling.
    if (mSostenutoSet.test(static_cast<std::size_t>(data1)) || mDamperHeld) {
        HoldNoteOff(data1, releaseVelocity);
        return !mEngine.IsRunning();
    }
    return mEngine.NoteOff(data1, releaseVelocity);
}

// Answers whether the track gets the damper message: normally just while the engine is stopped.
// The exception keeps press and release paired. If the pedal goes down while the engine is
// stopped, the track receives the press and mDamperPass is set; if the engine then starts, the
// release must still pass, or the track would be left with its pedal down. Values that stay on the
// same side of the threshold change no state.
bool ArpeggiatorSlot::RunDamperRule(int value)
{
    const bool held = value >= kDamperThreshold;
    if (held != mDamperHeld) {
        mDamperHeld = held;
        if (held) {
            if (!mEngine.IsRunning())
                mDamperPass = true;
        } else {
            // The parked releases go out before the pedal message itself can pass to the track.
            ReleasePendingNoteOffs();
            if (mDamperPass) {
                mDamperPass = false;
                return true;
            }
        }
    }
    return !mEngine.IsRunning();
}

// Follows the same pairing rule as the damper, with its own pass flag, but also fixes which keys
// the pedal holds at the moment it goes down.
bool ArpeggiatorSlot::RunSostenutoRule(int value)
{
    const bool held = value >= kSostenutoThreshold;
    if (held != mSostenutoHeld) {
        mSostenutoHeld = held;
        if (held) {
            if (!mEngine.IsRunning())
                mSostenutoPass = true;
            // With the damper already down, all 128 notes are marked. Otherwise just the keys down
            // now are: with 60 and 64 held, their releases will be parked, while a 67 played
            // afterwards is released as usual.
            if (mDamperHeld) {
                mSostenutoSet.set();
            } else {
                mSostenutoSet.reset();
                const ChannelValues& values = mChannelValues.GetValues();
                for (int i = 0; i < values.heldNoteCount; ++i)
                    mSostenutoSet.set(values.heldNotes[static_cast<std::size_t>(i)] & 0x7F);
            }
        } else {
            // The set is emptied first so that later releases are no longer parked on its account.
            // Those already parked go out now, unless the damper is still down; then they wait for
            // it.
            mSostenutoSet.reset();
            if (!mDamperHeld)
                ReleasePendingNoteOffs();
            if (mSostenutoPass) {
                mSostenutoPass = false;
                return true;
            }
        }
    }
    return !mEngine.IsRunning();
}

// Sends parked releases newest first, each to the engine and then to the target. The engine's
// answer is ignored: the track may be sounding the key directly, and its release was withheld
// while the engine ran.
void ArpeggiatorSlot::ReleasePendingNoteOffs()
{
    // Taken off the list before anything is sent, so that whatever the
    // engine or the track does meanwhile sees a consistent list.
    while (mPendingCount > 0) {
        const PendingNoteOff entry = mPending[static_cast<std::size_t>(--mPendingCount)];
        mEngine.NoteOff(entry.note, entry.velocity);
        NoteOff(entry.note, entry.velocity);
    }
}

void ArpeggiatorSlot::HoldNoteOff(int note, int velocity)
{
    // Drops an older entry for the same note, so the latest release velocity wins: 60 parked with
    // 40 and then with 90 leaves one entry, with 90, at the end of the list.
    CancelNoteOff(note);
    // One entry per note number at most: the room of 128 always suffices.
    PendingNoteOff& entry = mPending[static_cast<std::size_t>(mPendingCount++)];
    entry.note = static_cast<std::uint8_t>(note);
    entry.velocity = static_cast<std::uint8_t>(velocity);
}

void ArpeggiatorSlot::CancelNoteOff(int note)
{
    auto* begin = mPending.data();
    auto* end = begin + mPendingCount;
    auto* found = std::find_if(begin, end, [note](const PendingNoteOff& entry) { return entry.note == note; });
    if (found == end)
        return;
    // Closes the gap and keeps the order of the rest. The ranges overlap, which std::copy permits
    // here because the destination starts before the source.
    std::copy(found + 1, end, found);
    --mPendingCount;
}

void ArpeggiatorSlot::ProcessBlock()
{
    const bool enabled = mEnable.IsOn();
    // An engine that is still running after the switch went off must get past this point once, so
    // that Stop can end its sounding notes.
    if (!enabled && !mEngine.IsRunning())
        return;
    // Start and Stop do nothing when the engine is already in the wanted state, so both can be
    // called in every block. A deactivated slot is not started, whatever its switch says.
    if (mActive) {
        if (enabled)
            mEngine.Start();
        else
            mEngine.Stop();
    }
    // Comes before the advance below, so that the advance works with this block's modulated
    // values.
    CopySettings();

    const SoundingSlotClock clock = [this] {
        const EngineBlockSchedule* schedule = GetContext().GetComponent<EngineBlockSchedule>();
        return schedule != nullptr ? schedule->GetSlotClocks().Get(GetSoundingSlot()) : SoundingSlotClock{};
    }();
    // The advance is a count of MIDI clocks in 32.32 fixed point: 2147483648 is half a clock,
    // which makes 10 ticks.
    mTickAccumulator += static_cast<double>(clock.advance) / kClockUnit * Arpeggiator::kTicksPerMidiClock;
    // The engine is called only once the time it asked for has passed. At 10 ticks a block and 24
    // pending, the sum goes 10, 20, 30, and the third block advances by 30. The fraction below a
    // whole tick stays in the accumulator, so rounding does not add up to drift.
    if (mTickAccumulator > static_cast<double>(mPendingTicks)) {
        const double whole = std::floor(mTickAccumulator);
        mTickAccumulator -= whole;
        mPendingTicks = mEngine.Advance(static_cast<int>(whole));
        // Used once and then cleared. A correction of 0.5 clocks takes 10 ticks off the
        // accumulator, which delays the next advance by as much; a negative one brings it forward.
        if (mSyncCorrection != 0.0) {
            mTickAccumulator -= Arpeggiator::kTicksPerMidiClock * mSyncCorrection;
            mSyncCorrection = 0.0;
        }
    }
}

// Moves the resolution index down in proportion to the modulation, in 64ths, and keeps it odd or
// even as it was. Index 6 with modulation 32 gives 6 - 192/64 = 3, which is odd, so it becomes 4.
// Index 7 with modulation 10 gives 7 - 70/64 = 6 and goes back to 7: small amounts may have no
// effect. Modulation below 1 is ignored.
int ArpeggiatorSlot::ModulatedResolutionIndex(int resolution, int modulation)
{
    if (modulation < 1)
        return resolution;
    int index = resolution - (modulation * resolution) / 64;
    if ((index & 1) != (resolution & 1))
        ++index;
    return std::min(index, kMaxResolutionIndex);
}

// Fills the engine's settings from lane 0 of each modulated value, using this slot's own channel
// values as modulation input. Values are clamped before they are narrowed to bytes, since an
// out-of-range result would otherwise wrap. Octave and mode are not copied here;
// HandleChildValueChanged sends them.
void ArpeggiatorSlot::CopySettings()
{
    const ChannelValues* values = &mChannelValues.GetValues();
    auto lane0 = [values](const ModulatableIntParameterBase& parameter) {
        return parameter.GetRoundedModulatedValue(values).GetLane(0);
    };
    auto byte = [](int value, int low, int high) { return static_cast<std::uint8_t>(std::clamp(value, low, high)); };

    Arpeggiator::Settings& settings = mEngine.GetSettings();
    settings.sort = lane0(mSort) != 0 ? 1 : 0;
    settings.latch = lane0(mLatch) != 0 ? 1 : 0;
    // The engine's flag has the opposite sense to the parameter.
    settings.noSync = lane0(mSyncNotes) != 0 ? 0 : 1;
    settings.keyboard = lane0(mKeyboard) != 0 ? 1 : 0;
    settings.gate = byte(lane0(mGate), 0, 100);
    if (!mUseKeyVelocity.IsOn())
        settings.velocity = byte(lane0(mVelocity), 0, 127);
    settings.swing = static_cast<std::int8_t>(std::clamp(lane0(mSwing), -100, 100));
    settings.keyTop = byte(lane0(mScanZone.GetKeyTop()), 0, 127);
    settings.keyBottom = byte(lane0(mScanZone.GetKeyBottom()), 0, 127);
    settings.velocityTop = byte(lane0(mScanZone.GetVelocityTop()), 0, 127);
    settings.velocityBottom = byte(lane0(mScanZone.GetVelocityBottom()), 0, 127);
    settings.resolutionIndex = ModulatedResolutionIndex(std::clamp(lane0(mResolution), 0, kMaxResolutionIndex),
                                                        lane0(mStepLengthModulation));
    // Set in every block, whether or not a value differs; this also makes the engine pick up an
    // octave index written since the last block.
    settings.changed = 1;
}

// Puts the slot into service: clears the tick count, takes the track's controllers and pedals as
// they are now, and drops any releases still parked. The engine starts last, once this state is in
// place.
void ArpeggiatorSlot::Activate()
{
    mActive = true;
    mTickAccumulator = 0.0;
    mPendingTicks = 0;
    const int flags = mTarget != nullptr ? mTarget->GetArpeggiatorControllerFlags() : 0;
    const ChannelValues* live = mTarget != nullptr ? mTarget->GetTrackChannelValues() : nullptr;
    mChannelValues.SetReceiveFlags((flags & ArpeggiatorTarget::kDamperFlag) != 0,
                                   (flags & ArpeggiatorTarget::kOtherControllersFlag) != 0, live);
    mSostenutoSet.reset();
    // Reads the controllers copied by SetReceiveFlags, so it cannot come earlier.
    TakePedalStates();
    mPendingCount = 0;
    if (mEnable.IsOn())
        mEngine.Start();
}

void ArpeggiatorSlot::TakePedalStates()
{
    mDamperHeld = mChannelValues.GetController(kDamperController) >= kDamperThreshold;
    mSostenutoHeld = mChannelValues.GetController(kSostenutoController) >= kSostenutoThreshold;
    // A pedal that is already down counts as one whose press the track has received, so its
    // release will be let through even while the engine runs.
    mDamperPass = mDamperHeld;
    mSostenutoPass = mSostenutoHeld;
}

void ArpeggiatorSlot::Deactivate()
{
    if (!mActive)
        return;
    mEngine.Stop();
    mActive = false;
}

// Leaves mActive as it is, so an active slot that is switched on starts its engine again in the
// next ProcessBlock.
void ArpeggiatorSlot::Reset()
{
    mEngine.Stop();
    mChannelValues.CopyDefaults();
}

void ArpeggiatorSlot::Panic()
{
    // Must come before SetResolution, which clears the sounding-note table; in the other order the
    // engine would no longer know which notes to turn off. Controller values are kept, just the
    // held keys are forgotten.
    mEngine.Panic();
    mEngine.SetResolution(Arpeggiator::kTicksPerQuarterNote);
    mChannelValues.ClearHeldKeys();
}

// With false, the engine's notes end and its phrase resets, but the slot still knows which keys
// are down.
void ArpeggiatorSlot::ReleaseAllNotes(bool forgetHeldKeys)
{
    if (forgetHeldKeys) {
        Panic();
        return;
    }
    mEngine.Panic();
}

void ArpeggiatorSlot::UpdateControllerFilters()
{
    const int flags = mTarget != nullptr ? mTarget->GetArpeggiatorControllerFlags() : 0;
    const ChannelValues* live = mTarget != nullptr ? mTarget->GetTrackChannelValues() : nullptr;
    mChannelValues.UpdateReceiveFlags((flags & ArpeggiatorTarget::kDamperFlag) != 0,
                                      (flags & ArpeggiatorTarget::kOtherControllersFlag) != 0, live);
}

// Looks at the channel values alone: no key down and both pedals up. Notes the engine may still be
// playing do not count.
bool ArpeggiatorSlot::IsIdle()
{
    return mChannelValues.GetHeldKeyCount() == 0 &&
           mChannelValues.GetController(kDamperController) < kDamperThreshold &&
           mChannelValues.GetController(kSostenutoController) < kSostenutoThreshold;
}

// ----- ArpeggiatorOwner -----

void ArpeggiatorSlot::NoteOn(int note, int velocity)
{
    SendToTarget(MidiMessage::kNoteOn, note, velocity);
}

void ArpeggiatorSlot::NoteOff(int note, int velocity)
{
    SendToTarget(MidiMessage::kNoteOff, note, velocity);
}

void ArpeggiatorSlot::SendToTarget(std::uint8_t status, int note, int velocity)
{
    if (mTarget == nullptr)
        return;
    // Bit 7 marks the key's own velocity and is sent as 127. Masking alone would turn 0x80 into 0,
    // and a note-on with velocity 0 would be taken as a note-off.
    const auto data2 = static_cast<std::uint8_t>((velocity & 0x80) != 0 ? 127 : velocity & 0x7F);
    mTarget->HandleArpeggiatorMidiMessage(MidiMessage(status, static_cast<std::uint8_t>(note & 0x7F), data2));
}

// ----- Control side -----

void ArpeggiatorSlot::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    // These two settings are changed through the sub-rate FIFO because the engine's state belongs
    // to that pass. The value is read here, on the control side, and captured by copy. The octave
    // needs no changed mark of its own, as CopySettings sets it in each block; SelectMode sets it
    // itself.
    if (child == &mOctave) {
        const int octave = mOctave.GetIntValue();
        GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
            [this, octave] { mEngine.GetSettings().octaveIndex = octave; });
    } else if (child == &mMode) {
        const int mode = mMode.GetIntValue();
        GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, mode] { mEngine.SelectMode(mode); });
    }
}

void ArpeggiatorSlot::Store(Message& message) const
{
    // StoreValue changes nothing; it is not const only by its signature.
    auto& self = const_cast<ArpeggiatorSlot&>(*this);
    self.mEnable.StoreValue(*message.mutable_on_off());
    self.mSort.StoreValue(*message.mutable_sort());
    self.mLatch.StoreValue(*message.mutable_latch());
    self.mKeyboard.StoreValue(*message.mutable_keyboard());
    self.mGate.StoreValue(*message.mutable_gate_percent());
    self.mVelocity.StoreValue(*message.mutable_velocity());
    self.mUseKeyVelocity.StoreValue(*message.mutable_velocity_use_key());
    self.mSwing.StoreValue(*message.mutable_swing());
    self.mOctave.StoreValue(*message.mutable_octave());
    mScanZone.Store(*message.mutable_scan_zone_params());
    self.mStepLengthModulation.StoreValue(*message.mutable_step_length_mod());
    self.mMode.StoreValue(*message.mutable_mode());
    // The resolution goes into this field and not the older one; mutable access marks it present,
    // so Recall takes its first branch for messages written here.
    self.mResolution.StoreValue(*message.mutable_tempo_resolution());
    self.mSyncNotes.StoreValue(*message.mutable_sync_notes());
}

void ArpeggiatorSlot::Recall(const Message& message)
{
    mEnable.RecallValue(message.on_off());
    mSort.RecallValue(message.sort());
    mLatch.RecallValue(message.latch());
    mKeyboard.RecallValue(message.keyboard());
    mGate.RecallValue(message.gate_percent());
    mVelocity.RecallValue(message.velocity());
    mUseKeyVelocity.RecallValue(message.velocity_use_key());
    mSwing.RecallValue(message.swing());
    mOctave.RecallValue(message.octave());
    mScanZone.Recall(message.scan_zone_params());
    mStepLengthModulation.RecallValue(message.step_length_mod());
    mMode.RecallValue(message.mode());
    if (message.has_tempo_resolution()) {
        mResolution.RecallValue(message.tempo_resolution());
    } else {
        // The older field holds the entry index itself.
        const ZarnProtocolMessage::IntParameter& older = message.resolution();
        // The older number is used directly as an index, limited to the table: 12 becomes 7. Its
        // modulations are recalled separately because SetValue carries just the value.
        mResolution.SetValue(Int(std::clamp(older.value(), 0, kMaxResolutionIndex)), DIRECT);
        mResolution.RecallModulations(older.modulation_list());
    }
    // An absent field would read as 0 and switch the sync off, so a message without it gets the
    // constructor's default, on.
    if (message.has_sync_notes())
        mSyncNotes.RecallValue(message.sync_notes());
    else
        SetOnWithoutModulations(mSyncNotes);
}

void ArpeggiatorSlot::SetOnWithoutModulations(BoolParameter& parameter)
{
    parameter.SetValue(Int(1), DIRECT);
    // Modulations are the parameter's children. They are removed so that ones left from before the
    // recall cannot pull the value away from 1.
    const int modulations = parameter.GetNumChildren();
    if (modulations > 0)
        parameter.RemoveChildObjects(0, modulations, true);
}

} // namespace Quorvane
