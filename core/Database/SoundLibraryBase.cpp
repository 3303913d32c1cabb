/*
 * Tells listeners when a library is destroyed, and turns single-record metadata edits into
 * one-element set edits.
 */
#include "Database/SoundLibraryBase.h"

#include <exception>
#include <iostream>

namespace Quorvane {

void SoundLibraryBase::Listener::DeliverSoundLibraryDeleted(SoundLibraryBase* library) noexcept
{
    try {
        SoundLibraryDeleted(library);
    } catch (const std::exception& e) {
        std::cerr << "ERROR: a sound library listener failed on the library's deletion: " << e.what() << std::endl;
    } catch (...) {
        // Anything thrown that is not a std::exception must also stop here, because leaving a
        // noexcept function terminates the program.
        std::cerr << "ERROR: a sound library listener failed on the library's deletion" << std::endl;
    }
}

SoundLibraryBase::~SoundLibraryBase()
{
    // The listener list is still alive, since members are destroyed after this body.
    mListeners.Call(&Listener::DeliverSoundLibraryDeleted, this);
}

bool SoundLibraryBase::UpdateMetadata(long rowId, const ColumnSet& columns, const Record& example)
{
    SparseSet<long> ids;
    ids.Add(rowId);
    // Dispatches virtually to the derived class's set overload.
    return UpdateMetadata(ids, columns, example);
}

} // namespace Quorvane
