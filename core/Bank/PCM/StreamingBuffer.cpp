/*
 * Sets up the ring for one stream and puts bytes into it on the writing side. Reset runs before
 * the hand-over; afterwards CopyLoopBytes and WriteSilence place bytes at the write offset and
 * pass each piece to CommitWrite, which publishes it to the reader. Pieces are cut at the ring
 * end, because CommitWrite takes one unwrapped run.
 */
#include "Bank/PCM/StreamingBuffer.h"

#include <algorithm>
#include <cstring>

namespace Quorvane {

void StreamingBuffer::Reset(const SampleDataSourceBase* source, int fileHandle, std::int64_t fileBase, int frameSize,
                            std::uint16_t sampleWordMask, bool encoded, std::int64_t firstFrame,
                            std::int64_t lastFrame, bool loops, std::int64_t loopStart)
{
    mSource = source;
    mFileBase = fileBase;
    mFirstFrame = firstFrame;
    mLastFrame = lastFrame;
    mLoopStart = loops ? loopStart : 0;
    mFrameSize = frameSize;
    mSampleWordMask = sampleWordMask;
    mLoops = loops;
    mEncoded = encoded;
    // The last frame is inclusive: loop start 100, last frame 199 and 2-byte frames give 200
    // bytes.
    mLoopBytes = loops ? static_cast<std::size_t>(lastFrame - loopStart + 1) * static_cast<std::size_t>(frameSize) : 0;
    mLoopFits = loops && mLoopBytes <= kRingSize;

    mReadOffset = 0;
    mWriteOffset = 0;
    mNextFrame = firstFrame;
    mActiveIndex = -1;
    mWrappedOnce = false;
    mLoopCopy = false;
    // A one-shot range without frames has only its closing silence to write.
    mSilencePending = !loops && firstFrame > lastFrame;
    mDone = false;
    mEnded.store(false, std::memory_order_relaxed);
    mFailed.store(false, std::memory_order_relaxed);
    mFilled.store(0, std::memory_order_relaxed);
    mWritten.store(0, std::memory_order_relaxed);
    mFileHandle.store(fileHandle, std::memory_order_seq_cst);
}

void StreamingBuffer::Clear()
{
    mReadOffset = 0;
    mWriteOffset = 0;
    mActiveIndex = -1;
    mFilled.store(0, std::memory_order_relaxed);
    mWritten.store(0, std::memory_order_relaxed);
    mSource = nullptr;
}

void StreamingBuffer::CommitWrite(std::size_t bytes)
{
    // Only the bytes just written: the mirror's others may be being read.
    if (mWriteOffset < kGuardBytes)
        std::memcpy(mRing + kRingSize + mWriteOffset, mRing + mWriteOffset,
                    std::min(bytes, kGuardBytes - mWriteOffset));
    mWriteOffset = (mWriteOffset + bytes) % kRingSize;
    // One thread writes this count, so a load and a store are enough; the release makes the ring
    // and mirror bytes visible to a reader that acquires it. mFilled is shared by both sides and
    // needs an atomic add.
    mWritten.store(mWritten.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
    mFilled.fetch_add(bytes, std::memory_order_seq_cst);
}

void StreamingBuffer::CopyLoopBytes(std::size_t bytes)
{
    while (bytes > 0) {
        // Adding kRingSize keeps the unsigned subtraction from wrapping below zero: write offset
        // 100 and a 300-byte loop give source 130872, and the piece is at most the 200 bytes up to
        // the ring end.
        const std::size_t source = (mWriteOffset + kRingSize - mLoopBytes) % kRingSize;
        // A piece never longer than the loop, so that it reads only bytes
        // written before it (memmove covers the overlap of a loop as long as
        // the ring).
        const std::size_t piece =
            std::min({bytes, mLoopBytes, kRingSize - mWriteOffset, kRingSize - source});
        std::memmove(mRing + mWriteOffset, mRing + source, piece);
        CommitWrite(piece);
        bytes -= piece;
    }
}

bool StreamingBuffer::WriteSilence()
{
    if (GetFreeBytes() < kGuardBytes)
        return false;
    std::uint8_t silence[kGuardBytes];
    for (std::size_t i = 0; i < kGuardBytes; i += 2)
        std::memcpy(silence + i, &mSampleWordMask, 2);
    std::size_t written = 0;
    while (written < kGuardBytes) {
        // At write offset 131060 this takes 12 bytes, then 20 at offset 0.
        const std::size_t piece = std::min(kGuardBytes - written, kRingSize - mWriteOffset);
        std::memcpy(mRing + mWriteOffset, silence + written, piece);
        CommitWrite(piece);
        written += piece;
    }
    return true;
}

} // namespace Quorvane
