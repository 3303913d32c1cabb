/*
 * Pins down the order in which the effect descriptors are built, and that the getters share one
 * set of them. A helper lists pointers to the descriptors in their expected build order, and the
 * first test walks that list with a running id. The second test ties the start of the run to the
 * volume and meter descriptors, and the third compares the addresses returned by the unit getters
 * with members of the object from GetEffectDescriptors(). Since ids follow construction order,
 * moving a descriptor or building a second copy would shift the ids of those built later.
 */
#include "Modules/Effects/EffectDescriptorCatalogue.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"

namespace Quorvane {
namespace {

// Every descriptor of the builder, in the order they are specified to be
// built: the product layer's, the modulation effects' units in their
// algorithms' order, the other units', then the shared kinds.
std::vector<const ParameterDescriptor*> DescriptorsInBuildOrder()
{
    const EffectDescriptors& e = GetEffectDescriptors();
    const EffectParameterDescriptors& s = e.shared;
    // The sequence of these entries is itself the expectation: swapping two of them makes the
    // ascending check fail. Gaps between ids are accepted, so a descriptor left out of the list is
    // not reported. A new one has to be entered here, at its build position, to be covered.
    return {
        &e.product.panelKnobMode, &e.product.setListSlot, &e.product.midiCCAssign, &e.product.volume,
        &e.chorus.preDelayTime,
        &e.blackChorus.inputTrim, &e.blackChorus.effectMode, &e.blackChorus.outputMode,
        &e.vintageChorus.outputMode,
        &e.tremolo.envAmount, &e.tremolo.lfoWaveform,
        &e.rb7VibratoChorus.mode, &e.rb7VibratoChorus.preset, &e.rb7VibratoChorus.customMix,
        &e.harmonicChorus.preDelayTime, &e.harmonicChorus.splitFrequency,
        &e.orangeBlackPhase.resonancePolarity,
        &e.phaser.attack,
        &e.ringModulator.mode, &e.ringModulator.fixedFrequency, &e.ringModulator.noteOffset,
        &e.vintageCustomWah.mode, &e.vintageCustomWah.sweepMode,
        &e.qelWah.type, &e.qelWah.mode, &e.qelWah.autoPolarity,
        &e.talkingModulator.sweepMode, &e.talkingModulator.voice, &e.talkingModulator.manualVoiceControl,
        &e.modernCompressor.envelopeSelect, &e.modernCompressor.sideEqType,
        &e.modernCompressor.envelopeDetectionMode, &e.modernCompressor.threshold, &e.modernCompressor.softKnee,
        &e.modernCompressor.gainAdjust, &e.modernCompressor.frequency,
        &e.decimator.samplingFrequency, &e.decimator.bit,
        &e.earlyReflections.type, &e.earlyReflections.time, &e.earlyReflections.preDelayTime,
        &e.graphicEQ.type,
        &e.guitarAmp.eqBand1, &e.guitarAmp.eqBand2, &e.guitarAmp.eqBand3, &e.guitarAmp.eqBand4, &e.guitarAmp.type,
        &e.guitarAmp.cabinetType, &e.guitarAmp.toneMode, &e.guitarAmp.drive, &e.guitarAmp.volume,
        &e.lcrDelay.delayTime, &e.lcrDelay.delayLineUsageMeter,
        &e.masteringLimiter.threshold, &e.masteringLimiter.ceiling, &e.masteringLimiter.release,
        &e.multibandModDelay.inputSource, &e.multibandModDelay.feedbackSource, &e.multibandModDelay.delayTime,
        &e.multibandModDelay.delayLineUsageMeter, &e.multibandModDelay.frequency,
        &e.umbrel.predelay, &e.umbrel.size, &e.umbrel.bassCrossOver, &e.umbrel.bassGain, &e.umbrel.reverbTime,
        &e.parametricEQ.lowBandType, &e.parametricEQ.highBandType,
        &e.reverseDelay.feedbackMode, &e.reverseDelay.delayTime, &e.reverseDelay.delayLineUsageMeter,
        &e.stereoCrossDelay.mode, &e.stereoCrossDelay.delayTime, &e.stereoCrossDelay.bpmAdjust,
        &e.stereoCrossDelay.delayLineUsageMeter,
        &e.tapeEcho.frequency, &e.tapeEcho.delayTime, &e.tapeEcho.delayLineUsageMeter,
        &e.waveShaper.type, &e.waveShaper.scaleGain,
        &s.compressionRatio, &s.vq4UnsignedKnob, &s.vq4SignedKnob, &s.epEffectLfoFrequency, &s.epEffectKnob,
        &s.oscillatorMode, &s.ownLfo.frequency, &s.ownLfo.stepFrequency, &s.ownLfo.waveTriangleOrSine,
        &s.ownLfo.waveWithStepAndRandom, &s.ownLfo.sweepMode, &s.ownLfo.lfoType, &s.envelopeAttack,
        &s.envelopeRelease, &s.envelopeLargeRange, &s.expression, &s.expressionModulationMode,
        &s.twoAlgorithmEqGain, &s.twoAlgorithmLeqType, &s.twoAlgorithmHeqType, &s.lrBalance,
        &s.switchModulationMode,
    };
}

// Ids are handed out in construction order: each descriptor's id, and that
// of its modulation intensity right after it, is above every earlier one.
TEST(EffectDescriptorCatalogueTest, IdsAscendInBuildOrder)
{
    // The walk starts from the peak level meter's id rather than from zero, so the first entry of
    // the list must already lie above the common descriptors.
    std::uint64_t last = GetEffectDescriptors().common.peakLevelMeter.GetID();
    for (const ParameterDescriptor* d : DescriptorsInBuildOrder()) {
        // EXPECT_GT does not stop the test, and the running id is updated even after a failure.
        // One misplaced descriptor is therefore reported by name, and the rest of the list is
        // still checked.
        EXPECT_GT(d->GetID(), last) << d->GetName();
        last = d->GetID();
        // The pointer is null for a descriptor without a modulation intensity; such a descriptor
        // takes up a single id and the walk moves on.
        if (const ModulationIntensityParameterDescriptor* intensity = d->GetModulationIntensityDescriptor()) {
            // Here the id must be exactly the next one, not merely a higher one. If a descriptor
            // has id 41, its intensity must have 42, and the following entry of the list needs at
            // least 43.
            EXPECT_EQ(intensity->GetID(), last + 1) << d->GetName();
            // Moving the running id on to the intensity makes the next descriptor clear both ids.
            // Without this step, a descriptor sharing its predecessor's intensity id would pass.
            last = intensity->GetID();
        }
    }
}

// The effects' wet/dry, volume and meter descriptors are the catalogue's,
// built before everything here: the builder's first descriptor takes the id
// after the catalogue's last one. The shared kinds the effects reach are
// the builder's own.
TEST(EffectDescriptorCatalogueTest, FollowsTheCatalogueDirectly)
{
    const EffectDescriptors& e = GetEffectDescriptors();
    // Addresses are compared, not contents: a copy of the volume and meter descriptors with the
    // same ranges would still fail, as it would not be the same object.
    EXPECT_EQ(&e.common, &GetVolumeMeterDescriptors());
    // Stricter than the ascending check, which accepts gaps: nothing may be given an id between
    // the peak level meter and the panel knob mode.
    EXPECT_EQ(e.product.panelKnobMode.GetID(), e.common.peakLevelMeter.GetID() + 1);
    EXPECT_EQ(&GetEffectParameterDescriptors(), &e.shared);
}

// Each unit's getter hands out the builder's own member, never an instance
// of its own that would be built out of order.
TEST(EffectDescriptorCatalogueTest, UnitGettersHandOutTheBuildersMembers)
{
    const EffectDescriptors& e = GetEffectDescriptors();
    // The units' descriptor structs have unrelated types, so both addresses are held as untyped
    // pointers to fit in one table.
    struct GetterCase {
        const void* got;
        const void* member;
    };
    // The builder object has already been obtained above when the getters run, so a getter with an
    // instance of its own would show up as a different address. The guitar amp models and the
    // limiter kernel are covered here too, although they have no entry in the build order list.
    const GetterCase cases[] = {
        {&GetChorusDescriptors(), &e.chorus},
        {&GetBlackChorusDescriptors(), &e.blackChorus},
        {&GetVintageChorusDescriptors(), &e.vintageChorus},
        {&GetTremoloDescriptors(), &e.tremolo},
        {&GetRB7VibratoChorusDescriptors(), &e.rb7VibratoChorus},
        {&GetHarmonicChorusDescriptors(), &e.harmonicChorus},
        {&GetOrangeBlackPhaseDescriptors(), &e.orangeBlackPhase},
        {&GetPhaserDescriptors(), &e.phaser},
        {&GetRingModulatorDescriptors(), &e.ringModulator},
        {&GetVintageCustomWahDescriptors(), &e.vintageCustomWah},
        {&GetQelWahDescriptors(), &e.qelWah},
        {&GetTalkingModulatorDescriptors(), &e.talkingModulator},
        {&GetModernCompressorDescriptors(), &e.modernCompressor},
        {&GetDecimatorDescriptors(), &e.decimator},
        {&GetEarlyReflectionsDescriptors(), &e.earlyReflections},
        {&GetGraphicEQDescriptors(), &e.graphicEQ},
        {&GetGuitarAmpDescriptors(), &e.guitarAmp},
        {&GetGuitarAmpModels(), &e.guitarAmpModels},
        {&GetLCRDelayDescriptors(), &e.lcrDelay},
        {&GetMasteringLimiterDescriptors(), &e.masteringLimiter},
        {&GetMasteringLimiterKernel(), &e.masteringLimiterKernel},
        {&GetMultibandModDelayDescriptors(), &e.multibandModDelay},
        {&GetUmbrelDescriptors(), &e.umbrel},
        {&GetParametricEQDescriptors(), &e.parametricEQ},
        {&GetReverseDelayDescriptors(), &e.reverseDelay},
        {&GetStereoCrossDelayDescriptors(), &e.stereoCrossDelay},
        {&GetTapeEchoDescriptors(), &e.tapeEcho},
        {&GetWaveShaperDescriptors(), &e.waveShaper},
    };
    // A mismatch does not end the loop, so the remaining getters are compared as well.
    for (const GetterCase& c : cases)
        EXPECT_EQ(c.got, c.member);
}

} // namespace
} // namespace Quorvane
