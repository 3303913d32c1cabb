#pragma once

// Memory and storage for the start-up checks that fail on purpose: a block
// with a stuck bit or none to be had, and the device's files with one step
// failing or the data read back changed.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/StartupSelfTests.h"

namespace Quorvane::Testing {

class StandInMemory final : public TovikPi::StartupSelfTests::Memory {
public:
    // A word whose bit always reads back as `stuckValue`.
    void StickBit(std::size_t word, int bit, bool stuckValue)
    {
        mStuckWord = word;
        mStuckMask = std::uint64_t{1} << bit;
        mStuckValue = stuckValue;
    }
    // Acquire refuses every block.
    void Refuse() { mRefuse = true; }

    bool Acquire(std::size_t words) override
    {
        if (mRefuse)
            return false;
        mWords.assign(words, 0);
        return true;
    }
    void Write(std::size_t first, const std::uint64_t* words, std::size_t count) override
    {
        std::memcpy(mWords.data() + first, words, count * sizeof(std::uint64_t));
    }
    void Read(std::size_t first, std::uint64_t* words, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t word = mWords[first + i];
            if (first + i == mStuckWord)
                word = mStuckValue ? (word | mStuckMask) : (word & ~mStuckMask);
            words[i] = word;
        }
    }

    std::size_t Words() const { return mWords.size(); }

private:
    std::vector<std::uint64_t> mWords;
    std::size_t mStuckWord = static_cast<std::size_t>(-1);
    std::uint64_t mStuckMask = 0;
    bool mStuckValue = false;
    bool mRefuse = false;
};

class StandInStorage final : public TovikPi::StartupSelfTests::DeviceStorage {
public:
    enum Step { kNone, kCreate, kWrite, kRead, kRemove };

    // `step` fails with `error` (the device's file is still made and
    // removed where the step does so, so nothing is left behind).
    void Fail(Step step, int error)
    {
        mFailing = step;
        mError = error;
    }
    // One byte of what is read back differs from what is on the device.
    void ChangeWhatIsReadBack() { mChangeRead = true; }

    int Create(const std::string& path) override
    {
        return mFailing == kCreate ? mError : DeviceStorage::Create(path);
    }
    int WriteAndSync(const std::uint8_t* bytes, std::size_t size) override
    {
        const int written = DeviceStorage::WriteAndSync(bytes, size);
        return mFailing == kWrite ? mError : written;
    }
    int ReadBack(const std::string& path, std::uint8_t* bytes, std::size_t size) override
    {
        const int read = DeviceStorage::ReadBack(path, bytes, size);
        if (mChangeRead && size > 0)
            bytes[size / 2] ^= 0x10;
        return mFailing == kRead ? mError : read;
    }
    int Remove(const std::string& path) override
    {
        const int removed = DeviceStorage::Remove(path);
        return mFailing == kRemove ? mError : removed;
    }

private:
    Step mFailing = kNone;
    int mError = 0;
    bool mChangeRead = false;
};

} // namespace Quorvane::Testing
