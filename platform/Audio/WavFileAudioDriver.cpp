/*
 * Carries audio blocks from the thread that plays them to a writer thread that appends them to a
 * WAV file. ConsumeBlock pushes into the ring; Drain pops up to 64 blocks, converts them into the
 * scratch buffer, appends them and rewrites the header. mFailed links the two sides: Drain sets it
 * on a write error or when the file is full, and ConsumeBlock then refuses blocks. The descriptor,
 * ring and scratch buffer must exist before the writer starts and be released only after it is
 * stopped, because Drain uses them without a lock.
 */
#include "platform/Audio/WavFileAudioDriver.h"

#include "Engine/Context/SpscRing.h"
#include "System/FileOpen.h"
#include "System/Thread.h"
#include "platform/Audio/SampleFormatConversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace Quorvane::TovikPi {

namespace {

constexpr std::size_t kRingSlots = 1024;
// Blocks converted and written per write call.
constexpr std::size_t kBlocksPerWrite = 64;
constexpr int kWriterIntervalMs = 10;

} // namespace

struct WavFileAudioDriver::Ring {
    SpscRing<Block, kRingSlots> blocks;
};

class WavFileAudioDriver::Writer : public Thread {
public:
    explicit Writer(WavFileAudioDriver& owner)
        : Thread("WAV Writer")
        , mOwner(owner)
    {
    }
    // Stopping belongs in this destructor: once the base destructor runs, the Run override and
    // mOwner are already gone.
    ~Writer() override { Stop(kDefaultStopTimeoutMs); }

protected:
    void Run() override
    {
        // Blocks pushed after the last pass stay in the ring until CloseSink drains it.
        while (!ShouldStop()) {
            mOwner.Drain();
            WaitForStopRequest(kWriterIntervalMs);
        }
    }

private:
    WavFileAudioDriver& mOwner;
};

// The base is initialised before mOptions, so the pacing is read before `options` is moved from.
WavFileAudioDriver::WavFileAudioDriver(Options options)
    : NullAudioDriver(options.pacing)
    , mOptions(std::move(options))
{
}

WavFileAudioDriver::~WavFileAudioDriver()
{
    // Called here because a virtual call made from the base destructor would reach the empty
    // CloseSink of NullAudioDriver, not the one of this class.
    Close();
}

bool WavFileAudioDriver::OpenSink()
{
    if (mOptions.path.empty()) {
        std::fprintf(stderr, "ERROR: WAV file sink: no file name given\n");
        return false;
    }
    mFd = OpenFileForWriting(mOptions.path, true);
    if (mFd < 0) {
        std::fprintf(stderr, "ERROR: WAV file sink: cannot create \"%s\": %s\n", mOptions.path.c_str(), std::strerror(errno));
        return false;
    }
    mDataBytes = 0;
    mDataLimit = GetWavDataByteLimit(mOptions.format, AudioFormat::kChannels);
    mFailed.store(false);
    mBlocksInFile.store(0);
    // This first header describes zero sample bytes. Writing it also places the file position
    // behind it, where the first append has to go.
    if (!WriteHeader()) {
        std::fprintf(stderr, "ERROR: WAV file sink: cannot write \"%s\": %s\n", mOptions.path.c_str(), std::strerror(errno));
        ::close(mFd);
        mFd = -1;
        return false;
    }
    mRing = std::make_unique<Ring>();
    // Sized for float, the wider of the two formats, so a full batch fits in either.
    mScratch = std::make_unique<std::uint8_t[]>(kBlocksPerWrite * AudioFormat::kSamplesPerPeriod * sizeof(float));
    mWriter = std::make_unique<Writer>(*this);
    if (!mWriter->Start(5, Thread::kPolicyOther, -1)) {
        std::fprintf(stderr, "ERROR: WAV file sink: cannot start its writer thread\n");
        mWriter.reset();
        ::close(mFd);
        mFd = -1;
        return false;
    }
    std::printf("Recording audio into \"%s\" (%s, 48000 Hz, stereo)\n", mOptions.path.c_str(),
                mOptions.format == WavSampleFormat::kFloat32 ? "32-bit float" : "16-bit PCM");
    std::fflush(stdout);
    return true;
}

void WavFileAudioDriver::CloseSink()
{
    // The writer must have ended before Drain runs on this thread: the ring allows a single
    // consumer, and mDataBytes is not atomic.
    if (mWriter) {
        mWriter->Stop(Thread::kDefaultStopTimeoutMs);
        mWriter.reset();
    }
    if (mFd >= 0) {
        Drain();
        WriteHeader();
        ::fsync(mFd);
        ::close(mFd);
        mFd = -1;
    }
    mRing.reset();
    mScratch.reset();
}

