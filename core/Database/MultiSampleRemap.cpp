/*
 * Redirects the multisample references in stored sounds to multisamples of the same name in chosen
 * banks. SoundLibrary builds a table from old to new UUID, then RemapStoredFiles walks the stored
 * performances, programs, multisample sets and piano types, and the Remap overloads descend
 * through each message to RemapReference, which replaces the UUID. The number of changed
 * references travels back up the same way, and a file is rewritten only when its number is above
 * zero. Program patches go through a registered callback, guarded by a mutex.
 */
#include "Database/MultiSampleRemap.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "SubRate/Components/MrxPianoType/MrxPianoType.pb.h"

namespace Quorvane {

namespace {

namespace Msg = ZarnProtocolMessage;

// Held while a program's patches are remapped, so that an owner that clears
// its remapper never has it called afterwards.
std::mutex sRemapperMutex;
MultiSampleRemap::PatchRemapper sPatchRemapper;
const void* sPatchRemapperOwner = nullptr;

// Null when there is no Context, so the remap can also run without one; Advance accepts the null
// item.
std::unique_ptr<GlobalProgressItem> MakeProgressItem(const char* name, std::int64_t total)
{
    if (Context::sContext == nullptr)
        return nullptr;
    return std::make_unique<GlobalProgressItem>(name, total);
}

void Advance(const std::unique_ptr<GlobalProgressItem>& item)
{
    if (item)
        item->AddProgress(1);
}

int RemapPcmOsc(Msg::PcmOsc& osc, bool alternate, const MultiSampleRemap::Table& table, std::string& log)
{
    int count = MultiSampleRemap::Remap(*osc.mutable_multi_sample_set(), table, log);
    if (alternate)
        count += MultiSampleRemap::Remap(*osc.mutable_alternate_multi_sample_set(), table, log);
    return count;
}

// One kind of stored object the remap walks.
struct RemapKind {
    int dataType;
    const char* progressTitle;
    const char* typeName;
    int version;
};

// Returns the number of references changed on disk for one kind of object; M selects the Remap
// overload. A file that is missing, unreadable or cannot be rewritten is logged and the walk goes
// on. The database is used without a test here, so the caller must have made sure it is open.
template <class M>
int RemapStoredFiles(SoundLibrary& library, const RemapKind& kind, const MultiSampleRemap::Table& table,
                     std::string& log)
{
    SoundDatabase* database = library.GetDatabase();
    std::set<Uuid> uuids;
    database->GetUuidsOfDataType(kind.dataType, uuids);
    std::unique_ptr<GlobalProgressItem> progress = MakeProgressItem(kind.progressTitle, uuids.size());
    int total = 0;
    for (const Uuid& uuid : uuids) {
        const std::filesystem::path path = library.FindStoredObject(uuid);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            log += std::string("ERROR: Unable to find file for ") + kind.typeName + " at " + path.string() + "\n";
            // Each way through the loop body advances exactly once, so the progress ends at
            // uuids.size().
            Advance(progress);
            continue;
        }
        M message;
        Msg::ObjectInfo info;
        if (!ReadMessageFromFile(path, message, kind.typeName, kind.version, &info)) {
            log += std::string("ERROR: Unable to read file for ") + kind.typeName + " at " + path.string() + "\n";
            Advance(progress);
            continue;
        }
        const int changed = MultiSampleRemap::Remap(message, table, log);
        if (changed > 0) {
            // Only what reached the disk counts; a pooled copy of the object
            // is loaded again so that a later save keeps the new references.
            if (WriteMessageToFile(path, message, kind.typeName, kind.version, &info, false)) {
                log += std::string("Success: Rewrote ") + kind.typeName + " '" + info.name() + "' with " +
                       std::to_string(changed) + " remappings at " + path.string() + "\n";
                total += changed;
                std::vector<long> rowIds;
                if (library.GetRowIdsForUuids(std::vector<Uuid>{uuid}, rowIds) && !rowIds.empty() && rowIds[0] != 0)
                    library.ReloadPooledObject(kind.dataType, rowIds[0]);
            } else {
                log += std::string("ERROR: Error rewriting modified file for ") + kind.typeName + "'" + info.name() +
                       "' at " + path.string() + "\n";
            }
        }
        Advance(progress);
    }
    return total;
}

} // namespace

