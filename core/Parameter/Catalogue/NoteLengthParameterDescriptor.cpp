/*
 * Joins the note-length texts and one shared storage converter into a list descriptor.
 */
#include "Parameter/Catalogue/NoteLengthParameterDescriptor.h"

namespace Quorvane {

const NoteLengthParameterDescriptor::StorageConverter& NoteLengthParameterDescriptor::GetSharedStorageConverter()
{
    // Local to the function, so descriptors built during another file's static initialisation find
    // it constructed.
    static const StorageConverter converter;
    return converter;
}

NoteLengthParameterDescriptor::NoteLengthParameterDescriptor(const char* name, bool modulatable, int minimum)
    : FixedStringListParameterDescriptor(name, kNoteLengthTexts, kNoteLengthCount, &GetSharedStorageConverter(),
                                         modulatable, minimum)
{
}

} // namespace Quorvane
