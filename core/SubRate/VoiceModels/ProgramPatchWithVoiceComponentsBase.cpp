/*
 * Ties a patch's lane operations to the voice modulators held in mVoice. A starting voice has its
 * modulators prepared, then its lane, and only then are the modulators started and after them the
 * lane; a release also reaches the modulators before the lane. Storage handles the voice
 * modulators after the base's part, in both directions.
 */
#include "SubRate/VoiceModels/ProgramPatchWithVoiceComponentsBase.h"

#include "SubRate/VoiceModels/VoiceModelPatchCommon.pb.h"

namespace Quorvane {

ProgramPatchWithVoiceComponentsBase::ProgramPatchWithVoiceComponentsBase(VoiceModelBase& model,
                                                                         ProgramPatchOwner* owner,
                                                                         bool withRandomPan,
                                                                         const VoiceModelSources* sources)
    : ProgramPatchBase(model, owner, withRandomPan)
    , mVoice(this, sources)
{
}

ProgramPatchWithVoiceComponentsBase::~ProgramPatchWithVoiceComponentsBase() = default;

void ProgramPatchWithVoiceComponentsBase::InitializeParameters()
{
    ProgramPatchBase::InitializeParameters();
    // The modulators join mVoice before mVoice joins the patch, so the subtree is attached whole,
    // after the base's children.
    mVoice.AddChildObject(&mVoice.GetModulators());
    AddChildObject(&mVoice);
}

void ProgramPatchWithVoiceComponentsBase::PrepareVoice(Voice& voice)
{
    mVoice.GetModulators().PrepareVoice(voice);
    PrepareLane(voice);
}

void ProgramPatchWithVoiceComponentsBase::StartPatchVoice(Voice& voice)
{
    // Spells out the steps of PrepareVoice instead of calling it, so a subclass's override of
    // PrepareVoice does not run here.
    mVoice.GetModulators().PrepareVoice(voice);
    PrepareLane(voice);
    mVoice.StartVoiceModulators(voice);
    StartLane(voice);
}

void ProgramPatchWithVoiceComponentsBase::BeginPatchVoice(Voice& voice)
{
    mVoice.GetModulators().PrepareVoice(voice);
    PrepareLane(voice);
    mVoice.StartVoiceModulators(voice);
    // Only begins the lane: StartLanes completes it later, once for the vector's voices together,
    // when their modulators have already started.
    BeginLane(voice);
}

void ProgramPatchWithVoiceComponentsBase::ReleaseVoice(Voice& voice)
{
    mVoice.GetModulators().ReleaseVoice(voice);
    ReleaseLane(voice);
}

void ProgramPatchWithVoiceComponentsBase::ProcessVoiceModulators(VoiceVectorList& vectors)
{
    mVoice.GetModulators().ProcessVoiceVectors(vectors);
}

void ProgramPatchWithVoiceComponentsBase::WriteModulatorsToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    ProgramPatchBase::WriteModulatorsToMessage(message);
    mVoice.GetModulators().WriteToMessage(*message.mutable_voice_modulator());
}

void ProgramPatchWithVoiceComponentsBase::ReadModulatorsFromMessage(
    const ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    ProgramPatchBase::ReadModulatorsFromMessage(message);
    mVoice.GetModulators().ReadFromMessage(message.voice_modulator());
}

} // namespace Quorvane
