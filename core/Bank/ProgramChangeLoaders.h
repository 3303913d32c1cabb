#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Bank/ProgramChangeScheduler.h"

namespace Quorvane {

// The loaders of the three kinds of program change, run on "Engine BG
// Task". Each ends in ApplyLoadedProgram with the program's message, or in
// FinishProgramChange without a program when nothing could be loaded.
class ProgramChangeLoaders {
public:
    using ContextReference = ProgramChangeScheduler::ContextReference;

    // The record of `rowId`: a program record's stored program (named after
    // the record, its origin the record's UUID), or for a performance record
    // the program of the performance's first instrument track (named after
    // the record when it has no name). No record, another data type, no
    // stored file or a file that does not parse: no program.
    static void LoadProgramFromDatabase(const ContextReference& context, std::int64_t rowId);
    // A serialised `Program` message; no program when it does not parse.
    static void LoadProgramFromBuffer(const ContextReference& context, const std::shared_ptr<const std::string>& bytes);
    // A detached program with the program type's default settings; no
    // program when there are none or they do not load.
    static void LoadDefaultProgram(const ContextReference& context);
};

} // namespace Quorvane
