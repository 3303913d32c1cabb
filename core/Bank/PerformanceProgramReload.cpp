/*
 * Walks a performance's tracks once, in list order, and has the container of each instrument track
 * load its program again from a database row. The row id comes from the program itself, and the
 * context's program product, if present, is called before and after the change.
 */
#include <string>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

std::string SoundName(Program& program)
{
    const ParameterValue name = program.GetNameParameter().GetValue();
    return name.IsString() ? std::string(name.GetString()) : std::string();
}

} // namespace

// Either list may be null. Names are appended without clearing, one to each list per instrument
// track, so equal positions match when both lists start empty.
void Performance::ReloadProgramsFromDatabase(std::vector<std::string>* namesBefore,
                                             std::vector<std::string>* namesAfter)
{
    ProgramProduct* const product = ProgramProduct::Find(ServerObject::GetContext());
    PerformanceTrackList& tracks = GetTracks();
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* entry = tracks.GetTrack(i);
        // An empty entry or another kind of track gives null and adds no name, so a list position
        // is not a track index.
        auto* track = entry != nullptr ? dynamic_cast<InstrumentTrack*>(entry->GetTrack()) : nullptr;
        if (track == nullptr)
            continue;
        ProgramContainer& container = track->GetProgramContainer();
        Program& program = container.GetProgram();
        // The program's own row wins; with own row 0 and copied-from row 57, row 57 is loaded.
        std::int64_t rowId = program.GetDatabaseRowId();
        if (rowId <= 0)
            rowId = program.GetCopiedFromDatabaseRowId();
        if (namesBefore != nullptr)
            namesBefore->push_back(SoundName(program));
        if (rowId <= 0) {
            // The placeholder keeps both lists in step.
            if (namesAfter != nullptr)
                namesAfter->push_back("(!!! missing in database !!! UUID: " + program.GetSourceDatabaseUuid().ToString() +
                                      ")");
            continue;
        }
        if (product != nullptr)
            product->BeforeProgramReload(container.GetProgram());
        // The track's program change to its row (run on "Engine BG Task"):
        // the program that plays now rings out, the reloaded one takes the
        // next notes.
        container.CopyFromDatabase(rowId, DIRECT);
        if (product != nullptr)
            product->AfterProgramReload(container.GetProgram());
        if (namesAfter != nullptr)
            namesAfter->push_back(SoundName(container.GetProgram()));
    }
}

} // namespace Quorvane