void MultiSampleRemap::SetPatchRemapper(PatchRemapper remapper, const void* owner)
{
    std::lock_guard lock(sRemapperMutex);
    sPatchRemapper = std::move(remapper);
    // The stored member is tested after the move, so installing an empty remapper also clears the
    // owner.
    sPatchRemapperOwner = sPatchRemapper ? owner : nullptr;
}

void MultiSampleRemap::ClearPatchRemapper(const void* owner)
{
    std::lock_guard lock(sRemapperMutex);
    // An owner whose remapper has since been replaced by another owner's must not remove the newer
    // one.
    if (!sPatchRemapper || sPatchRemapperOwner != owner)
        return;
    sPatchRemapper = nullptr;
    sPatchRemapperOwner = nullptr;
}

// Replaces one reference in place and returns 1, or leaves it and returns 0. The table is
// consulted once per reference: with A to B and B to C in it, a reference to A becomes B, and only
// a second run would make it C. A UUID the table lacks is logged and kept.
int MultiSampleRemap::RemapReference(std::string& uuidBytes, const Table& table, std::string& log)
{
    Uuid old;
    UuidFromBuffer(uuidBytes, old);
    const auto found = table.find(old);
    if (found == table.end()) {
        log += "ERROR: Unable to remap unknown sample reference '" + old.ToString() + "'\n";
        return 0;
    }
    // A multisample matched to itself is no change, so it does not cause a rewrite of the file.
    if (found->second == old)
        return 0;
    uuidBytes = found->second.ToBuffer();
    log += "Remapped '" + old.ToString() + "' to '" + found->second.ToString() + "'\n";
    return 1;
}

int MultiSampleRemap::Remap(Msg::MultiSampleSet& set, const Table& table, std::string& log)
{
    int count = 0;
    // The has_ test matters: the mutable_ accessor would create an empty reference in a zone that
    // has none.
    for (Msg::MultiSampleSet::VelocityZone& zone : *set.mutable_velocity_zone())
        if (zone.has_multisample_reference())
            count += RemapReference(*zone.mutable_multisample_reference()->mutable_uuid(), table, log);
    return count;
}

// Covers nine sets: main and alternate of three oscillators (3 x 2 = 6), the main set of the
// mechanical noise oscillator, and the damper noise's on and off sets. With one changed reference
// in each, the result is 9.
int MultiSampleRemap::Remap(Msg::MrxPianoType& piano, const Table& table, std::string& log)
{
    int count = RemapPcmOsc(*piano.mutable_osc(), true, table, log);
    count += RemapPcmOsc(*piano.mutable_resonance_osc(), true, table, log);
    count += RemapPcmOsc(*piano.mutable_note_release_osc(), true, table, log);
    count += RemapPcmOsc(*piano.mutable_mechanical_noise_osc(), false, table, log);
    count += Remap(*piano.mutable_damper_noise_osc()->mutable_multi_sample_set_on(), table, log);
    count += Remap(*piano.mutable_damper_noise_osc()->mutable_multi_sample_set_off(), table, log);
    return count;
}

int MultiSampleRemap::Remap(Msg::Program& program, const Table& table, std::string& log)
{
    // The lock stays held while the callback runs, and std::mutex is not recursive: a remapper may
    // call the MultiSampleSet overload, but must not set or clear the remapper or remap a Program.
    std::lock_guard lock(sRemapperMutex);
    // Without a remapper, programs and the programs inside performances count no changes, so their
    // files stay untouched.
    if (!sPatchRemapper)
        return 0;
    int count = 0;
    for (Msg::VoiceModelPatch& patch : *program.mutable_patch())
        count += sPatchRemapper(patch.type_uuid(), *patch.mutable_data(), table, log);
    return count;
}

