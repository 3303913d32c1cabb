#pragma once

#include <cstdint>
#include <string>

#include "Database/SoundLibraryBase.h"
#include "Parameter/Descriptors/ServerParameterDescriptor.h"
#include "Storage/Uuid.h"

namespace Quorvane {

class SoundDatabase;

// A descriptor whose values choose one record of the sound database, of the
// data types it lists. It shows a record by the name the database holds for
// it and tells its own listeners ParameterDescriptorChanged whenever the
// sound library reports records added, removed or changed, so choice lists
// are fetched again.
//
// It reaches the library through SelectorSoundLibrary and never creates it:
// a selector built before the library exists (also one built during static
// initialisation) joins the library's listeners when the library attaches.
// Without an open database every lookup answers as for an empty table.
//
// Lookups run SQL on the calling thread's connection (any thread but the
// audio threads). A failing statement prints an "ERROR: " line and answers
// as if no row matched.
class DatabaseSelectorParameterDescriptorBase : public ServerParameterDescriptor,
                                                public SoundLibraryBase::Listener {
public:
    // `name` and `dataTypes` (a list ended by 0) are not copied: they must
    // outlive the descriptor.
    DatabaseSelectorParameterDescriptorBase(const char* name, const int* dataTypes, bool allowUndo);
    ~DatabaseSelectorParameterDescriptorBase() override;

    bool AllowUndo() const override { return mAllowUndo; }
    const int* GetAssociatedDatabaseTypes() const override { return mDataTypes; }
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return 0; }
    int GetMaxTextLength() const override { return 0; }
    std::string GetUnitText() const override { return std::string(); }

    // What the library's notifications become; each tells the descriptor's
    // listeners ParameterDescriptorChanged.
    virtual void RecordsAdded();
    virtual void RecordsDeleted();
    virtual void RecordsChanged();

    // The sound library's notifications.
    void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override;

protected:
    // The attached library's open database, or null.
    static SoundDatabase* GetDatabase();
    // The row's name; empty when there is no database or no such row.
    static std::string FindNameOfRowId(std::int64_t rowId);
    // The row's UUID; the null UUID when there is none or its text does not
    // read as one.
    static Uuid FindUuidOfRowId(std::int64_t rowId);
    // The row id of the first row holding the UUID; 0 for none.
    static std::int64_t FindRowIdOfUuid(const Uuid& uuid);
    // The name of the first row holding the UUID; false for none.
    static bool FindNameOfUuid(const Uuid& uuid, std::string& name);

private:
    const int* mDataTypes;
    bool mAllowUndo;
};

} // namespace Quorvane
