#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Bank/Program.h"
#include "Bank/Program.pb.h"
#include "Bank/ProgramChangeScheduler.h"
#include "Database/DatabaseObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class InstrumentTrack;

// An instrument track's "Program": the node that stands for the track's
// current program in the tree. It owns the program through a shared
// reference (a pending program change or the pool may hold it too) and
// forwards the object interface to it: its children are the program's, and
// its storage, object info and record fields are the program's.
//
// The program itself is the container's one real child, named "Program"; the
// container finds it by that name too, so that the program's own full path
// (which runs through it) finds it again.
//
// Loads through the container are program changes of its track (scheduled,
// see ProgramChangeScheduler): reading a buffer, recalling the default
// settings and copying from the sound database with a mode other than EDIT.
// Reading a stream recalls the current program in place.
//
// Threads: control side, under the object-tree lock.
class ProgramContainer : public TypedStorableObjectBase<ZarnProtocolMessage::Program, DatabaseObject<ServerObject>> {
public:
    // A performance keeps at most this many patches and insert effects.
    static constexpr int kMaxPerformancePatches = 4;
    static constexpr int kMaxPerformanceInsertEffects = 14;

    // Built with its track; it makes the track's first program ("Program")
    // at once, in one allocation with its reference count.
    explicit ProgramContainer(InstrumentTrack& track);
    // The program leaves the tree and the reference goes; the program lives
    // on while another holder keeps it.
    ~ProgramContainer() override;

    // ----- Forwarded to the program -----
    const char* GetStorageTypeName() override { return mProgram->GetStorageTypeName(); }
    int GetStorageVersion() override { return mProgram->GetStorageVersion(); }
    void Store(Message& message) const override { mProgram->Store(message); }
    void Recall(const Message& message) override { mProgram->Recall(message); }
    // Reads into the current program in place (no program change).
    bool ReadFromStream(CodedStreamInput& stream) override { return mProgram->ReadFromStream(stream); }
    bool IsStorable() override { return true; }
    // Schedules a program change of the track from the bytes; true.
    bool ReadFromBuffer(const std::string& buffer) override;
    // Schedules a program change of the track to the default program; true.
    bool RecallDefaultSettings() override;
    // EDIT: the database object's copy (an undoable action, which copies with
    // another mode). Any other mode schedules a program change of the track
    // to the database program of `rowId`; true.
    bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) override;
    // Runs the task at once: the container's loads pause nothing.
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override { task(); }
    const int* GetDatabaseTypes() override { return mProgram->GetDatabaseTypes(); }
    void FillObjectInfo(ObjectInfo& info) override { mProgram->FillObjectInfo(info); }
    ObjectInfo* GetObjectInfo() override { return mProgram->GetObjectInfo(); }
    void SetObjectInfo(const ObjectInfo& info) override { mProgram->SetObjectInfo(info); }
    Uuid GetDatabaseUuid() override { return mProgram->GetDatabaseUuid(); }
    std::int64_t GetDatabaseRowId() override { return mProgram->GetDatabaseRowId(); }
    Uuid GetCopiedFromDatabaseUuid() override { return mProgram->GetCopiedFromDatabaseUuid(); }
    std::int64_t GetCopiedFromDatabaseRowId() override { return mProgram->GetCopiedFromDatabaseRowId(); }
    ModulationContext* GetModulationContext() override { return mProgram->GetModulationContext(); }

    int GetNumChildren() override { return mProgram->GetNumChildren(); }
    Object* GetChildObject(int index) override { return mProgram->GetChildObject(index); }
    // A child of the program by name, or the program by its own name.
    Object* FindChildByName(const char* name) override;
    int GetChildIndex(const Object* child) override;
    int GetChildIndexByName(const char* name) override { return mProgram->GetChildIndexByName(name); }

    // ----- The program -----
    Program& GetProgram() const { return *mProgram; }
    const std::shared_ptr<Program>& GetProgramReference() const { return mProgram; }

    // Puts `program` in place of the current one (which leaves the tree) and
    // hands the old one back. Not attached to the track: see InstallProgram.
    // A null program changes nothing and gives null back.
    std::shared_ptr<Program> SwapProgram(std::shared_ptr<Program> program);
    // Attaches `program` to the track, then makes it the current one; the
    // old one is handed back.
    std::shared_ptr<Program> InstallProgram(std::shared_ptr<Program> program);

    // Makes `program` fit the track's performance: the patches beyond the
    // performance's four and the insert effects beyond its fourteen (the
    // track's current program not counted) are deleted from the program
    // (not recorded), and one "WARNING: " line naming the track says what
    // was left out. The program must be the track's own copy; the record it
    // was loaded from is not touched. True when nothing was left out.
    bool AttachToTrack(Program& program);

    InstrumentTrack& GetTrack() const { return mTrack; }
    // The track's program changes.
    ProgramChangeScheduler& GetProgramChanges() { return mProgramChanges; }

private:
    void Adopt(Program& program);

    InstrumentTrack& mTrack;
    std::shared_ptr<Program> mProgram;
    // Last: detaches from a change in progress before the program goes.
    ProgramChangeScheduler mProgramChanges;
};

} // namespace Quorvane
