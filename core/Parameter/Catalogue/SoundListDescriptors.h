#pragma once

#include "Parameter/Descriptors/StringParameterDescriptor.h"

namespace Quorvane {

// The descriptors of the sound lists (set lists), in registry order. Their
// items' descriptor sits on the sound database and is built with the first
// item.
struct SoundListDescriptors {
    static constexpr int kNotesMaximumLength = 1024;

    // The "Notes" text of a sound list.
    StringParameterDescriptor notes{"Sound List Notes", kNotesMaximumLength};
};

const SoundListDescriptors& GetSoundListDescriptors();

} // namespace Quorvane
