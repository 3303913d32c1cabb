#pragma once

#include <functional>

#include "Database/SoundLibraryBase.h"

namespace Quorvane {

class SoundDatabase;

// The sound library as the database selectors and sound lists reach it,
// without creating it: the library attaches itself once it is usable and
// detaches before it goes. Until then (and after) the selectors answer as
// for an empty database and no listener is registered anywhere.
//
// Listeners that join before the library is attached are added to its
// listener list when it attaches; those that join later are added at once.
// Every operation may be called from any thread but the audio threads, also
// during static initialisation and after main.
class SelectorSoundLibrary {
public:
    // Answers the library's open database, or null while none is open. It
    // is called with this registry's lock held: it must not call back here.
    using DatabaseGetter = std::function<SoundDatabase*()>;

    SelectorSoundLibrary() = delete;

    // Makes `library` the selectors' library (replacing one attached
    // before, whose listener registrations are withdrawn) and adds every
    // joined listener to it. The library's own lock must not be held.
    static void Attach(SoundLibraryBase* library, DatabaseGetter database);
    // Withdraws the joined listeners from `library` and forgets it; nothing
    // when another library (or none) is attached. The library calls it
    // first thing in its destructor.
    static void Detach(SoundLibraryBase* library);

    // The attached library, or null.
    static SoundLibraryBase* GetLibrary();
    // The attached library's open database, or null. The pointer stays
    // valid while the library keeps that database open.
    static SoundDatabase* GetDatabase();

    // Registers a listener for the library (once), now or when one attaches.
    static void Join(SoundLibraryBase::Listener* listener);
    // Removes it from the registry and from the attached library's list.
    static void Leave(SoundLibraryBase::Listener* listener);
};

} // namespace Quorvane
