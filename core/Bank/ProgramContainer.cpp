#include "Bank/ProgramContainer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/TrackList.h"

namespace Quorvane {

namespace {

// The track list that holds `track`, or null outside one.
TrackList* FindTrackList(InstrumentTrack& track)
{
    DynamicTrack* owner = track.GetOwner();
    return owner != nullptr ? dynamic_cast<TrackList*>(owner->GetParent()) : nullptr;
}

// The user's name of the track and its place in the tree, for messages.
std::string DescribeTrack(InstrumentTrack& track)
{
    DynamicTrack* owner = track.GetOwner();
    if (owner == nullptr)
        return track.GetFullPath();
    const ParameterValue name = owner->GetTrackNameParameter().GetValue();
    const std::string text = name.IsString() ? std::string(name.GetString()) : std::string();
    return "\"" + text + "\" (" + owner->GetFullPath() + ")";
}

std::string CountText(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Makes `track` the program's track where the program can change its track
// after construction; a program built without one then stays detached.
template <class P>
void SetProgramTrack(P& program, ProgramTrack* track)
{
    if constexpr (requires(P& p, ProgramTrack* t) { p.SetTrack(t); })
        program.SetTrack(track);
}

} // namespace

ProgramContainer::ProgramContainer(InstrumentTrack& track)
    : TypedStorableObjectBase("Program"),
      mTrack(track),
      mProgram(std::make_shared<Program>("Program", &track)),
      mProgramChanges(*this, track)
{
    Adopt(*mProgram);
}

ProgramContainer::~ProgramContainer()
{
    // The program leaves the tree before the reference goes, so that it can
    // outlive the container.
    if (mProgram && GetChildList() != nullptr && !GetChildList()->empty())
        RemoveChildObjects(0, 1, false);
    mProgram.reset();
}

void ProgramContainer::Adopt(Program& program)
{
    AddChildObject(&program);
}

Object* ProgramContainer::FindChildByName(const char* name)
{
    if (name == nullptr || !mProgram)
        return nullptr;
    if (Object* child = mProgram->FindChildByName(name))
        return child;
    return std::strcmp(name, mProgram->GetName()) == 0 ? mProgram.get() : nullptr;
}

int ProgramContainer::GetChildIndex(const Object* child)
{
    if (!mProgram)
        return -1;
    // The program is the one real child, at index 0.
    if (child == mProgram.get())
        return 0;
    return mProgram->GetChildIndex(child);
}

std::shared_ptr<Program> ProgramContainer::SwapProgram(std::shared_ptr<Program> program)
{
    if (!program || program == mProgram)
        return nullptr;
    // The program is the one real child; the child operations that look
    // children up by index would see the forwarded ones, so it leaves and
    // the new one enters by their own steps.
    std::shared_ptr<Program> old = mProgram;
    RemoveChildObjects(0, 1, false);
    SetProgramTrack(*old, nullptr);
    mProgram = program;
    SetProgramTrack(*mProgram, &mTrack);
    Adopt(*mProgram);
    return old;
}

std::shared_ptr<Program> ProgramContainer::InstallProgram(std::shared_ptr<Program> program)
{
    if (!program)
        return nullptr;
    AttachToTrack(*program);
    return SwapProgram(std::move(program));
}

bool ProgramContainer::ReadFromBuffer(const std::string& buffer)
{
    mProgramChanges.ChangeProgramFromBuffer(buffer);
    return true;
}

bool ProgramContainer::RecallDefaultSettings()
{
    mProgramChanges.ChangeProgramToDefault();
    return true;
}

bool ProgramContainer::CopyFromDatabase(std::int64_t rowId, ChangeType changeType)
{
    if (changeType == EDIT)
        return TypedStorableObjectBase::CopyFromDatabase(rowId, changeType);
    mProgramChanges.ChangeProgramFromDatabase(rowId);
    return true;
}

bool ProgramContainer::AttachToTrack(Program& program)
{
    // What the rest of the performance holds; the track's current program is
    // replaced, so it does not count. Insert effects count performance-wide
    // (the audio outputs' racks included) as the performance reports them;
    // without a performance, those of the track list.
    TrackList* list = FindTrackList(mTrack);
    MixerPerformance* performance = mTrack.GetTrackPerformance();
    int patches = mTrack.CountPerformancePatches();
    int effects = 0;
    if (performance != nullptr)
        effects = performance->GetInsertEffectCount();
    else if (list != nullptr && list->GetChildIndex(mTrack.GetOwner()) >= 0)
        effects = list->GetTotalInsertEffects();
    else
        effects = mTrack.GetNumInsertEffects();
    if (mProgram) {
        patches -= mProgram->GetPatches().GetNumChildren();
        effects -= mProgram->GetEffectRack().GetInsertEffects().GetNumChildren();
    }
    patches = std::max(patches, 0);
    effects = std::max(effects, 0);

    std::string leftOut;
    Program::PatchList& patchList = program.GetPatches();
    const int ownPatches = patchList.GetNumChildren();
    const int keptPatches = std::max(0, kMaxPerformancePatches - patches);
    if (ownPatches > keptPatches) {
        patchList.DeleteChildObject(keptPatches, ownPatches - keptPatches, DIRECT);
        leftOut = CountText(ownPatches - keptPatches, "patch", "patches");
    }
    InsertEffectGroup& insertEffects = program.GetEffectRack().GetInsertEffects();
    const int ownEffects = insertEffects.GetNumChildren();
    const int keptEffects = std::max(0, kMaxPerformanceInsertEffects - effects);
    if (ownEffects > keptEffects) {
        insertEffects.DeleteChildObject(keptEffects, ownEffects - keptEffects, DIRECT);
        if (!leftOut.empty())
            leftOut += " and ";
        leftOut += CountText(ownEffects - keptEffects, "insert effect", "insert effects");
    }
    if (leftOut.empty())
        return true;
    const ParameterValue programName = program.GetNameParameter().GetValue();
    const std::string programText = programName.IsString() ? std::string(programName.GetString()) : std::string();
    std::fprintf(stderr,
                 "WARNING: track %s: %s of program \"%s\" left out (a performance holds at most %d patches and %d "
                 "insert effects)\n",
                 DescribeTrack(mTrack).c_str(), leftOut.c_str(), programText.c_str(), kMaxPerformancePatches,
                 kMaxPerformanceInsertEffects);
    return false;
}

} // namespace Quorvane
