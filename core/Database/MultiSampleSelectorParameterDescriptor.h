#pragma once

#include "Database/DatabaseUuidSelectorParameterDescriptor.h"

namespace Quorvane {

// The selector of a multisample by UUID: "MultiSample" of a velocity zone's
// sample reference and of a wave-sequence step. The maker's own
// multisamples live in the sample banks, not in the database, and are named
// from there.
class MultiSampleSelectorParameterDescriptor : public DatabaseUuidSelectorParameterDescriptor {
public:
    // The shared instance, built on first use (never before main by itself:
    // it does not create the sound library either) and kept until the
    // process ends.
    static MultiSampleSelectorParameterDescriptor& GetInstance();

    MultiSampleSelectorParameterDescriptor();

    // Maker content (IsMakerUuid): the name of the multisample at the
    // position its UUID names in the bank it names, "None" when that bank is
    // not loaded or has no multisample there; no database query is made.
    // Any other UUID is named from the database as by the UUID selector.
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

} // namespace Quorvane
