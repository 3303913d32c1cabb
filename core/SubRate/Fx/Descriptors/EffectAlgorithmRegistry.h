#pragma once

#include <string>

#include "Storage/Uuid.h"

namespace Quorvane {

// The insert-effect algorithms in type order, each with a display name, a
// UUID (for the bypass algorithm, the UUID it keeps) and whether it may be
// selected. The engine installs its registry once at start-up and keeps it
// for the life of the process.
class EffectAlgorithmRegistry {
public:
    virtual ~EffectAlgorithmRegistry() = default;

    virtual int GetAlgorithmCount() const = 0;
    // `type` from 0 to GetAlgorithmCount() − 1.
    virtual std::string GetAlgorithmDisplayName(int type) const = 0;
    virtual Uuid GetAlgorithmUuid(int type) const = 0;
    virtual bool IsAlgorithmSelectable(int type) const = 0;

    // Null until installed (and after SetInstance(nullptr)).
    static const EffectAlgorithmRegistry* GetInstance();
    static void SetInstance(const EffectAlgorithmRegistry* registry);
};

} // namespace Quorvane
