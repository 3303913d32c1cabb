// Opens the sound library on a data root and runs one operation:
//
//     SoundLibraryDriver <data root> import-folder <folder> [--move] [--unique]
//     SoundLibraryDriver <data root> import-file <file>
//     SoundLibraryDriver <data root> rebuild
//     SoundLibraryDriver <data root> open
//
// Prints the result's counts on one line ("files N records N updated N
// infos N banks N skipped N") and exits 0 on success, 1 on failure, 2 on bad
// arguments. "open" only opens the library (which completes or removes what
// an interrupted import left staged).

#include <cstdio>
#include <cstring>
#include <string>

#include "Database/ImportOptions.h"
#include "Database/ImportResult.h"
#include "Database/SoundLibrary.h"
#include "System/FileSystem.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: SoundLibraryDriver <data root> import-folder <folder> [--move] [--unique]\n"
                         "       SoundLibraryDriver <data root> import-file <file>\n"
                         "       SoundLibraryDriver <data root> rebuild | open\n");
    return 2;
}

void PrintResult(const Quorvane::SoundLibraryBase::ImportResult& result)
{
    std::printf("files %d records %d updated %d infos %d banks %d skipped %zu\n", result.numFilesImported,
                result.numRecordsImported, result.numRecordsUpdated, result.numObjectInfosUpdated,
                result.numPcmBankFilesImported, result.skippedFiles.size());
    for (const std::string& skipped : result.skippedFiles)
        std::printf("skipped %s\n", skipped.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Quorvane;
    if (argc < 3)
        return Usage();
    FileSystem::GetInstance()->SetRootPath(argv[1]);
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library == nullptr || !library->OpenDatabase())
        return 1;
    const std::string operation = argv[2];
    SoundLibraryBase::ImportResult result;
    bool ok = false;
    if (operation == "open") {
        ok = true;
    } else if (operation == "rebuild") {
        ok = library->RebuildDatabase(result);
        PrintResult(result);
    } else if ((operation == "import-folder" || operation == "import-file") && argc >= 4) {
        ImportOptions options;
        options.path = argv[3];
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--move") == 0)
                options.moveFiles = true;
            else if (std::strcmp(argv[i], "--unique") == 0)
                options.makeUnique = true;
            else
                return Usage();
        }
        ok = operation == "import-folder" ? library->ImportFolder(options, result) : library->ImportFile(options, result);
        PrintResult(result);
    } else {
        return Usage();
    }
    std::fflush(stdout);
    SoundLibrary::DeleteInstance();
    return ok ? 0 : 1;
}