bool WavFileAudioDriver::ConsumeBlock(const float* interleaved)
{
    if (mFailed.load(std::memory_order_relaxed))
        return false;
    Block block;
    std::memcpy(block.data(), interleaved, sizeof block);
    // Moving an array of floats copies it, so `block` still holds its samples when a full ring
    // makes the loop try again after 1 ms.
    while (!mRing->blocks.Push(std::move(block))) {
        // The writer is behind by the whole ring; wait for it rather than
        // lose a block of the recording.
        if (mFailed.load(std::memory_order_relaxed))
            return false;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

void WavFileAudioDriver::Drain()
{
    if (mFd < 0 || !mRing)
        return;
    const std::size_t sampleBytes = static_cast<std::size_t>(GetWavBytesPerSample(mOptions.format));
    const std::size_t blockBytes = AudioFormat::kSamplesPerPeriod * sampleBytes;
    Block block;
    for (;;) {
        std::size_t count = 0;
        while (count < kBlocksPerWrite && mRing->blocks.Pop(block)) {
            std::uint8_t* target = mScratch.get() + count * blockBytes;
            if (mOptions.format == WavSampleFormat::kFloat32)
                std::memcpy(target, block.data(), blockBytes);
            else
                ConvertFloatToS16(block.data(), reinterpret_cast<std::int16_t*>(target), block.size());
            ++count;
        }
        if (count == 0)
            break;
        if (mFailed.load(std::memory_order_relaxed))
            continue;  // recording has stopped; keep emptying the ring
        std::size_t bytes = count * blockBytes;
        // Only the whole blocks that still fit are written. A 16-bit block takes 64 * 4 = 256
        // bytes, so 728 bytes of room take two blocks, 512 bytes. The flag is set before that last
        // append, which still goes ahead if any block fits.
        if (mDataBytes + bytes > mDataLimit) {
            bytes = static_cast<std::size_t>((mDataLimit - mDataBytes) / blockBytes * blockBytes);
            std::fprintf(stderr, "ERROR: WAV file sink: \"%s\" has reached the largest size a WAV file can describe; recording stopped\n",
                         mOptions.path.c_str());
            mFailed.store(true);
        }
        if (bytes == 0)
            continue;
        if (!WriteAll(mScratch.get(), bytes)) {
            std::fprintf(stderr, "ERROR: WAV file sink: writing \"%s\" failed (%s); recording stopped, the file keeps what was written\n",
                         mOptions.path.c_str(), std::strerror(errno));
            // Drop a partly written block so the file stays whole periods.
            const off_t keep = static_cast<off_t>(GetWavHeaderSize(mOptions.format) + mDataBytes);
            // mDataBytes has not grown for the failed append, so the cut goes back to the end of
            // the last successful one. Complete blocks of this batch that did reach the file are
            // removed as well.
            if (::ftruncate(mFd, keep) != 0) {
                // The header still describes only complete periods.
            }
            ::lseek(mFd, keep, SEEK_SET);
            mFailed.store(true);
            WriteHeader();
            continue;
        }
        mDataBytes += bytes;
        // The header follows every append, so the file is valid even while
        // the ring never runs empty.
        WriteHeader();
        // Raised last, with a release that pairs with the acquire in GetBlocksInFile, so a count
        // seen by another thread covers blocks already appended.
        mBlocksInFile.fetch_add(bytes / blockBytes, std::memory_order_release);
    }
}

// Appends at the current file position and carries on after short writes and interrupted calls. On
// failure errno is left for the caller's message; a write that accepts nothing sets no error
// itself, so ENOSPC is stored for it.
bool WavFileAudioDriver::WriteAll(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(mFd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Rewrites the header from offset 0 with sizes taken from mDataBytes. pwrite does not move the
// file position, so the next append still lands at the end of the samples.
bool WavFileAudioDriver::WriteHeader()
{
    const std::vector<std::uint8_t> header =
        BuildWavHeader(mOptions.format, AudioFormat::kSampleRate, AudioFormat::kChannels, mDataBytes);
    std::size_t done = 0;
    while (done < header.size()) {
        const ssize_t written = ::pwrite(mFd, header.data() + done, header.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    // On a newly opened file the position is still 0, and without this move the first samples
    // would overwrite the header. After that the position is past the header and stays put.
    if (done > 0 && ::lseek(mFd, 0, SEEK_CUR) < static_cast<off_t>(header.size()))
        ::lseek(mFd, static_cast<off_t>(header.size()), SEEK_SET);
    return true;
}

} // namespace Quorvane::TovikPi
