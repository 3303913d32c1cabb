#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Storage/DataStreamWriteBase.h"

namespace Quorvane {

// A file opened for writing by path, written in exact counts; 64-bit
// offsets. Writes in place: a reader may see a partly written file (use
// AtomicFileWriter or a staged file set where that matters).
//
// Not thread-safe: one thread uses a file at a time. Never on the audio
// threads.
class BinaryFileWrite : public DataStreamWriteBase {
public:
    BinaryFileWrite() = default;
    // Closes the file.
    ~BinaryFileWrite() override;

    // Closes a file open before, then opens `path` write-only, creating it
    // with permission bits 0666 less the process umask and truncating it
    // when `truncate` is set. No retry. False when the open fails.
    bool Open(const std::string& path, bool truncate);
    bool IsOpen() const { return mDescriptor >= 0; }

    // Closes the file when one is open. Errors the system reports only on
    // close are lost; call Flush first where they matter.
    void Close() override;
    bool Seek(std::int64_t offset, int mode) override;
    std::int64_t Tell() override;
    bool Write(const void* data, std::size_t length) override;
    // Forces the written bytes to the device; false when no file is open or
    // the device reports an error.
    bool Flush();

private:
    int mDescriptor = -1;
};

} // namespace Quorvane
