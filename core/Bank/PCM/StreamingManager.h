#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Bank/PCM/StreamingBuffer.h"
#include "Engine/Context/SpscRing.h"
#include "Engine/Context/ThreadWithContext.h"

namespace Quorvane {

class SampleDataSourceBase;

// Feeds streamed samples from their PCM files into StreamingBuffer rings on
// the real-time thread "Streaming", and keeps the table of open PCM files
// that the sample banks share.
//
// Buffers cycle free -> in use (AcquireBuffer, audio side) -> serviced by
// the thread -> released (ReleaseBuffer, audio side) -> free (thread). The
// hand-over goes through three lock-free single-producer rings of buffer
// pointers; the audio side only sets an atomic wake flag, which the thread
// looks at every kWakePollMicroseconds at the latest (kIdleWakePollMicroseconds
// once idle for a while; sooner when a non-audio caller wakes it). The thread serves the least-filled buffer
// first, with reads of at most kMaxReadFrames frames (pread: descriptors are
// shared between buffers and with the loaders), and copies a loop that fits
// in the ring inside the ring instead of reading it again.
//
// The thread never uses the source pointer given at acquire: everything it
// needs is copied into the buffer then, so a source (and its bank) may be
// deleted once its lanes have released their buffers, even while the thread
// still reads one of them. A descriptor that a buffer still holds (in use,
// waiting to be serviced, being read or waiting to go back to the free ring)
// is not closed by CloseFile; its close is deferred to the moment the last
// such buffer is back in the free ring.
//
// Threads: AcquireBuffer and ReleaseBuffer belong to the sub-rate pass (one
// thread at a time). Consume belongs to the thread that renders the
// buffer's voice vector: the sub-rate pass, or in the product the synthesis
// thread of the vector's list, so up to three threads consume at once, each
// its own buffers; a buffer passes between the sub-rate pass and its
// synthesis thread only across the block's barriers. What Consume shares
// with the others (the wake flag, the buffer's fill count and held flag) is
// atomic. None of the three allocates, locks or makes a system call.
// Everything else is for the edit side.
class StreamingManager : public ThreadWithContext {
public:
    static constexpr int kBufferCount = 96;
    static constexpr int kStopTimeoutMs = 5000;
    static constexpr int kPriority = 7;
    static constexpr int kMaxReadFrames = 8192;
    // Longest the thread sleeps before it looks at the wake flag again:
    // kWakePollMicroseconds while buffers are active or were within the last
    // kIdleAfterMilliseconds, kIdleWakePollMicroseconds after that (an
    // acquire then waits up to that long for its first read, which the
    // sample start caches cover).
    static constexpr int kWakePollMicroseconds = 1000;
    static constexpr int kIdleWakePollMicroseconds = 8000;
    static constexpr int kIdleAfterMilliseconds = 1000;

    // Told on the "Streaming" thread, under the listener mutex: a listener
    // must not add or remove listeners from these calls.
    class Listener {
    public:
        virtual ~Listener() = default;
        // Bytes of one successful file read.
        virtual void StreamingBytesRead(std::size_t bytes) = 0;
        // The number of buffers the thread services changed.
        virtual void StreamingBufferCountChanged(int activeCount) {}
    };

    StreamingManager();
    // Stops the thread and closes every descriptor still open.
    ~StreamingManager() override;

    // Puts every buffer that is neither free nor in use into the free ring:
    // all of them at engine start. After Stop it also takes back the
    // buffers released meanwhile. With the thread running it asks the
    // thread to do this and returns at once. Not concurrently with Start or
    // Stop.
    void FillFreeRing();
    // Starts the thread, FIFO priority 7 on `cpu` (-1: any core); see
    // Thread::Start for the fallback when real-time scheduling is refused.
    bool Start(int cpu);
    // Sets the quit flag, wakes the thread and joins it (kStopTimeoutMs).
    // Buffers keep their state; a later Start goes on serving them.
    void Stop();

    // --- Audio side (the sub-rate pass). ---

