/*
 * Builds the source list of an input selector from three groups and implements the audio-input
 * one. That group turns a position into a route code, a display name or a stored identifier, and
 * searches the inputs by name to turn an identifier back into a position. The constructor adds the
 * groups before it registers with the target.
 */
#include "SubRate/Mixer/InputSignalSelector.h"

#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "SubRate/Mixer/MixerSignalName.h"
#include "SubRate/Mixer/MixerSignalPorts.h"

namespace Quorvane {

using ZarnProtocolMessage::MixerSignalIdentifier;

InputSignalSelector::InputSourceGroup::InputSourceGroup(int groupNumber, const MixerSignalPorts* ports)
    : SourceGroup(1, ports != nullptr ? ports->GetNumAudioInputs() : 0), mGroupNumber(groupNumber), mPorts(ports)
{
}

MixerRouteCode InputSignalSelector::InputSourceGroup::GetRouteCode(const SignalPosition& position) const
{
    return MixerRouteCode::Make(MixerRouteCode::kAudioInput, static_cast<std::uint8_t>(position.index));
}

std::string InputSignalSelector::InputSourceGroup::GetEntryName(const SignalPosition& position) const
{
    if (mPorts == nullptr || position.index < 0 || position.index >= GetCount())
        return "";
    return mPorts->GetAudioInputDisplayName(position.index);
}

void InputSignalSelector::InputSourceGroup::StoreIdentifier(Identifier& identifier,
                                                            const SignalPosition& position) const
{
    identifier.set_type(MixerSignalIdentifier::SIGNAL_TYPE_INPUT);
    // A position outside the group still stores the input type, only without a name.
    if (mPorts != nullptr && position.index >= 0 && position.index < GetCount())
        identifier.set_name(mPorts->GetAudioInputName(position.index));
}

bool InputSignalSelector::InputSourceGroup::MatchIdentifier(const Identifier& identifier,
                                                            SignalPosition& position) const
{
    if (identifier.type() != MixerSignalIdentifier::SIGNAL_TYPE_INPUT || mPorts == nullptr)
        return false;
    // Both sides are folded to upper case, so case does not matter; the first input whose name or
    // alias matches wins, and position stays untouched without a match.
    const std::string wanted = ToUpperSignalName(identifier.name());
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        if (ToUpperSignalName(mPorts->GetAudioInputName(i)) == wanted || mPorts->AudioInputHasAlias(i, wanted)) {
            position = SignalPosition{mGroupNumber, i, 0};
            return true;
        }
    }
    return false;
}

InputSignalSelector::InputSignalSelector(const char* parameterName, MixerPerformance* performance, int mode,
                                         const char* offText)
    : MixerSignalSelector("Input Signal Selector", parameterName, performance, mode, offText),
      mInputGroup(kInputGroup, GetPorts()),
      mBusGroup(*this, kBusGroup),
      mOutputGroup(kOutputGroup, GetPorts())
{
    // Added in the order of their numbers 1, 2 and 3, the first of which MatchIdentifier writes
    // into the positions it finds.
    AddSourceGroup(&mInputGroup);
    AddSourceGroup(&mBusGroup);
    AddSourceGroup(&mOutputGroup);
    mBusGroup.UpdateCount();
    RegisterWithTarget();
}

InputSignalSelector::~InputSignalSelector()
{
    // The source groups are members and are destroyed right after this body, so the selector must
    // detach while they still exist.
    DetachForDestruction();
}

int InputSignalSelector::GetBusRouteFlag() const
{
    const int mode = GetMode();
    return mode == kTrackLevelMode || mode == kOutputRackMode ? 0 : -1;
}

} // namespace Quorvane
