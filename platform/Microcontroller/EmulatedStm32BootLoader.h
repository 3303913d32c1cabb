#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Quorvane::TovikPi {

// The ROM boot loader of an emulated STM32 part, as a byte-in, bytes-out
// state machine speaking AN3155: sync, Get, Get Version, Get ID, Read
// Memory, Go, Write Memory, Erase and Extended Erase (mass erase forms only;
// page lists are refused with NACK). Flash behaves like flash: erased cells
// read 0xFF and a write that would change a cell that is not erased is
// refused, as is anything outside the flash or not word aligned.
//
// Not thread-safe: the owner serialises Feed and the accessors.
class EmulatedStm32BootLoader {
public:
    struct Options {
        std::uint16_t productId = 0x0410;
        std::uint8_t version = 0x22;
        bool extendedErase = false;  // list Extended Erase instead of Erase
        std::size_t flashBytes = 128 * 1024;
        // Faults, for tests: refuse this command code with NACK (-1: none);
        // answer nothing at all; flip a bit of every byte read back.
        int nackCommand = -1;
        bool silent = false;
        bool corruptReadBack = false;
    };

    EmulatedStm32BootLoader();
    explicit EmulatedStm32BootLoader(Options options);

    // Starts from the beginning (reset with BOOT0 high): waits for 0x7F.
    void Restart();
    // Takes one byte from the host and appends the answer bytes to `out`.
    void Feed(std::uint8_t byte, std::vector<std::uint8_t>& out);

    // Called when Go was accepted (address).
    void SetGoHandler(std::function<void(std::uint32_t)> handler) { mGoHandler = std::move(handler); }

    Options& GetOptions() { return mOptions; }
    // The flash from its start up to the last byte ever written (empty when
    // nothing was written since the last erase).
    std::vector<std::uint8_t> GetWrittenImage() const;
    const std::vector<std::uint8_t>& GetFlash() const { return mFlash; }
    // Fills the flash as if it had been programmed (for emulating a
    // controller that comes with firmware).
    void SetFlash(const std::vector<std::uint8_t>& image);
    std::uint64_t GetEraseCount() const { return mEraseCount; }
    bool IsSynchronised() const { return mState != State::kWaitSync; }

private:
    enum class State {
        kWaitSync,
        kCommand,
        kComplement,
        kAddress,
        kReadLength,
        kWriteData,
        kEraseArguments,
    };

    void Ack(std::vector<std::uint8_t>& out) { out.push_back(0x79); }
    void Nack(std::vector<std::uint8_t>& out);
    void StartCommand(std::vector<std::uint8_t>& out);
    void AddressReceived(std::vector<std::uint8_t>& out);
    bool InFlash(std::uint32_t address, std::size_t count) const;

    Options mOptions;
    std::vector<std::uint8_t> mFlash;
    std::size_t mWrittenEnd = 0;
    std::uint64_t mEraseCount = 0;
    State mState = State::kWaitSync;
    std::uint8_t mCommand = 0;
    std::uint32_t mAddress = 0;
    std::vector<std::uint8_t> mCollected;
    std::function<void(std::uint32_t)> mGoHandler;
};

} // namespace Quorvane::TovikPi