    // A buffer streaming `source` from `firstFrame` (ring byte 0) to
    // `lastFrame`, then from `loopStart` to `lastFrame` again and again when
    // `loops` (absolute frames). Null when the source's file is not open
    // (GetOpenPcmFileHandle -1), no buffer is free, or the frames make no
    // stream (negative frames, a loop start outside first ... last of the
    // sample, a frame size that does not divide the ring). `reserved` is
    // not used.
    StreamingBuffer* AcquireBuffer(const SampleDataSourceBase* source, std::int64_t firstFrame,
                                   std::int64_t lastFrame, bool loops, std::int64_t loopStart, int reserved = 0);
    // Hands the buffer back; the caller must not read it afterwards. A
    // buffer that is not held (null, released already) is ignored.
    void ReleaseBuffer(StreamingBuffer* buffer);
    // Marks `bytes` from the read offset as read (at most the filled bytes).
    // `increment` is not used.
    void Consume(StreamingBuffer* buffer, std::size_t bytes, std::uint32_t increment = 0);

    // --- Edit side: the shared open-file table. ---

    // The descriptor of `path`, opened read-only on first use and shared
    // with a reference count; -1 (with an "ERROR: " line) when the file
    // cannot be opened.
    int OpenFile(const std::string& path);
    // Drops one reference; false when the descriptor is not in the table.
    // The last reference removes the entry (a later OpenFile opens the file
    // anew) and closes the descriptor, or defers that while buffers hold it.
    bool CloseFile(int fd);

    void AddListener(Listener* listener);
    // Once it returns, the listener is not called any more.
    void RemoveListener(Listener* listener);

    // Buffers the thread services (a snapshot from other threads).
    int GetActiveCount() const { return mActiveCount.load(std::memory_order_acquire); }
    // Passes of the thread that found every buffer it serves filled: a
    // driver running faster than real time (a test) waits for two more
    // before it goes on, so that the thread has kept up with what was
    // consumed until then.
    std::uint64_t GetCaughtUpPasses() const { return mCaughtUpPasses.load(std::memory_order_acquire); }

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    using PointerRing = SpscRing<StreamingBuffer*, kBufferCount + 1>;

    struct OpenFileEntry {
        int fd = -1;
        int references = 0;
    };

    void Wake();
    void WaitForWake(int microseconds);

    // Thread side (or any thread while the thread is not running).
    void DrainRings();
    void DrainNewRing();
    void ReturnToFree(StreamingBuffer* buffer);
    void PlaceUnplacedBuffers();
    bool ServiceBuffers();
    bool WantsFill(const StreamingBuffer& buffer, std::size_t filled) const;
    bool FillBuffer(StreamingBuffer& buffer);
    void ReadFromFile(StreamingBuffer& buffer, std::size_t frames);
    void EndStream(StreamingBuffer& buffer);
    void ReportActiveCount();
    void NotifyBytesRead(std::size_t bytes);

    // Whether a buffer holds `fd`.
    bool IsFileHeld(int fd) const;
    // Closes the deferred descriptors that no buffer holds any more.
    void CloseReleasedFiles();

    std::array<std::unique_ptr<StreamingBuffer>, kBufferCount> mBuffers;
    PointerRing mFreeRing;      // thread -> audio side
    PointerRing mNewRing;       // audio side -> thread
    PointerRing mReleasedRing;  // audio side -> thread

    // Thread side.
    std::array<StreamingBuffer*, kBufferCount> mActive{};
    std::array<std::pair<std::size_t, StreamingBuffer*>, kBufferCount> mCandidates{};
    int mActiveSize = 0;
    int mReportedActiveCount = 0;
    int mIdlePolls = 0;
    std::atomic<int> mActiveCount{0};
    std::atomic<std::uint64_t> mCaughtUpPasses{0};

    alignas(64) std::atomic<std::uint32_t> mWakeFlag{0};
    std::atomic<bool> mFillRequested{false};

    std::mutex mFileMutex;
    std::map<std::string, OpenFileEntry> mOpenFiles;
    std::vector<int> mDeferredCloses;
    std::atomic<int> mDeferredCloseCount{0};

    std::mutex mListenerMutex;
    std::vector<Listener*> mListeners;
};

} // namespace Quorvane