int MultiSampleRemap::Remap(Msg::Performance& performance, const Table& table, std::string& log)
{
    int count = 0;
    // Tracks of other kinds are passed over, which also keeps mutable_instrument_track from
    // creating an instrument track in them.
    for (Msg::Track& track : *performance.mutable_track())
        if (track.has_instrument_track())
            count += Remap(*track.mutable_instrument_track()->mutable_program(), table, log);
    return count;
}

// ----- The library's operations. -----

bool SoundLibrary::GetMultiSampleRemapTable(const std::map<Uuid, std::string>& sources,
                                            const std::set<std::string>& targetBanks, std::map<Uuid, Uuid>& table,
                                            std::string& log)
{
    SoundDatabase* database = RequireDatabase("matching multisamples");
    if (database == nullptr)
        return true;
    std::unique_ptr<GlobalProgressItem> progress = MakeProgressItem("Getting multisample remap table", sources.size());
    for (const auto& [source, name] : sources) {
        Advance(progress);
        bool unique = false;
        const Uuid target = database->FindUuidByNameInCollections(name, targetBanks, unique);
        if (target.IsNull()) {
            log += "No match found for '" + name + "'\n";
            continue;
        }
        log += "Matched '" + source.ToString() + "' ('" + name + "') at " + target.ToString() +
               (unique ? " uniquely\n" : " WITH DUPLICATE\n");
        // A name found more than once is still used and only marked in the log. A source without a
        // match gets no entry, so RemapReference later reports references to it as unknown.
        table[source] = target;
    }
    return true;
}

int SoundLibrary::RemapMultiSampleReferences(const std::map<Uuid, std::string>& sources,
                                             const std::set<std::string>& targetBanks, std::string& log)
{
    if (RequireDatabase("remapping multisample references") == nullptr)
        return 0;
    // Five steps: building the table, then one for each of the four kinds of file.
    std::unique_ptr<GlobalProgressItem> progress = MakeProgressItem("Remapping multisample references", 5);
    std::map<Uuid, Uuid> table;
    GetMultiSampleRemapTable(sources, targetBanks, table, log);
    Advance(progress);
    int total = RemapStoredFiles<Msg::Performance>(*this, {5, "Remapping Performances", "Performance", 2}, table, log);
    Advance(progress);
    total += RemapStoredFiles<Msg::Program>(*this, {4, "Remapping Programs", "Program", 2}, table, log);
    Advance(progress);
    total += RemapStoredFiles<Msg::MultiSampleSet>(*this, {3, "Remapping Multisample Sets", "MultiSampleSet", 1},
                                                   table, log);
    Advance(progress);
    total += RemapStoredFiles<Msg::MrxPianoType>(*this, {7, "Remapping Piano Types", "MrxPianoType", 0}, table, log);
    Advance(progress);
    // Runs once, after all four walks have rewritten their files; it does not alter the returned
    // count.
    SynchronizeWithProgress();
    return total;
}

bool SoundLibrary::RemapMultiSampleReferences(const UuidNameList& sources, const std::set<std::string>& targetCollections,
                                              std::string& log, int& changedReferenceCount)
{
    // Going through a map means a UUID listed twice keeps its last name: {A, "x"} followed by {A,
    // "y"} is matched as "y".
    std::map<Uuid, std::string> ordered;
    for (const auto& [uuid, name] : sources)
        ordered[uuid] = name;
    changedReferenceCount = RemapMultiSampleReferences(ordered, targetCollections, log);
    return true;
}

bool SoundLibrary::GetMultiSampleRemapTable(const UuidNameList& sources, const std::set<std::string>& targetCollections,
                                            std::string& log, std::map<Uuid, Uuid>& remapTable)
{
    std::map<Uuid, std::string> ordered;
    for (const auto& [uuid, name] : sources)
        ordered[uuid] = name;
    // Matches are added to the caller's table, which is not emptied first; an existing entry for
    // the same source is overwritten.
    return GetMultiSampleRemapTable(ordered, targetCollections, remapTable, log);
}

} // namespace Quorvane
