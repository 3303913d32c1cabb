#pragma once

#include "Modules/Effects/BlackChorus/BlackChorusDescriptors.h"
#include "Modules/Effects/Chorus/ChorusDescriptors.h"
#include "Modules/Effects/Compressor/ModernCompressorDescriptors.h"
#include "Modules/Effects/Decimator/DecimatorDescriptors.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsDescriptors.h"
#include "Modules/Effects/GraphicEQ/GraphicEQDescriptors.h"
#include "Modules/Effects/GuitarAmp/GuitarAmpDescriptors.h"
#include "Modules/Effects/GuitarAmp/GuitarAmpModels.h"
#include "Modules/Effects/HarmonicChorus/HarmonicChorusDescriptors.h"
#include "Modules/Effects/LCRDelay/LCRDelayDescriptors.h"
#include "Modules/Effects/MasteringLimiter/MasteringLimiterDescriptors.h"
#include "Modules/Effects/MasteringLimiter/MasteringLimiterKernel.h"
#include "Modules/Effects/MultibandModDelay/MultibandModDelayDescriptors.h"
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseDescriptors.h"
#include "Modules/Effects/ParametricEQ/ParametricEQDescriptors.h"
#include "Modules/Effects/Phaser/PhaserDescriptors.h"
#include "Modules/Effects/QelWah/QelWahDescriptors.h"
#include "Modules/Effects/ReverseDelay/ReverseDelayDescriptors.h"
#include "Modules/Effects/RingModulator/RingModulatorDescriptors.h"
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayDescriptors.h"
#include "Modules/Effects/TalkingModulator/TalkingModulatorDescriptors.h"
#include "Modules/Effects/TapeEcho/TapeEchoDescriptors.h"
#include "Modules/Effects/Tremolo/TremoloDescriptors.h"
#include "Modules/Effects/Umbrel/UmbrelDescriptors.h"
#include "Modules/Effects/VintageCustomWah/VintageCustomWahDescriptors.h"
#include "Modules/Effects/VintageChorus/VintageChorusDescriptors.h"
#include "Modules/Effects/WaveShaper/WaveShaperDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/ProductStaticDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorusDescriptors.h"

namespace Quorvane {

// Every effect unit's descriptors and start-up tables, built together in
// one fixed order: members are constructed in declaration order, so the
// registry ids of the descriptors follow it whichever unit is asked for
// first. Each unit's getter (GetGuitarAmpDescriptors() and the like) hands
// out its member of this one instance.
//
// The order: the descriptor catalogue first, whose last group holds the
// effects' wet/dry, volume and peak-meter descriptors
// (VolumeMeterDescriptors); then the product layer's program-wide objects,
// whose initialisers run just before the effect units'; then the units of
// the modulation effects; then the units of the delay, reverb, dynamics and
// EQ effects, each unit's descriptors followed by its tables; then the
// parameter kinds the effects share. The silent block the units share is
// kSilentAudioBlock.
struct EffectDescriptors {
    EffectDescriptors();
    EffectDescriptors(const EffectDescriptors&) = delete;
    EffectDescriptors& operator=(const EffectDescriptors&) = delete;

    const VolumeMeterDescriptors& common;
    ProductStaticDescriptors product;
    // The modulation effects' units, in their algorithms' order (a unit
    // without descriptors of its own keeps no member).
    ChorusDescriptors chorus;
    BlackChorusDescriptors blackChorus;
    // unit: EPChorus
    VintageChorusDescriptors vintageChorus;
    TremoloDescriptors tremolo;
    RB7VibratoChorusDescriptors rb7VibratoChorus;
    HarmonicChorusDescriptors harmonicChorus;
    // unit: DravnikEnsemble
    // The Vintage Flanger has no descriptors of its own.
    OrangeBlackPhaseDescriptors orangeBlackPhase;
    PhaserDescriptors phaser;
    // unit: SmallPhase
    RingModulatorDescriptors ringModulator;
    VintageCustomWahDescriptors vintageCustomWah;
    QelWahDescriptors qelWah;
    TalkingModulatorDescriptors talkingModulator;
    ModernCompressorDescriptors modernCompressor;
    DecimatorDescriptors decimator;
    EarlyReflectionsDescriptors earlyReflections;
    GraphicEQDescriptors graphicEQ;
    GuitarAmpDescriptors guitarAmp;
    GuitarAmpModels guitarAmpModels;
    LCRDelayDescriptors lcrDelay;
    MasteringLimiterDescriptors masteringLimiter;
    MasteringLimiterKernel masteringLimiterKernel;
    MultibandModDelayDescriptors multibandModDelay;
    UmbrelDescriptors umbrel;
    ParametricEQDescriptors parametricEQ;
    // The Red Compressor has no descriptors of its own.
    ReverseDelayDescriptors reverseDelay;
    StereoCrossDelayDescriptors stereoCrossDelay;
    TapeEchoDescriptors tapeEcho;
    WaveShaperDescriptors waveShaper;
    EffectParameterDescriptors shared;
};

// The one instance, built on first use.
const EffectDescriptors& GetEffectDescriptors();

// Builds the effect descriptors before main (a static object in this
// library's source calls it; programs link the library whole). Calling it
// again does nothing.
class EffectDescriptorCatalogue {
public:
    static void Build();
};

} // namespace Quorvane
