#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Storage/DataStreamReadBase.h"

namespace Quorvane {

// A file opened for reading by path, read in exact counts. Sizes and
// offsets are 64-bit: files beyond 4 GiB are read in full.
//
// Not thread-safe: one thread uses a file at a time (as a rule the
// background loader's). Reads make system calls, so they never run on the
// audio threads.
class BinaryFileRead : public DataStreamReadBase {
public:
    // Asked when an open fails whether to try again.
    class ErrorHandler {
    public:
        virtual ~ErrorHandler() = default;
        // `error` is the errno of the failed open. True: try again.
        virtual bool ShouldRetryOpen(const std::string& path, int error) = 0;
    };

    // Never retries. The handler in force until another is installed.
    class DummyErrorHandler final : public ErrorHandler {
    public:
        bool ShouldRetryOpen(const std::string& path, int error) override { return false; }
        static DummyErrorHandler& GetInstance();
    };

    // Installs the handler every later Open asks (null: the dummy again).
    // The handler must outlive its use.
    static void SetErrorHandler(ErrorHandler* handler);
    static ErrorHandler& GetErrorHandler();

    // The bytes one step of ReadInChunks reads at most.
    static constexpr int kChunkSize = 8192;

    BinaryFileRead() = default;
    BinaryFileRead(const BinaryFileRead&) = delete;
    BinaryFileRead& operator=(const BinaryFileRead&) = delete;
    // Closes the file.
    ~BinaryFileRead() override;

    // Opens `path` (closing a file open before) and records its size. When
    // the open fails, the current error handler decides whether to try again;
    // false once it declines.
    bool Open(const std::string& path);
    void Close() override;
    bool IsOpen() const { return mDescriptor >= 0; }
    // Size in bytes at the time of Open; 0 when not open.
    std::int64_t GetSize() const override { return mSize; }

    // Moves the file position to `position` bytes from the start; false
    // when no file is open, the position is negative or the seek fails.
    bool Seek(std::int64_t position) { return Seek(position, kSeekFromStart); }
    // Mode 0 counts from the start, 1 from the current position, any other
    // from the end (the end as it is now, not the size recorded by Open).
    bool Seek(std::int64_t offset, int mode) override;
    std::int64_t Tell() override;

    // Reads exactly `count` bytes into `destination`, or fails (end of file,
    // an error, no file open). After a failure the file position is unknown.
    bool Read(void* destination, std::size_t count) override;

    // Reads `count` bytes in steps of at most kChunkSize into consecutive
    // parts of `destination`, calling `progress` (may be empty) with each
    // step's size after it has been read.
    //
    // With `abort` (may be null) the flag is tested before every step and
    // once after the last: when it is set, `progress` is called once more with
    // the number of bytes not read, so that a progress total completes, and
    // the result is false. A failed step makes the result false at once
    // (without that last progress call). A count of 0 or less reads nothing
    // and succeeds unless the flag is set.
    bool ReadInChunks(void* destination, int count, const std::function<void(int)>& progress,
                      std::atomic<bool>* abort);

private:
    int mDescriptor = -1;
    std::int64_t mSize = 0;
};

} // namespace Quorvane
