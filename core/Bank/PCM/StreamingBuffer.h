#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quorvane {

class SampleDataSourceBase;
class StreamingManager;
namespace Testing {
class StreamingBufferFill;
}

// One voice lane's window on a streamed sample: a 128 KiB ring that the
// "Streaming" thread fills from the sample's PCM file and the oscillator
// reads. Owned by the StreamingManager; a lane holds one between
// StreamingManager::AcquireBuffer and ReleaseBuffer.
//
// Ring byte 0 holds the first byte of the first streamed frame; from there
// the ring holds the frames in playing order, wrapping at kRingSize: a
// looping sample's frames after its last frame continue with the loop start
// (there is no jump in the stream), a one-shot sample's last frame is
// followed by kGuardBytes bytes of silence (the sample word mask repeated, so
// that the oscillator's XOR gives zero) and nothing more.
//
// The kGuardBytes bytes after the ring mirror its first kGuardBytes bytes
// whenever those are part of the filled data, so a reader may read up to
// kGuardBytes bytes past the ring end without wrapping.
//
// Reading (audio side, the thread of the buffer's voice vector): the stream
// bytes below GetWrittenBytes are published; its load makes them visible to
// the caller, and those not consumed yet (GetFilledBytes from GetReadOffset
// on, wrapping) stay in the ring. Bytes beyond it must not be read: the
// thread may be writing them. The read offset only moves through
// StreamingManager::Consume.
class StreamingBuffer {
public:
    static constexpr std::size_t kRingSize = 0x20000;
    static constexpr std::size_t kGuardBytes = 32;

    StreamingBuffer() = default;
    StreamingBuffer(const StreamingBuffer&) = delete;
    StreamingBuffer& operator=(const StreamingBuffer&) = delete;

    // kRingSize + kGuardBytes bytes.
    const std::uint8_t* GetRing() const { return mRing; }
    // Byte offset 0 ... kRingSize - 1 of the first unconsumed byte.
    std::size_t GetReadOffset() const { return mReadOffset; }
    // Bytes written and not consumed yet, from the read offset on.
    std::size_t GetFilledBytes() const { return mFilled.load(std::memory_order_acquire); }
    // Stream bytes published since acquire: stream byte n (ring byte
    // n % kRingSize) may be read once this is above n.
    std::uint64_t GetWrittenBytes() const { return mWritten.load(std::memory_order_acquire); }

    // The stream as it was set up at acquire. The source pointer identifies
    // the sample only: the buffer may outlive it (see StreamingManager).
    const SampleDataSourceBase* GetSource() const { return mSource; }
    int GetFrameSize() const { return mFrameSize; }
    // Absolute sample frames.
    std::int64_t GetFirstFrame() const { return mFirstFrame; }
    std::int64_t GetLastFrame() const { return mLastFrame; }
    std::int64_t GetLoopStart() const { return mLoopStart; }
    bool IsLooping() const { return mLoops; }
    bool IsEncoded() const { return mEncoded; }
    std::uint16_t GetSampleWordMask() const { return mSampleWordMask; }

    // True once nothing more will be written: a one-shot stream whose last
    // frame and closing silence are in the ring, or a stream whose file read
    // failed (it ends with the same silence).
    bool HasEnded() const { return mEnded.load(std::memory_order_acquire); }
    // True when a file read failed ("ERROR: " on stderr); the ring then
    // holds the frames read before the failure and the closing silence.
    bool HasFailed() const { return mFailed.load(std::memory_order_acquire); }

private:
    friend class StreamingManager;
    friend class Testing::StreamingBufferFill;

    // Where the manager keeps the buffer: written by whichever side moves
    // it, read by StreamingManager::FillFreeRing.
    enum class Placement : int { kUnplaced, kFree, kInUse };

    // Audio side, before hand-over: clears the offsets and the reading state
    // and takes the stream's settings (the caller has checked them).
    void Reset(const SampleDataSourceBase* source, int fileHandle, std::int64_t fileBase, int frameSize,
               std::uint16_t sampleWordMask, bool encoded, std::int64_t firstFrame, std::int64_t lastFrame,
               bool loops, std::int64_t loopStart);
    // Thread side, when the buffer goes back to the free ring.
    void Clear();

    // Thread side. Bytes that may be written from the write offset on
    // without reaching unconsumed data.
    std::size_t GetFreeBytes() const { return kRingSize - mFilled.load(std::memory_order_acquire); }
    // Publishes `bytes` just written at the write offset (which they must
    // not pass the ring end with): mirrors those of them that lie in the
    // ring's first kGuardBytes into the guard bytes, then advances the write
    // offset, the written count and the filled count.
    void CommitWrite(std::size_t bytes);
    // Writes `bytes` (at most the free bytes) by repeating the loop: each
    // byte is copied from one loop length behind it. The last loop length
    // of bytes written must be one whole pass of the loop.
    void CopyLoopBytes(std::size_t bytes);
    // Writes the closing silence when there is room for it; true when done.
    bool WriteSilence();

    // --- Set at acquire (audio side) before the buffer is handed over;
    // read-only afterwards. ---
    const SampleDataSourceBase* mSource = nullptr;
    std::int64_t mFileBase = 0;    // header size + data offset, bytes
    std::int64_t mFirstFrame = 0;
    std::int64_t mLastFrame = -1;
    std::int64_t mLoopStart = 0;
    std::size_t mLoopBytes = 0;    // frame size x loop length
    int mFrameSize = 0;
    std::uint16_t mSampleWordMask = 0;
    bool mLoops = false;
    bool mEncoded = false;
    bool mLoopFits = false;

    // The descriptor this buffer reads; -1 while the buffer is free. Set at
    // acquire, cleared by the thread once the buffer is back in the free
    // ring: StreamingManager::CloseFile keeps a descriptor open while any
    // buffer holds it.
    std::atomic<int> mFileHandle{-1};
    std::atomic<Placement> mPlacement{Placement::kUnplaced};

    // --- Audio side only: the read offset belongs to the one thread that
    // consumes the buffer (the thread of its voice vector); the held flag is
    // set and cleared on the sub-rate pass and read by that thread. ---
    std::size_t mReadOffset = 0;
    std::atomic<bool> mHeld{false};  // between acquire and release

    // --- "Streaming" thread only (reset at acquire, before hand-over). ---
    std::size_t mWriteOffset = 0;
    std::int64_t mNextFrame = 0;
    int mActiveIndex = -1;         // in the manager's active list
    bool mWrappedOnce = false;
    bool mLoopCopy = false;
    bool mSilencePending = false;  // the stream's data is written, its silence not yet
    bool mDone = false;            // nothing more to write

    // --- Both sides. ---
    std::atomic<bool> mEnded{false};
    std::atomic<bool> mFailed{false};
    alignas(64) std::atomic<std::size_t> mFilled{0};
    std::atomic<std::uint64_t> mWritten{0};  // written by the thread only

    alignas(64) std::uint8_t mRing[kRingSize + kGuardBytes]{};
};

} // namespace Quorvane
