/*
 * Streams PCM sample data from files into ring buffers on a real-time thread, so that the audio
 * side can play it without touching a file. AcquireBuffer pushes a buffer into the new ring, the
 * thread moves it to its active list and refills it, and ReleaseBuffer sends it back through the
 * released ring. Each pass of Run clears the wake flag, drains both rings and then reads for the
 * emptiest buffers; it sleeps on the flag only when there was nothing to do. The table of open
 * files is reference-counted under its own mutex, and a descriptor still named by a buffer stays
 * open until ReturnToFree lets go of it.
 */
#include "Bank/PCM/StreamingManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Bank/PCM/SampleDataSourceBase.h"
#include "System/FileOpen.h"

namespace Quorvane {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the wake flag doubles as a futex word");

constexpr std::size_t kRingSize = StreamingBuffer::kRingSize;

// The kernel sleeps on and compares the plain 32-bit word, so this cast depends on the size and
// lock-free conditions asserted above.
std::uint32_t* FutexWord(std::atomic<std::uint32_t>& flag)
{
    return reinterpret_cast<std::uint32_t*>(&flag);
}

} // namespace

StreamingManager::StreamingManager() : ThreadWithContext("Streaming")
{
    // Value-initialised, so every ring page is touched here and not on the
    // thread's first write.
    for (auto& buffer : mBuffers)
        buffer = std::make_unique<StreamingBuffer>();
    mListeners.reserve(4);
    mDeferredCloses.reserve(16);
}

StreamingManager::~StreamingManager()
{
    // Descriptors are closed below: the thread must be gone first.
    if (!Thread::Stop(kStopTimeoutMs))
        Thread::Stop(-1);
    std::lock_guard lock(mFileMutex);
    for (const auto& [path, entry] : mOpenFiles)
        ::close(entry.fd);
    // CloseFile erases an entry from the table before deferring its descriptor, so no entry here
    // repeats one closed in the loop above.
    for (const int fd : mDeferredCloses)
        ::close(fd);
    mOpenFiles.clear();
    mDeferredCloses.clear();
}

void StreamingManager::FillFreeRing()
{
    // The free ring has a single producer, which is the thread while it runs. The work is then
    // handed over as a request; only with the thread stopped may the caller push into the ring
    // itself.
    if (IsRunning()) {
        mFillRequested.store(true, std::memory_order_seq_cst);
        Wake();
        return;
    }
    DrainRings();
    PlaceUnplacedBuffers();
}

bool StreamingManager::Start(int cpu)
{
    return Thread::Start(kPriority, kPolicyFifo, cpu);
}

void StreamingManager::Stop()
{
    Thread::Stop(kStopTimeoutMs);
}

// --- Audio side. ---

StreamingBuffer* StreamingManager::AcquireBuffer(const SampleDataSourceBase* source, std::int64_t firstFrame,
                                                 std::int64_t lastFrame, bool loops, std::int64_t loopStart,
                                                 int reserved)
{
    if (source == nullptr)
        return nullptr;
    // The descriptor is fetched once and copied into the buffer, because the source may be gone by
    // the time the thread reads.
    const int fd = source->GetOpenPcmFileHandle();
    if (fd < 0)
        return nullptr;
    const int frameSize = source->GetFrameSize();
    const int headerSize = source->GetHeaderSize();
    // The ring must hold a whole number of frames. Otherwise a frame would straddle the ring's
    // end, and FillBuffer could not fill up to that end in whole frames.
    if (frameSize <= 0 || kRingSize % static_cast<std::size_t>(frameSize) != 0 || headerSize < 0)
        return nullptr;
    if (firstFrame < 0 || lastFrame < -1)
        return nullptr;
    // A loop start before firstFrame is accepted: first 500, loop start 100, last 999 plays 500 to
    // 999 and then 100 to 999. ReadFromFile treats that case separately before it copies the loop.
    if (loops && (firstFrame > lastFrame || loopStart < 0 || loopStart > lastFrame))
        return nullptr;
    // The thread cannot run out of room in the new ring (it has a slot for
    // every buffer); the check only keeps a popped buffer from being lost.
    if (mNewRing.IsFull())
        return nullptr;
    StreamingBuffer* buffer = nullptr;
    if (!mFreeRing.Pop(buffer))
        return nullptr;

    const bool encoded = source->IsEncoded();
    // Header size plus data offset is the file position of frame 0. With a sum of 44 and 4-byte
    // frames, frame 1000 is read at byte 44 + 4000 = 4044.
    buffer->Reset(source, fd, static_cast<std::int64_t>(headerSize) + source->GetDataOffset(), frameSize,
                  encoded ? 0 : source->GetSampleWordMask(), encoded, firstFrame, lastFrame, loops, loopStart);
    buffer->mHeld.store(true, std::memory_order_relaxed);
    buffer->mPlacement.store(StreamingBuffer::Placement::kInUse, std::memory_order_relaxed);
    StreamingBuffer* entry = buffer;
    // Everything in the buffer is set before this push, since the thread may start filling it as
    // soon as it is in the ring.
    mNewRing.Push(std::move(entry));
    // Only the flag is set, without a futex call, to keep system calls off the audio side. The
    // thread notices it when its current wait times out.
    mWakeFlag.store(1, std::memory_order_seq_cst);
    return buffer;
}

