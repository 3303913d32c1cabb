/*
 * Fills an effect registry with one instance of each algorithm type the instrument offers. A fixed
 * list of types drives it: for each type a small template builds the object, hands it to the
 * manager and turns the answer into 1 or 0. The sum goes back to the caller as the accepted count,
 * so a refused entry lowers the total but does not stop the entries after it. No state is kept
 * here; only the manager's registry changes, so the result of a call depends on what that registry
 * already holds.
 */
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"

#include <memory>

#include "Modules/Effects/BlackChorus/EffectAlgorithmBlackChorus.h"
#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/Compressor/EffectAlgorithmCompressor.h"
#include "Modules/Effects/Decimator/EffectAlgorithmDecimator.h"
#include "Modules/Effects/DravnikEnsemble/EffectAlgorithmDravnikEnsemble.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "Modules/Effects/EarlyReflections/EffectAlgorithmEarlyReflections.h"
#include "Modules/Effects/GraphicEQ/EffectAlgorithmGraphicEQ.h"
#include "Modules/Effects/GuitarAmp/EffectAlgorithmGuitarAmp.h"
#include "Modules/Effects/HarmonicChorus/EffectAlgorithmHarmonicChorus.h"
#include "Modules/Effects/LCRDelay/EffectAlgorithmLCRDelay.h"
#include "Modules/Effects/MasteringLimiter/EffectAlgorithmMasteringLimiter.h"
#include "Modules/Effects/MultibandModDelay/EffectAlgorithmMultibandModDelay.h"
#include "Modules/Effects/OrangeBlackPhase/EffectAlgorithmOrangeBlackPhase.h"
#include "Modules/Effects/ParametricEQ/EffectAlgorithmParametricEQ.h"
#include "Modules/Effects/Phaser/EffectAlgorithmPhaser.h"
#include "Modules/Effects/QelWah/EffectAlgorithmQelWah.h"
#include "Modules/Effects/RB7VibratoChorus/EffectAlgorithmRB7VibratoChorus.h"
#include "Modules/Effects/RedCompressor/EffectAlgorithmRedCompressor.h"
#include "Modules/Effects/ReverseDelay/EffectAlgorithmReverseDelay.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/SmallPhase/EffectAlgorithmSmallPhase.h"
#include "Modules/Effects/StereoCrossDelay/EffectAlgorithmStereoCrossDelay.h"
#include "Modules/Effects/TalkingModulator/EffectAlgorithmTalkingModulator.h"
#include "Modules/Effects/TapeEcho/EffectAlgorithmTapeEcho.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "Modules/Effects/Umbrel/EffectAlgorithmUmbrel.h"
#include "Modules/Effects/VintageChorus/EffectAlgorithmVintageChorus.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "Modules/Effects/VintageFlanger/EffectAlgorithmVintageFlanger.h"
#include "Modules/Effects/WaveShaper/EffectAlgorithmWaveShaper.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"

namespace Quorvane::Tessal8 {

namespace {

// Algorithm has to be default constructible, since make_unique is given no arguments. A further
// effect therefore needs only its header and one more entry in the list below.
template <class Algorithm>
int RegisterOne(EffectAlgorithmManager& manager)
{
    // No handle to the algorithm stays here: what Register does not keep is destroyed with the
    // temporary at the end of this statement. The same false goes with each type, so no entry is
    // registered differently from the others.
    return manager.Register(std::make_unique<Algorithm>(), false) ? 1 : 0;
}

} // namespace

// With only the bypass algorithm present, BlackChorus comes first and gets index 1, Chorus is
// eleventh and gets 11, and WaveShaper gets 32. Stored selections rely on this: an entry inserted
// before Chorus would move Chorus to 12, and a slot that stored 11 would then select another
// effect. New entries belong at the end, and kEffectAlgorithmCount has to be changed along with
// the list, because the array takes its length from the entries alone.
int RegisterEffectAlgorithms(EffectAlgorithmManager& manager)
{
    // The order fixes the registry indices 1 to 32, which effect slots store
    // as their selection and which lists show in this order. The elements of
    // a braced list are evaluated in their order.
    const int accepted[] = {RegisterOne<EffectAlgorithmBlackChorus>(manager),
                            RegisterOne<EffectAlgorithmBlackPhase>(manager),
                            RegisterOne<EffectAlgorithmRB7VibratoChorus>(manager),
                            RegisterOne<EffectAlgorithmDecimator>(manager),
                            RegisterOne<EffectAlgorithmEarlyReflections>(manager),
                            RegisterOne<EffectAlgorithmEPChorus>(manager),
                            RegisterOne<EffectAlgorithmGraphicEQ>(manager),
                            RegisterOne<EffectAlgorithmGuitarAmp>(manager),
                            RegisterOne<EffectAlgorithmHarmonicChorus>(manager),
                            RegisterOne<EffectAlgorithmLCRDelay>(manager),
                            RegisterOne<EffectAlgorithmChorus>(manager),
                            RegisterOne<EffectAlgorithmCompressor>(manager),
                            RegisterOne<EffectAlgorithmPhaser>(manager),
                            RegisterOne<EffectAlgorithmMasteringLimiter>(manager),
                            RegisterOne<EffectAlgorithmMultibandModDelay>(manager),
                            RegisterOne<EffectAlgorithmOrangePhase>(manager),
                            RegisterOne<EffectAlgorithmUmbrel>(manager),
                            RegisterOne<EffectAlgorithmParametricEQ>(manager),
                            RegisterOne<EffectAlgorithmDravnikEnsemble>(manager),
                            RegisterOne<EffectAlgorithmRedCompressor>(manager),
                            RegisterOne<EffectAlgorithmReverseDelay>(manager),
                            RegisterOne<EffectAlgorithmRingModulator>(manager),
                            RegisterOne<EffectAlgorithmSmallPhase>(manager),
                            RegisterOne<EffectAlgorithmStereoCrossDelay>(manager),
                            RegisterOne<EffectAlgorithmTalkingModulator>(manager),
                            RegisterOne<EffectAlgorithmTapeEcho>(manager),
                            RegisterOne<EffectAlgorithmTremolo>(manager),
                            RegisterOne<EffectAlgorithmVintageChorus>(manager),
                            RegisterOne<EffectAlgorithmVintageCustomWah>(manager),
                            RegisterOne<EffectAlgorithmVintageFlanger>(manager),
                            RegisterOne<EffectAlgorithmQelWah>(manager),
                            RegisterOne<EffectAlgorithmWaveShaper>(manager)};
    // All registrations are finished at this point, since the array is complete before the sum
    // begins.
    int count = 0;
    // Each element is 1 or 0, so the sum counts acceptances: one refusal among the 32 gives 31,
    // without telling which type was refused.
    for (const int one : accepted)
        count += one;
    return count;
}

} // namespace Quorvane::Tessal8
