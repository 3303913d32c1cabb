#pragma once

#include <memory>

#include "Parameter/Descriptors/IntParameterDescriptor.h"

namespace Quorvane {

// An integer descriptor with a stored range and type and, when its values
// can be modulated, an owned modulation intensity descriptor (which takes
// the descriptor id after this one's).
class BasicParameterDescriptor : public IntParameterDescriptor {
public:
    // With `withModulationIntensity` it creates its intensity descriptor from
    // itself with the same converters and kind 0.
    BasicParameterDescriptor(const char* name, int minimum, int maximum, const ParameterTextConverter* text,
                             ParameterType type, const ParameterStorageConverter* storage,
                             bool withModulationIntensity);
    // Range 0 to 0, type NUMERIC_INT, no intensity; for descriptors that set
    // these after construction.
    BasicParameterDescriptor(const char* name, const ParameterTextConverter* text,
                             const ParameterStorageConverter* storage);
    // Destroys the intensity descriptor first.
    ~BasicParameterDescriptor() override;

    int GetMinimumInt() const override;
    int GetMaximumInt() const override;
    ParameterType GetType() const override;
    // Whether an intensity descriptor is present.
    bool CanModulate() const override;
    ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override;

protected:
    // No notification is sent; callers that change a published range call
    // NotifyListeners themselves.
    void SetRange(int minimum, int maximum);
    void SetType(ParameterType type) { mType = type; }
    // Takes ownership; null removes the intensity descriptor.
    void SetModulationIntensityDescriptor(std::unique_ptr<ModulationIntensityParameterDescriptor> intensity);
    // Creates the intensity descriptor of kind 0 with this descriptor's
    // converters.
    void CreateModulationIntensityDescriptor();

private:
    int mMinimum;
    int mMaximum;
    std::unique_ptr<ModulationIntensityParameterDescriptor> mModulationIntensity;
    ParameterType mType;
};

} // namespace Quorvane