void StreamingManager::ReleaseBuffer(StreamingBuffer* buffer)
{
    if (buffer == nullptr || !buffer->mHeld.load(std::memory_order_relaxed))
        return;
    // Clearing the held flag makes a second release a no-op. A pointer pushed twice would reach
    // the free ring twice and could be given to two voices.
    buffer->mHeld.store(false, std::memory_order_relaxed);
    StreamingBuffer* entry = buffer;
    mReleasedRing.Push(std::move(entry));
    mWakeFlag.store(1, std::memory_order_seq_cst);
}

void StreamingManager::Consume(StreamingBuffer* buffer, std::size_t bytes, std::uint32_t increment)
{
    if (buffer == nullptr || !buffer->mHeld.load(std::memory_order_relaxed) || bytes == 0)
        return;
    // Clamped to what is filled, because the unsigned count would wrap round to a huge value if
    // more were subtracted.
    bytes = std::min(bytes, buffer->mFilled.load(std::memory_order_acquire));
    if (bytes == 0)
        return;
    buffer->mReadOffset = (buffer->mReadOffset + bytes) % kRingSize;
    // An atomic subtraction, not a load and a store: the thread adds newly read bytes to the same
    // count at the same time.
    buffer->mFilled.fetch_sub(bytes, std::memory_order_seq_cst);
    // Only written when clear, so that 64 lanes a block do not keep pulling
    // the flag's line away from the thread.
    if (mWakeFlag.load(std::memory_order_relaxed) == 0)
        mWakeFlag.store(1, std::memory_order_seq_cst);
}

// --- Open-file table. ---

