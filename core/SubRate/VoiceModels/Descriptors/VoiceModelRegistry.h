#pragma once

#include <string>

#include "Storage/Uuid.h"

namespace Quorvane {

// The voice models the engine offers, in a fixed order, each with a name and
// a UUID. The engine installs its registry once at start-up, before any
// parameter converts a voice type, and keeps it for the life of the process.
class VoiceModelRegistry {
public:
    virtual ~VoiceModelRegistry() = default;

    virtual int GetVoiceModelCount() const = 0;
    // `index` from 0 to GetVoiceModelCount() − 1.
    virtual std::string GetVoiceModelName(int index) const = 0;
    virtual Uuid GetVoiceModelUuid(int index) const = 0;

    // Null until installed (and after SetInstance(nullptr)).
    static const VoiceModelRegistry* GetInstance();
    static void SetInstance(const VoiceModelRegistry* registry);
};

} // namespace Quorvane
