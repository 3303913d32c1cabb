#pragma once

#include <string>

#include "Parameter/Descriptors/IntParameterDescriptor.h"

namespace Quorvane {

class BasicParameterDescriptor;

// The descriptor of the intensity of a modulation routed to a target
// parameter, in the target's stored units. Its range spans the target's
// whole modulation range in both directions (a target of a to b gives
// a − b to b − a), and it keeps the reciprocal of the target's larger
// modulation bound, the scale that turns target values into the normalised
// units of modulation. It cannot itself be modulated.
//
// Its name is the target's name followed by " Modulation Intensity". The
// range follows the target only when UpdateRange is called.
class ModulationIntensityParameterDescriptor : public IntParameterDescriptor {
public:
    // Null converters take the target's (the target must be constructed far
    // enough to answer its range and converters). `kind` is only kept and
    // returned.
    ModulationIntensityParameterDescriptor(BasicParameterDescriptor* target, const ParameterTextConverter* text,
                                           const ParameterStorageConverter* storage, int kind);

    int GetMinimumInt() const override { return mMinimum; }
    int GetMaximumInt() const override { return mMaximum; }
    // The target's.
    int GetCoarseStepSize() const override;
    std::string GetUnitText() const override;
    ParameterType GetType() const override { return NUMERIC_INT; }
    bool CanModulate() const override { return false; }
    ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override { return nullptr; }

    virtual int GetIntensityKind() const { return mKind; }

    // Recomputes range, magnitude and normalised bounds from the target's
    // modulation range, then tells the listeners (and the publisher, when
    // published) ParameterDescriptorChanged.
    void UpdateRange();

    BasicParameterDescriptor* GetTarget() const { return mTarget; }
    // max(|target modulation minimum|, |target modulation maximum|).
    int GetMagnitude() const { return mMagnitude; }
    // 1 ÷ magnitude, 0 for magnitude 0: the intensity scale.
    double GetReciprocal() const { return mReciprocal; }
    float GetNormalisedMinimum() const { return mNormalisedMinimum; }
    float GetNormalisedMaximum() const { return mNormalisedMaximum; }

private:
    int mMinimum = 0;
    int mMaximum = 0;
    int mKind;
    BasicParameterDescriptor* mTarget;
    int mMagnitude = 0;
    double mReciprocal = 0.0;
    float mNormalisedMinimum = 0.0f;
    float mNormalisedMaximum = 0.0f;
    std::string mNameText;
};

} // namespace Quorvane
