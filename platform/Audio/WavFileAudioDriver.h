#pragma once

#include "platform/Audio/NullAudioDriver.h"
#include "platform/Audio/WavFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Quorvane::TovikPi {

// Records what the instrument plays into a 48 kHz stereo WAV file, paced by
// the clock like the null sink (or unpaced).
//
// The audio thread only copies each block into a lock-free ring; a writer
// thread ("WAV Writer") appends the blocks to the file about every 10 ms and
// after every append rewrites the header, so the file on disk is a valid WAV
// file at all times: it holds a whole number of 64-frame periods and its
// header never claims more than has been written. Close writes the rest and
// the final header. When the audio thread outruns the disk by more than the
// ring (about 1.3 s of sound) it waits for room rather than drop a block.
// A write error (disk full) stops the recording with an "ERROR: " line; what
// was recorded until then stays valid.
class WavFileAudioDriver : public NullAudioDriver {
public:
    struct Options {
        std::string path;
        WavSampleFormat format = WavSampleFormat::kFloat32;
        NullAudioDriver::Options pacing;
    };

    explicit WavFileAudioDriver(Options options);
    ~WavFileAudioDriver() override;

    const char* GetName() const override { return "WAV file sink"; }
    const std::string& GetPath() const { return mOptions.path; }

    // Blocks written to the file so far (behind GetBlocksWritten while the
    // writer catches up).
    std::uint64_t GetBlocksInFile() const { return mBlocksInFile.load(std::memory_order_acquire); }

protected:
    bool OpenSink() override;
    void CloseSink() override;
    bool ConsumeBlock(const float* interleaved) override;

private:
    class Writer;
    using Block = std::array<float, AudioFormat::kSamplesPerPeriod>;

    // Writes what the ring holds and then the header; on the writer thread,
    // or on the closing thread once the writer has stopped.
    void Drain();
    bool WriteAll(const void* data, std::size_t size);
    bool WriteHeader();

    Options mOptions;
    int mFd = -1;
    std::uint64_t mDataBytes = 0;
    std::uint64_t mDataLimit = 0;
    std::atomic<bool> mFailed{false};
    std::atomic<std::uint64_t> mBlocksInFile{0};
    struct Ring;
    std::unique_ptr<Ring> mRing;
    std::unique_ptr<Writer> mWriter;
    std::unique_ptr<std::uint8_t[]> mScratch;  // converted samples of one drain
};

} // namespace Quorvane::TovikPi