int StreamingManager::OpenFile(const std::string& path)
{
    std::lock_guard lock(mFileMutex);
    const auto found = mOpenFiles.find(path);
    if (found != mOpenFiles.end()) {
        ++found->second.references;
        return found->second.fd;
    }
    const int fd = OpenFileForReading(path);
    if (fd < 0) {
        // Nothing is entered in the table on failure, so a later call with the same path tries to
        // open the file again.
        std::fprintf(stderr, "ERROR: cannot open PCM file \"%s\": %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    mOpenFiles.emplace(path, OpenFileEntry{fd, 1});
    return fd;
}

bool StreamingManager::CloseFile(int fd)
{
    if (fd < 0)
        return false;
    std::lock_guard lock(mFileMutex);
    const auto found = std::find_if(mOpenFiles.begin(), mOpenFiles.end(),
                                    [fd](const auto& item) { return item.second.fd == fd; });
    if (found == mOpenFiles.end())
        return false;
    if (--found->second.references > 0)
        return true;
    // The path goes first, so that a later OpenFile gets a descriptor of its own even while this
    // one waits to be closed.
    mOpenFiles.erase(found);
    // Announced before the buffers are looked at: a buffer the thread frees
    // meanwhile is either seen free here or sees the announcement there.
    mDeferredCloses.push_back(fd);
    mDeferredCloseCount.fetch_add(1, std::memory_order_seq_cst);
    // ReturnToFree does the mirror image: it clears its handle, then loads the count. With
    // sequentially consistent order on both sides at least one of them sees the other's write, so
    // the descriptor is not left open unnoticed.
    if (!IsFileHeld(fd)) {
        // The mutex has been held since the push, so the last element is still this descriptor.
        mDeferredCloses.pop_back();
        mDeferredCloseCount.fetch_sub(1, std::memory_order_seq_cst);
        ::close(fd);
    }
    return true;
}

bool StreamingManager::IsFileHeld(int fd) const
{
    // Buffers are checked whatever their placement; those returned to the free ring hold -1 and so
    // match no descriptor.
    for (const auto& buffer : mBuffers) {
        if (buffer->mFileHandle.load(std::memory_order_seq_cst) == fd)
            return true;
    }
    return false;
}

void StreamingManager::CloseReleasedFiles()
{
    std::lock_guard lock(mFileMutex);
    // The predicate closes descriptors as a side effect. That works because remove_if applies it
    // exactly once to each element.
    const auto kept = std::remove_if(mDeferredCloses.begin(), mDeferredCloses.end(), [this](int fd) {
        if (IsFileHeld(fd))
            return false;
        ::close(fd);
        return true;
    });
    mDeferredCloses.erase(kept, mDeferredCloses.end());
    mDeferredCloseCount.store(static_cast<int>(mDeferredCloses.size()), std::memory_order_seq_cst);
}

// --- Listeners. ---

void StreamingManager::AddListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard lock(mListenerMutex);
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}

void StreamingManager::RemoveListener(Listener* listener)
{
    std::lock_guard lock(mListenerMutex);
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void StreamingManager::NotifyBytesRead(std::size_t bytes)
{
    // Holding the mutex during the calls is what lets RemoveListener promise that no call follows
    // its return.
    std::lock_guard lock(mListenerMutex);
    for (Listener* listener : mListeners)
        listener->StreamingBytesRead(bytes);
}

void StreamingManager::ReportActiveCount()
{
    mActiveCount.store(mActiveSize, std::memory_order_release);
    // Listeners hear of net changes between two drains only: three buffers released and three
    // acquired in the same pass leave the count equal, and the mutex is not taken.
    if (mActiveSize == mReportedActiveCount)
        return;
    mReportedActiveCount = mActiveSize;
    std::lock_guard lock(mListenerMutex);
    for (Listener* listener : mListeners)
        listener->StreamingBufferCountChanged(mReportedActiveCount);
}

// --- The thread. ---

void StreamingManager::Wake()
{
    // The flag is set before the wake call. A thread just about to sleep then finds a non-zero
    // word and does not wait; in the other order the wake could slip by before the wait began.
    mWakeFlag.store(1, std::memory_order_seq_cst);
    syscall(SYS_futex, FutexWord(mWakeFlag), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void StreamingManager::OnStopRequested()
{
    Wake();
}

void StreamingManager::WaitForWake(int microseconds)
{
    // The audio side only sets the flag: the wait is bounded, and returns at
    // once when the flag was set since the thread last cleared it.
    timespec timeout{0, static_cast<long>(microseconds) * 1000};
    syscall(SYS_futex, FutexWord(mWakeFlag), FUTEX_WAIT_PRIVATE, 0u, &timeout, nullptr, 0);
}

void StreamingManager::Run()
{
    while (!ShouldStop()) {
        // Cleared before the rings are looked at. A push that comes later sets the flag again and
        // cuts the next wait short; clearing after the drain could wipe out the signal of a push
        // the drain had missed.
        mWakeFlag.store(0, std::memory_order_seq_cst);
        if (mFillRequested.exchange(false, std::memory_order_seq_cst))
            PlaceUnplacedBuffers();
        DrainRings();
        // After a pass that did work the loop starts again without sleeping, so new and released
        // buffers are picked up between rounds of reads.
        if (ServiceBuffers()) {
            mIdlePolls = 0;
            continue;
        }
        mCaughtUpPasses.fetch_add(1, std::memory_order_release);
        // 1000 ms * 1000 / 1000 us gives 1000 passes without an active buffer, about one second of
        // full-length waits, before the longer wait is used.
        constexpr int kIdlePolls = kIdleAfterMilliseconds * 1000 / kWakePollMicroseconds;
        if (mActiveSize > 0)
            mIdlePolls = 0;
        else if (mIdlePolls < kIdlePolls)
            ++mIdlePolls;
        WaitForWake(mIdlePolls >= kIdlePolls ? kIdleWakePollMicroseconds : kWakePollMicroseconds);
    }
}

void StreamingManager::DrainRings()
{
    StreamingBuffer* buffer = nullptr;
    while (mReleasedRing.Pop(buffer)) {
        // A buffer may be released before the thread has taken it from the
        // new ring; its entry there was pushed first, so it is visible now.
        DrainNewRing();
        // Removal moves the last entry into the gap. Releasing B from A, B, C, D gives A, D, C: D
        // takes index 1 and slot 3 is nulled. If the buffer is itself the last, it is written onto
        // its own slot, which is then nulled.
        if (buffer->mActiveIndex >= 0) {
            StreamingBuffer* last = mActive[--mActiveSize];
            mActive[buffer->mActiveIndex] = last;
            last->mActiveIndex = buffer->mActiveIndex;
            mActive[mActiveSize] = nullptr;
        }
        ReturnToFree(buffer);
    }
    // Needed as well as the drain in the loop, which does not run when nothing was released.
    DrainNewRing();
    ReportActiveCount();
}

void StreamingManager::DrainNewRing()
{
    StreamingBuffer* buffer = nullptr;
    while (mNewRing.Pop(buffer)) {
        buffer->mActiveIndex = mActiveSize;
        // Cannot overrun the array: a buffer has to be released, and so leave the list, before it
        // can be acquired again.
        mActive[mActiveSize++] = buffer;
    }
}

void StreamingManager::ReturnToFree(StreamingBuffer* buffer)
{
    buffer->Clear();
    // Cleared before the push: once in the free ring the buffer may be
    // acquired again with another descriptor.
    buffer->mFileHandle.store(-1, std::memory_order_seq_cst);
    // Also stored before the push, because a store made afterwards could overwrite the kInUse of a
    // new acquire.
    buffer->mPlacement.store(StreamingBuffer::Placement::kFree, std::memory_order_relaxed);
    StreamingBuffer* entry = buffer;
    // A buffer that finds no room is marked unplaced, so that PlaceUnplacedBuffers can try it
    // again later.
    if (!mFreeRing.Push(std::move(entry)))
        buffer->mPlacement.store(StreamingBuffer::Placement::kUnplaced, std::memory_order_relaxed);
    // The count is checked first so that an ordinary return takes no lock on the real-time thread.
    if (mDeferredCloseCount.load(std::memory_order_seq_cst) > 0)
        CloseReleasedFiles();
}

void StreamingManager::PlaceUnplacedBuffers()
{
    for (auto& buffer : mBuffers) {
        if (buffer->mPlacement.load(std::memory_order_relaxed) != StreamingBuffer::Placement::kUnplaced)
            continue;
        StreamingBuffer* entry = buffer.get();
        buffer->mPlacement.store(StreamingBuffer::Placement::kFree, std::memory_order_relaxed);
        if (!mFreeRing.Push(std::move(entry)))
            buffer->mPlacement.store(StreamingBuffer::Placement::kUnplaced, std::memory_order_relaxed);
    }
}

bool StreamingManager::ServiceBuffers()
{
    // One look at each buffer's filled count per pass: the counts live on
    // lines the audio side keeps writing.
    int count = 0;
    for (int i = 0; i < mActiveSize; ++i) {
        StreamingBuffer* buffer = mActive[i];
        if (buffer->mDone)
            continue;
        const std::size_t filled = buffer->mFilled.load(std::memory_order_acquire);
        if (WantsFill(*buffer, filled))
            mCandidates[count++] = {filled, buffer};
    }
    if (count == 0)
        return false;
    // Emptiest first, since that buffer is nearest to running dry: filled counts of 20000, 0 and
    // 4096 are served as 0, 4096, 20000.
    std::sort(mCandidates.begin(), mCandidates.begin() + count,
              [](const auto& a, const auto& b) { return a.first < b.first; });
    bool worked = false;
    for (int i = 0; i < count; ++i) {
        // A new buffer is empty and comes first.
        if (i > 0 && !mNewRing.IsEmpty())
            break;
        // FillBuffer stands to the left of the ||, so it is called even when an earlier buffer has
        // already done work.
        worked = FillBuffer(*mCandidates[i].second) || worked;
    }
    return worked;
}

bool StreamingManager::WantsFill(const StreamingBuffer& buffer, std::size_t filled) const
{
    // The caller passes in the filled count it loaded, so the test and the sort use the same
    // value.
    const std::size_t freeBytes = kRingSize - filled;
    if (buffer.mSilencePending)
        return freeBytes >= StreamingBuffer::kGuardBytes;
    const std::size_t freeFrames = freeBytes / static_cast<std::size_t>(buffer.mFrameSize);
    if (freeFrames == 0)
        return false;
    // Reads are batched: a buffer waits for room for a whole read unless
    // what is left of a one-shot stream fits.
    if (freeFrames >= static_cast<std::size_t>(kMaxReadFrames))
        return true;
    // With next frame 900 and last frame 999, 100 free frames are enough. A loop has no such end
    // and always waits for room for 8192 frames.
    return !buffer.mLoops && static_cast<std::int64_t>(freeFrames) >= buffer.mLastFrame - buffer.mNextFrame + 1;
}

bool StreamingManager::FillBuffer(StreamingBuffer& buffer)
{
    if (buffer.mSilencePending) {
        EndStream(buffer);
        // While the silence is still incomplete this reports no work, so the thread sleeps until
        // the reader makes room instead of spinning.
        return buffer.mDone;
    }
    // Free space only grows while the thread is not writing: the room
    // WantsFill saw is still there.
    const std::size_t freeBytes = buffer.GetFreeBytes();
    const std::size_t frameSize = static_cast<std::size_t>(buffer.mFrameSize);
    // One read may not run past the ring's end. With 100 bytes left before it and 4-byte frames,
    // 25 frames are read now and the rest follows from offset 0 in a later pass.
    const std::size_t contiguous = std::min(kRingSize - buffer.mWriteOffset, freeBytes);
    const std::size_t frames = std::min(contiguous / frameSize, static_cast<std::size_t>(kMaxReadFrames));
    if (frames == 0)
        return false;
    // Once mLoopCopy is set the refill comes from the ring itself: no file access, and no bytes
    // reported to the listeners.
    if (buffer.mLoopCopy)
        buffer.CopyLoopBytes(frames * frameSize);
    else
        ReadFromFile(buffer, frames);
    return true;
}

void StreamingManager::ReadFromFile(StreamingBuffer& buffer, std::size_t frames)
{
    const std::size_t frameSize = static_cast<std::size_t>(buffer.mFrameSize);
    // Stops at the last frame, so a loop's wrap falls between two reads and not inside one.
    frames = std::min(frames, static_cast<std::size_t>(buffer.mLastFrame - buffer.mNextFrame + 1));
    const std::size_t bytes = frames * frameSize;
    const off_t position = buffer.mFileBase + buffer.mNextFrame * buffer.mFrameSize;
    const int fd = buffer.mFileHandle.load(std::memory_order_relaxed);
    std::uint8_t* target = buffer.mRing + buffer.mWriteOffset;

    std::size_t done = 0;
    int error = 0;
    // pread may deliver less than asked for or be interrupted by a signal, so the loop goes on
    // from the bytes already there. A result of 0 means end of file and leaves error at 0.
    while (done < bytes) {
        const ssize_t count = ::pread(fd, target + done, bytes - done, position + static_cast<off_t>(done));
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            error = count < 0 ? errno : 0;
            break;
        }
    }
    if (done < bytes) {
        std::fprintf(stderr,
                     "ERROR: streaming read failed (descriptor %d, %zu bytes at byte %lld): %s; the voice plays "
                     "silence from here\n",
                     fd, bytes, static_cast<long long>(position), error != 0 ? std::strerror(error) : "end of file");
        buffer.mFailed.store(true, std::memory_order_release);
        // A partly read request is dropped whole: neither mNextFrame nor the filled count has
        // moved, so the silence follows the last complete read.
        EndStream(buffer);
        return;
    }

    buffer.mNextFrame += static_cast<std::int64_t>(frames);
    buffer.CommitWrite(bytes);
    NotifyBytesRead(bytes);
    if (buffer.mNextFrame > buffer.mLastFrame) {
        if (buffer.mLoops) {
            buffer.mNextFrame = buffer.mLoopStart;
            // The ring now ends with one whole pass of the loop when the
            // first pass covered it or a full pass has been read since.
            if (buffer.mLoopFits && (buffer.mLoopStart >= buffer.mFirstFrame || buffer.mWrappedOnce))
                buffer.mLoopCopy = true;
            buffer.mWrappedOnce = true;
        } else {
            EndStream(buffer);
        }
    }
}

void StreamingManager::EndStream(StreamingBuffer& buffer)
{
    // Set before the attempt: if the silence does not fit yet, the flag stays up and WantsFill
    // offers the buffer again once kGuardBytes are free.
    buffer.mSilencePending = true;
    if (!buffer.WriteSilence())
        return;
    buffer.mSilencePending = false;
    // ServiceBuffers skips the buffer from here on, but it stays in the active list until it is
    // released.
    buffer.mDone = true;
    buffer.mEnded.store(true, std::memory_order_release);
}

} // namespace Quorvane
