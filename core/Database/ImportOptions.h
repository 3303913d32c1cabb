#pragma once

#include <filesystem>
#include <string>

namespace Quorvane {

// How an imported file reaches its stored place: it stays where it is (the
// rebuild imports files where they lie), it is copied, or it is moved (the
// source goes only once the import committed).
enum class TransferMode { None, Copy, Move };

// What one import call is asked to do.
struct ImportOptions {
    // The file or folder to import.
    std::filesystem::path path;
    // Taken over from the request; the import creates no sound list from it.
    std::string soundListNameToCreate;
    // Give imported objects new UUIDs (write-protected objects keep theirs).
    bool makeUnique = false;
    // Mark every imported maker sample bank for preloading.
    bool preloadSampleBanks = false;
    // Read and report everything, but write no record and transfer no file.
    bool dryRun = false;
    // ImportFolder accepts a folder inside the internal root.
    bool allowInternalFolder = false;
    // Move each file into the library instead of copying it.
    bool moveFiles = false;
};

} // namespace Quorvane
