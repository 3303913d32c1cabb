/*
 * Builds the sound list descriptors on first use and returns that one instance.
 */
#include "Parameter/Catalogue/SoundListDescriptors.h"

namespace Quorvane {

const SoundListDescriptors& GetSoundListDescriptors()
{
    static const SoundListDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
