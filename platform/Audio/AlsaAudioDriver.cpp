/*
 * Plays fixed blocks of 64 stereo float frames through an ALSA PCM opened in non-blocking mode.
 * Open gets the handle and lets Configure negotiate format, period and buffer; the format chosen
 * there decides how WriteBlock converts each block. The audio thread alternates WaitForPeriod and
 * WriteBlock, and both pass negative ALSA results to Recover, which either makes the stream usable
 * again or reports that it has ended. A null mPcm means closed.
 */
#include "platform/Audio/AlsaAudioDriver.h"

#include "platform/Audio/SampleFormatConversion.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace Quorvane::TovikPi {

namespace {

// One wait on the device lasts at most a slice, so the stall limit is checked about every 100 ms
// rather than after one long sleep.
constexpr int kWaitSliceMs = 100;
constexpr int kStallLimitMs = 1000;

// alsa-lib prints its own diagnostics to stderr; while a device is being
// probed they are noise next to our one "ERROR: " line.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The alsa-lib error handler is shared by the whole process, so drivers opening on different
// threads must take turns swapping it.
std::mutex& ErrorHandlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Monotonic time, so that setting the system clock can neither fake a stall nor hide one.
std::int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

AlsaAudioDriver::AlsaAudioDriver()
    : AlsaAudioDriver(Options{})
{
}

AlsaAudioDriver::AlsaAudioDriver(Options options)
    : mOptions(std::move(options))
{
    // With a single period per buffer nothing would be queued to play while the next block is
    // rendered.
    if (mOptions.periodsPerBuffer < 2)
        mOptions.periodsPerBuffer = 2;
}

AlsaAudioDriver::~AlsaAudioDriver()
{
    Close();
}

bool AlsaAudioDriver::Open()
{
    if (mPcm != nullptr)
        return true;
    mLastError.clear();
    int result;
    {
        std::lock_guard lock(ErrorHandlerMutex());
        snd_lib_error_set_handler(&SilentAlsaErrors);
        result = snd_pcm_open(&mPcm, mOptions.device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        // Null puts alsa-lib's default handler back. The lock spans install, open and restore, so
        // no other Open can restore it midway.
        snd_lib_error_set_handler(nullptr);
    }
    if (result < 0) {
        mPcm = nullptr;
        mLastError = "cannot open ALSA playback device \"" + mOptions.device + "\": " + snd_strerror(result);
    } else if (!Configure(mLastError)) {
        // A half-configured handle must not survive: IsOpen and the next Open judge by mPcm alone.
        snd_pcm_close(mPcm);
        mPcm = nullptr;
    }
    if (mPcm == nullptr) {
        if (!mOptions.quietOpen)
            std::fprintf(stderr, "ERROR: %s\n", mLastError.c_str());
        return false;
    }
    std::printf("Audio: ALSA device \"%s\", %s, %d Hz, %d channels, period %llu frames, buffer %llu frames\n",
                mOptions.device.c_str(), mFormatName.c_str(), AudioFormat::kSampleRate, AudioFormat::kChannels,
                static_cast<unsigned long long>(mPeriodFrames), static_cast<unsigned long long>(mBufferFrames));
    std::fflush(stdout);
    return true;
}

// Narrows the configurations the device allows step by step, then installs the result. A refusal
// that matters returns at once with the reason in error and leaves the handle for Open to close.
bool AlsaAudioDriver::Configure(std::string& error)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Code 0 marks a refusal with no ALSA error behind it, so no error text is appended.
    auto fail = [&](const char* what, int code) {
        error = std::string("ALSA device \"") + mOptions.device + "\": " + what + (code < 0 ? std::string(": ") + snd_strerror(code) : "");
        return false;
    };
    int result = snd_pcm_hw_params_any(mPcm, hw);
    if (result < 0)
        return fail("no hardware configuration", result);
    if ((result = snd_pcm_hw_params_set_access(mPcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return fail("interleaved access refused", result);

    struct Candidate {
        snd_pcm_format_t format;
        SampleKind kind;
        std::size_t bytes;
    };
    // Float first, then the integer formats by falling precision.
    static constexpr Candidate kCandidates[] = {
        {SND_PCM_FORMAT_FLOAT, SampleKind::kFloat, 4},   {SND_PCM_FORMAT_S32, SampleKind::kS32, 4},
        {SND_PCM_FORMAT_S24, SampleKind::kS24In32, 4},   {SND_PCM_FORMAT_S24_3LE, SampleKind::kS24Packed, 3},
        {SND_PCM_FORMAT_S16, SampleKind::kS16, 2},
    };
    const Candidate* chosen = nullptr;
    // Testing does not narrow the configuration; the first format accepted wins. A device that
    // takes only S24_3LE and S16 gets S24_3LE: 3 bytes a sample, 6 bytes a frame.
    for (const Candidate& candidate : kCandidates) {
        if (snd_pcm_hw_params_test_format(mPcm, hw, candidate.format) == 0) {
            chosen = &candidate;
            break;
        }
    }
    if (chosen == nullptr)
        return fail("takes none of the float, 32, 24 or 16 bit formats", 0);
    if ((result = snd_pcm_hw_params_set_format(mPcm, hw, chosen->format)) < 0)
        return fail("sample format refused", result);
    mKind = chosen->kind;
    mFormatName = snd_pcm_format_name(chosen->format);
    mFrameBytes = chosen->bytes * AudioFormat::kChannels;

    if ((result = snd_pcm_hw_params_set_channels(mPcm, hw, AudioFormat::kChannels)) < 0)
        return fail("stereo refused", result);
    snd_pcm_hw_params_set_rate_resample(mPcm, hw, 1);
    if ((result = snd_pcm_hw_params_set_rate(mPcm, hw, AudioFormat::kSampleRate, 0)) < 0)
        return fail("48000 Hz refused", result);
    snd_pcm_uframes_t period = AudioFormat::kFramesPerPeriod;
    int direction = 0;
    if ((result = snd_pcm_hw_params_set_period_size_near(mPcm, hw, &period, &direction)) < 0)
        return fail("period size refused", result);
    // Sized from the period the device granted, not the one asked for: 64 frames and 3 periods ask
    // for 192.
    snd_pcm_uframes_t buffer = period * static_cast<snd_pcm_uframes_t>(mOptions.periodsPerBuffer);
    if ((result = snd_pcm_hw_params_set_buffer_size_near(mPcm, hw, &buffer)) < 0)
        return fail("buffer size refused", result);
    if ((result = snd_pcm_hw_params(mPcm, hw)) < 0)
        return fail("hardware configuration refused", result);
    // Read back after installation, because the start threshold below depends on the buffer size
    // really in force.
    snd_pcm_hw_params_get_period_size(hw, &period, &direction);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    mPeriodFrames = period;
    mBufferFrames = buffer;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((result = snd_pcm_sw_params_current(mPcm, sw)) < 0)
        return fail("no software configuration", result);
    // Wake when a block fits; start once the buffer is full.
    snd_pcm_sw_params_set_avail_min(mPcm, sw, AudioFormat::kFramesPerPeriod);
    // Rounded down to whole blocks, as only those are written: a buffer of 1000 frames starts at
    // 960. A threshold of 1000 would never be reached, because after 15 blocks 40 frames are free
    // and WaitForPeriod asks for 64.
    snd_pcm_sw_params_set_start_threshold(mPcm, sw, buffer - buffer % AudioFormat::kFramesPerPeriod);
    if ((result = snd_pcm_sw_params(mPcm, sw)) < 0)
        return fail("software configuration refused", result);
    if ((result = snd_pcm_prepare(mPcm)) < 0)
        return fail("cannot prepare", result);

    // Allocated here so that WriteBlock needs no allocation on the audio thread; S16 takes 4 * 64
    // = 256 bytes.
    mDeviceBlock = std::make_unique<std::uint8_t[]>(mFrameBytes * AudioFormat::kFramesPerPeriod);
    return true;
}

void AlsaAudioDriver::Close()
{
    if (mPcm == nullptr)
        return;
    // Drop discards the frames still queued instead of waiting for them to play.
    snd_pcm_drop(mPcm);
    snd_pcm_close(mPcm);
    mPcm = nullptr;
    mDeviceBlock.reset();
}

bool AlsaAudioDriver::Recover(long error)
{
    // After an underrun the stream takes data again only once prepared, and it plays again when
    // the start threshold is refilled.
    if (error == -EPIPE) {
        ReportXrun("underrun, stream restarted");
        return snd_pcm_prepare(mPcm) == 0;
    }
    if (error == -ESTRPIPE) {
        ReportXrun("device was suspended, stream resumed");
        int result;
        int tries = 0;
        // Resume gives EAGAIN while the device is still waking. At most 99 pauses of 10 ms follow,
        // about a second; prepare is then the fallback, also for a device that cannot resume.
        while ((result = snd_pcm_resume(mPcm)) == -EAGAIN && ++tries < 100) {
            const timespec pause{0, 10000000};
            nanosleep(&pause, nullptr);
        }
        return result == 0 || snd_pcm_prepare(mPcm) == 0;
    }
    // The stream itself is intact here, so the caller just tries again.
    if (error == -EINTR || error == -EAGAIN)
        return true;
    char line[200];
    const int length = std::snprintf(line, sizeof line, "ERROR: ALSA playback failed: %s\n", snd_strerror(static_cast<int>(error)));
    if (length > 0) {
        // One write of a stack buffer avoids stdio on the audio thread; strlen gives the stored
        // length even if the text was cut.
        const ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
        (void)ignored;
    }
    return false;
}

bool AlsaAudioDriver::WaitForPeriod()
{
    if (mPcm == nullptr)
        return false;
    // Minus one means no stall is being timed. The first slice that times out starts the count, so
    // giving up takes about 1100 ms without a wake-up.
    std::int64_t stalledSince = -1;
    for (;;) {
        const snd_pcm_sframes_t available = snd_pcm_avail_update(mPcm);
        if (available < 0) {
            if (!Recover(available))
                return false;
            continue;
        }
        if (available >= AudioFormat::kFramesPerPeriod)
            return true;
        // Zero is a timeout, a positive result a wake-up. Either way the loop asks for the free
        // space again, since a wake-up alone does not prove that a whole block fits.
        const int result = snd_pcm_wait(mPcm, kWaitSliceMs);
        if (result < 0) {
            if (!Recover(result))
                return false;
            continue;
        }
        if (result == 0) {
            const std::int64_t now = NowMs();
            if (stalledSince < 0)
                stalledSince = now;
            else if (now - stalledSince >= kStallLimitMs) {
                const char line[] = "ERROR: ALSA device takes no more data\n";
                const ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
                (void)ignored;
                return false;
            }
        } else {
            stalledSince = -1;
        }
    }
}

bool AlsaAudioDriver::WriteBlock(const float* interleaved)
{
    if (mPcm == nullptr || interleaved == nullptr)
        return false;
    // Float goes to ALSA straight from the caller's buffer; the other formats are converted into
    // mDeviceBlock first.
    const void* data = interleaved;
    const std::size_t samples = AudioFormat::kSamplesPerPeriod;
    switch (mKind) {
    case SampleKind::kFloat:
        break;
    case SampleKind::kS32:
        ConvertFloatToS32(interleaved, reinterpret_cast<std::int32_t*>(mDeviceBlock.get()), samples);
        data = mDeviceBlock.get();
        break;
    case SampleKind::kS24In32:
        ConvertFloatToS24In32(interleaved, reinterpret_cast<std::int32_t*>(mDeviceBlock.get()), samples);
        data = mDeviceBlock.get();
        break;
    case SampleKind::kS24Packed:
        ConvertFloatToS24Packed(interleaved, mDeviceBlock.get(), samples);
        data = mDeviceBlock.get();
        break;
    case SampleKind::kS16:
        ConvertFloatToS16(interleaved, reinterpret_cast<std::int16_t*>(mDeviceBlock.get()), samples);
        data = mDeviceBlock.get();
        break;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    snd_pcm_uframes_t left = AudioFormat::kFramesPerPeriod;
    // Waits and recoveries share this count for the block: a full device is given up once it
    // passes 10, about a second of waiting, and a failing one once it passes 16.
    int attempts = 0;
    while (left > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(mPcm, bytes, left);
        if (written == -EAGAIN) {
            // Not a whole block of room after all: wait for the device.
            if (++attempts > kStallLimitMs / kWaitSliceMs)
                return Recover(-EIO);
            snd_pcm_wait(mPcm, kWaitSliceMs);
            continue;
        }
        if (written < 0) {
            if (!Recover(written))
                return false;
            if (++attempts > 16)
                return false;
            continue;
        }
        // A write may take only part of the block. With S16, 40 frames taken leave 24 and move the
        // pointer by 160 bytes; a retry after recovery continues from there.
        left -= static_cast<snd_pcm_uframes_t>(written);
        bytes += static_cast<std::size_t>(written) * mFrameBytes;
    }
    CountBlockWritten();
    return true;
}

} // namespace Quorvane::TovikPi
