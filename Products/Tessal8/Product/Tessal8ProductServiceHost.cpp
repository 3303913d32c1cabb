/*
 * Both read-outs walk down from the sounding performance, link by link, to the object that holds
 * the figures, and then copy them into the caller's structure. A missing link, an index out of
 * range or an object of another type ends the read early and leaves that structure untouched, so
 * the caller must hand it over already filled with neutral values. No pointer found on the way is
 * kept between calls.
 */
#include "Products/Tessal8/Product/Tessal8ProductServiceHost.h"

#include <iterator>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Modules/Effects/ParametricEQ/EffectParametricEQ.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::Tessal8 {

Tessal8ProductServiceHost::Tessal8ProductServiceHost(Server& server) : EngineProductServiceHost(server) {}

void Tessal8ProductServiceHost::ReadMasterEQBands(EqBands& bands)
{
    Performance* performance = GetSoundingPerformance();
    if (performance == nullptr)
        return;
    AudioOutputChannel* main = performance->GetAudioOutputs().GetChannel(0);
    if (main == nullptr)
        return;
    ProductBaseWithBonjour* product = ProductBaseWithBonjour::Find(GetServer().GetContext());
    // Without a product in this server's context the first insert position is used.
    const int index = product != nullptr ? product->GetMasterEQIndex() : 0;
    InsertEffectGroup& inserts = main->GetPreFaderEffects().GetInsertEffects();
    if (index < 0 || index >= inserts.GetSlotCount())
        return;
    DynamicInsertEffect* slot = inserts.GetSlot(index);
    // An empty slot and a slot with another kind of effect both give null here, so one test covers
    // them.
    auto* eq = slot != nullptr ? dynamic_cast<EffectParametricEQ*>(slot->GetEffect()) : nullptr;
    if (eq == nullptr)
        return;
    // The output's own blocks compute the inserts without a voice vector.
    const EffectParametricEQ::BandSections sections = eq->ComputeBandCoefficients(nullptr);
    // The shorter array sets the count, and bands beyond it keep the caller's values.
    for (std::size_t i = 0; i < sections.size() && i < bands.size(); ++i)
        bands[i] = {sections[i].b0, sections[i].b1, sections[i].b2, sections[i].a1, sections[i].a2};
}

void Tessal8ProductServiceHost::ReadSequencerStatus(int layer, bool findNewest, SequencerStatus& status)
{
    Performance* performance = GetSoundingPerformance();
    // The layer is checked against the track count before the lookup: with four tracks, layer 4 is
    // refused.
    if (performance == nullptr || layer < 0 || layer >= performance->GetTracks().GetSignalCount())
        return;
    DynamicTrack* track = performance->GetTracks().GetTrack(layer);
    auto* instrument = track != nullptr ? dynamic_cast<InstrumentTrack*>(track->GetTrack()) : nullptr;
    if (instrument == nullptr)
        return;
    DynamicProgramPatch* slot = instrument->GetProgramContainer().GetProgram().GetPatches().GetSlot(0);
    // The status comes from the patch in slot 0; a different patch type gives null and ends the
    // read.
    auto* patch = slot != nullptr ? dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch()) : nullptr;
    if (patch == nullptr)
        return;
    // On the stack: this runs on the sub-rate pass. The records are
    // prepared as the status prepares its lanes.
    ProgramPatchTessal8::SequencerLaneStatus lanes[ProgramPatchTessal8::kWaveSequenceLaneCount];
    float complete = 0.0f;
    patch->GetSequencerStatus(findNewest, lanes, complete);
    // Lanes beyond the shorter of the two arrays stay as the caller prepared them.
    for (std::size_t i = 0; i < status.lanes.size() && i < std::size(lanes); ++i) {
        LaneStatus& lane = status.lanes[i];
        lane.numSteps = lanes[i].stepCount;
        lane.currentStep = lanes[i].currentStep;
        lane.startStep = lanes[i].startStep;
        lane.endStep = lanes[i].endStep;
        lane.loopStartStep = lanes[i].loopStart;
        lane.loopEndStep = lanes[i].loopEnd;
        lane.currentSeqControlStep = lanes[i].currentSeqControlStep;
    }
    status.masterDurationComplete = complete;
}

} // namespace Quorvane::Tessal8
