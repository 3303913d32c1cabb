/*
 * Supplies a sound library with nothing stored behind it, for tests that need a library object but
 * no data. The overrides return false or 0 at once, so what remains usable is what the base class
 * does by itself, above all calling its listeners. A test attaches an instance, fires events
 * through NotifyListeners and watches who receives them.
 */
#pragma once

#include "Database/SoundLibraryBase.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Quorvane {

// A library of the tests' own: every operation fails; the notification is
// open to the tests.
class FailingSoundLibrary : public SoundLibraryBase {
public:
    using SoundLibraryBase::NotifyListeners;
    using SoundLibraryBase::UpdateMetadata;

    // The parameters are unnamed here and in the overrides below, so results passed by reference
    // keep whatever the caller put in them; they are not cleared.
    bool ImportFolder(const std::string&, bool, bool, ImportResult&) override { return false; }
    bool ImportFile(const std::string&, bool, bool, ImportResult&) override { return false; }
    bool ImportFromBuffer(const std::string&, bool, bool, ImportResult&) override { return false; }
    // With no bool to return, 0 stands for the failure.
    long UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo&) override { return 0; }
    bool RebuildDatabase(ImportResult&) override { return false; }
    bool GetExampleRecord(const SparseSet<long>&, const ColumnSet&, ColumnSet&, Record&) override { return false; }
    // Declaring this override hides any other UpdateMetadata overloads of the base class. The
    // using declaration above keeps those callable, and this version replaces the one with the
    // same parameters.
    bool UpdateMetadata(const SparseSet<long>&, const ColumnSet&, const Record&) override { return false; }
    bool AddTag(const SparseSet<long>&, const std::vector<std::string>&) override { return false; }
    bool RemoveTag(const SparseSet<long>&, const std::vector<std::string>&) override { return false; }
    bool DeleteSound(const SparseSet<long>&) override { return false; }
    bool DeleteAllSoundsForType(const DataTypeList&) override { return false; }
    bool DuplicateSound(const std::vector<long>&, bool, bool, std::vector<long>&, std::vector<Uuid>&,
                        std::vector<long>&) override
    {
        return false;
    }
    bool GetIdsMatchingDataTypes(const DataTypeList&, SparseSet<long>&) override { return false; }
    bool GetCollectionMultiSampleList(const std::set<std::string>&, UuidNameList&) override { return false; }
    bool RemapMultiSampleReferences(const UuidNameList&, const std::set<std::string>&, std::string&, int&) override
    {
        return false;
    }
    bool GetMultiSampleRemapTable(const UuidNameList&, const std::set<std::string>&, std::string&,
                                  std::map<Uuid, Uuid>&) override
    {
        return false;
    }
    bool GetCollectionNames(const DataTypeList&, std::vector<std::string>&) override { return false; }
    bool GetUniqueStringValues(Column, std::set<std::string>&, DataType) override { return false; }
    bool GetRowIdsForUuids(const std::vector<Uuid>&, std::vector<long>&) override { return false; }
    bool SetCollectionPreload(const Uuid&, bool) override { return false; }
    // There is no separate sign of failure here: a caller sees the same 0 as for a library without
    // such data.
    std::uint64_t GetTotalWaveMotionDataSize() override { return 0; }
    bool ExportToBuffer(long, std::string&) override { return false; }
    bool GetStorageSize(const SparseSet<long>&, std::uint64_t&) override { return false; }
    bool UpdateProgramInPerformance(const SparseSet<long>&, bool, std::vector<ProgramUpdate>&) override
    {
        return false;
    }
    bool PerformSoundConversionTasks(SparseSet<long>&, bool) override { return false; }
    bool GenerateReport(std::string&, int) override { return false; }

};

} // namespace Quorvane
