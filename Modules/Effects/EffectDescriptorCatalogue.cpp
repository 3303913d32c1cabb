/*
 * Holds the single instance of all effect descriptors and tables, and hands out references to its
 * parts. Every getter goes through GetEffectDescriptors, so whichever is called first builds the
 * whole set, with the descriptor catalogue ahead of it. A static object at the end triggers the
 * same build during start-up. No member's constructor may call one of these getters, because
 * re-entering the initialisation of a function-local static is undefined.
 */
#include "Modules/Effects/EffectDescriptorCatalogue.h"

#include "Parameter/Catalogue/DescriptorCatalogue.h"

namespace Quorvane {

namespace {

// The catalogue comes first, whoever asks for an effect descriptor first.
const VolumeMeterDescriptors& BuildCatalogueFirst()
{
    DescriptorCatalogue::Build();
    return GetVolumeMeterDescriptors();
}

} // namespace

// The catalogue has to be built in the initialiser of common, the first declared member: by the
// time a constructor body runs, all the other members have already been constructed. Moving common
// further down the struct would break this order as well.
EffectDescriptors::EffectDescriptors() : common(BuildCatalogueFirst()) {}

const EffectDescriptors& GetEffectDescriptors()
{
    // The language guarantees a single construction even if several threads arrive here at once;
    // the others wait until it is finished.
    static const EffectDescriptors descriptors;
    return descriptors;
}

void EffectDescriptorCatalogue::Build()
{
    GetEffectDescriptors();
}

const RingModulatorDescriptors& GetRingModulatorDescriptors()
{
    return GetEffectDescriptors().ringModulator;
}

const OrangeBlackPhaseDescriptors& GetOrangeBlackPhaseDescriptors()
{
    return GetEffectDescriptors().orangeBlackPhase;
}

const BlackChorusDescriptors& GetBlackChorusDescriptors()
{
    return GetEffectDescriptors().blackChorus;
}

const ChorusDescriptors& GetChorusDescriptors()
{
    return GetEffectDescriptors().chorus;
}

const TremoloDescriptors& GetTremoloDescriptors()
{
    return GetEffectDescriptors().tremolo;
}

const PhaserDescriptors& GetPhaserDescriptors()
{
    return GetEffectDescriptors().phaser;
}

const VintageCustomWahDescriptors& GetVintageCustomWahDescriptors()
{
    return GetEffectDescriptors().vintageCustomWah;
}

const QelWahDescriptors& GetQelWahDescriptors()
{
    return GetEffectDescriptors().qelWah;
}

const TalkingModulatorDescriptors& GetTalkingModulatorDescriptors()
{
    return GetEffectDescriptors().talkingModulator;
}

const ModernCompressorDescriptors& GetModernCompressorDescriptors()
{
    return GetEffectDescriptors().modernCompressor;
}

const DecimatorDescriptors& GetDecimatorDescriptors()
{
    return GetEffectDescriptors().decimator;
}

// EffectEarlyReflections takes pointers into this struct when it registers its parameters. They
// stay valid because the one instance is never moved and lives until static destruction.
const EarlyReflectionsDescriptors& GetEarlyReflectionsDescriptors()
{
    return GetEffectDescriptors().earlyReflections;
}

const GraphicEQDescriptors& GetGraphicEQDescriptors()
{
    return GetEffectDescriptors().graphicEQ;
}

const GuitarAmpDescriptors& GetGuitarAmpDescriptors()
{
    return GetEffectDescriptors().guitarAmp;
}

// Declared right after guitarAmp in the struct, so the amp's descriptors already exist when this
// member is constructed.
const GuitarAmpModels& GetGuitarAmpModels()
{
    return GetEffectDescriptors().guitarAmpModels;
}

const HarmonicChorusDescriptors& GetHarmonicChorusDescriptors()
{
    return GetEffectDescriptors().harmonicChorus;
}

const LCRDelayDescriptors& GetLCRDelayDescriptors()
{
    return GetEffectDescriptors().lcrDelay;
}

const MasteringLimiterDescriptors& GetMasteringLimiterDescriptors()
{
    return GetEffectDescriptors().masteringLimiter;
}

const MasteringLimiterKernel& GetMasteringLimiterKernel()
{
    return GetEffectDescriptors().masteringLimiterKernel;
}

const MultibandModDelayDescriptors& GetMultibandModDelayDescriptors()
{
    return GetEffectDescriptors().multibandModDelay;
}

const UmbrelDescriptors& GetUmbrelDescriptors()
{
    return GetEffectDescriptors().umbrel;
}

const ParametricEQDescriptors& GetParametricEQDescriptors()
{
    return GetEffectDescriptors().parametricEQ;
}

const RB7VibratoChorusDescriptors& GetRB7VibratoChorusDescriptors()
{
    return GetEffectDescriptors().rb7VibratoChorus;
}

const ReverseDelayDescriptors& GetReverseDelayDescriptors()
{
    return GetEffectDescriptors().reverseDelay;
}

const StereoCrossDelayDescriptors& GetStereoCrossDelayDescriptors()
{
    return GetEffectDescriptors().stereoCrossDelay;
}

const TapeEchoDescriptors& GetTapeEchoDescriptors()
{
    return GetEffectDescriptors().tapeEcho;
}

const VintageChorusDescriptors& GetVintageChorusDescriptors()
{
    return GetEffectDescriptors().vintageChorus;
}

const WaveShaperDescriptors& GetWaveShaperDescriptors()
{
    return GetEffectDescriptors().waveShaper;
}

namespace {

struct BuildBeforeMain {
    BuildBeforeMain() { EffectDescriptorCatalogue::Build(); }
};

// Initialisers in other source files may run before this one, as their order is unspecified; a
// getter called from there simply builds the set earlier, and this object then finds it done.
const BuildBeforeMain sBuildBeforeMain;

} // namespace

} // namespace Quorvane
