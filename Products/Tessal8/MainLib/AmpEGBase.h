#pragma once

#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/EGSubRateParams.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"

namespace Quorvane {

// The envelope model an amplitude envelope is built on: the ADSR.
using AdsrAmpEGBase = AdsrEG;

// An envelope model `Base` in its amplitude-envelope form, the envelope that
// shapes a voice's level in the product's program patch:
// - a lane in Release or Finished is not restarted by its trigger;
// - the Attack macro fades the attack time's modulation, and the program's
//   macro modifiers always apply;
// - at the end of Decay the lane ends (FinishLane) instead of sustaining
//   when the patch has an owner, the lane's Sustain level is 0, the
//   trigger's source is Off and the owner's mode value is not 1 (the mode
//   that keeps a silent sustain going); otherwise it sustains as `Base`
//   does.
//
// Threads: as `Base`; EnterSustain on the synthesis thread that runs the
// vector's sub-rate stage (it reads the owner's mode value there).
template <class Base>
class AmpEGBase : public Base {
public:
    // `owner` (may be null) is the patch's owner.
    AmpEGBase(const char* name, ModulationContext* context, ProgramPatchOwner* owner)
        : Base(name, context, 1, false, true), mOwner(owner)
    {
    }

    bool CanRetriggerInRelease() const override { return false; }
    bool FadesAttackModulation() const override { return true; }
    bool UsesMacroModifiers() const override { return true; }

    void EnterSustain(const ModulationSourceData& data, EGSubRateParams& params, int lane) override
    {
        if (mOwner != nullptr && this->GetStageLevel(EGBase::kSustain, data, lane) == 0.0f &&
            this->GetTrigger().GetSource().GetSourceId() == 0 && mOwner->GetModeValue() != 1) {
            this->FinishLane(data, params, lane);
            return;
        }
        Base::EnterSustain(data, params, lane);
    }

private:
    ProgramPatchOwner* const mOwner;
};

} // namespace Quorvane
