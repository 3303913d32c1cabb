/*
 * Passes requests about pooled objects on to the pools held by the library's services: the total
 * size of wave-motion data, and the reload of one object by row id. A numeric type becomes the
 * name the pools take; the variant that takes a name maps it to the number first, so both share
 * one list of types.
 */
#include "Database/SoundLibrary.h"


namespace Quorvane {

namespace {

constexpr int kDataTypeProgram = 4;
constexpr int kDataTypePerformance = 5;
constexpr int kDataTypeWaveTable = 19;

} // namespace

std::uint64_t SoundLibrary::GetTotalWaveMotionDataSize()
{
    // The wave-motion data pool belongs to the engine's layers.
    SoundLibraryPools* pools = GetServices().pools;
    return pools != nullptr ? pools->GetTotalWaveMotionDataSize() : 0;
}

void SoundLibrary::ReloadPooledObject(int dataType, long rowId)
{
    const char* typeName = nullptr;
    switch (dataType) {
    case kDataTypeProgram:
        typeName = "Program";
        break;
    case kDataTypePerformance:
        typeName = "Performance";
        break;
    case kDataTypeWaveTable:
        typeName = "WaveTable";
        break;
    // UpdateMetadata calls this for each changed row whatever its type, so other types must pass
    // silently.
    default:
        return;
    }
    // The pools belong to the engine; without them nothing is loaded.
    if (SoundLibraryPools* pools = GetServices().pools)
        pools->ReloadPooledObject(rowId, typeName);
}

void SoundLibrary::ReloadPooledObjectByTypeName(const std::string& typeName, long rowId)
{
    if (typeName == "Program")
        ReloadPooledObject(kDataTypeProgram, rowId);
    else if (typeName == "Performance")
        ReloadPooledObject(kDataTypePerformance, rowId);
    else if (typeName == "WaveTable")
        ReloadPooledObject(kDataTypeWaveTable, rowId);
}

} // namespace Quorvane
