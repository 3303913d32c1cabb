#pragma once

#include <cstdint>

namespace Quorvane {

class WaveTableObject;

// Where wave tables find their stored waves: the record of a sound-database
// row, read into the object (whose ReadFromStream gets the record's
// stream), and the record's pcm_memory_size. The sound library's database
// answers unless another source is installed (tests install their own).
//
// Threads: the source is asked on the loading thread (the background
// loader's, as a rule). Install is for start-up and tests, while nothing
// loads.
class WaveTableRecordSource {
public:
    virtual ~WaveTableRecordSource() = default;

    // Reads the stored record of `rowId` into `object`; false when the
    // record cannot be had or does not read.
    virtual bool LoadRecord(std::int64_t rowId, WaveTableObject& object) = 0;
    // The record's pcm_memory_size in bytes; -1 when the record cannot be
    // read.
    virtual std::int64_t GetPcmMemorySize(std::int64_t rowId) = 0;

    // The source in force; null restores the sound database. `source` must
    // outlive its use.
    static void Install(WaveTableRecordSource* source);
    static WaveTableRecordSource& Get();
};

} // namespace Quorvane
