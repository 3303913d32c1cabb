#pragma once

#include "platform/Microcontroller/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// The host side of ST's UART boot loader protocol (AN3155) of STM32 parts:
// 8 data bits, even parity; every command is its code and the code's
// complement, answered by ACK (0x79) or NACK (0x1F); addresses are four
// bytes, most significant first, followed by their XOR; data blocks are
// preceded by their length minus one and followed by the XOR of that length
// byte and the data.
class Stm32BootLoaderClient {
public:
    static constexpr std::uint8_t kSync = 0x7F;
    static constexpr std::uint8_t kAck = 0x79;
    static constexpr std::uint8_t kNack = 0x1F;
    static constexpr std::uint8_t kGet = 0x00;
    static constexpr std::uint8_t kGetVersion = 0x01;
    static constexpr std::uint8_t kGetId = 0x02;
    static constexpr std::uint8_t kReadMemory = 0x11;
    static constexpr std::uint8_t kGo = 0x21;
    static constexpr std::uint8_t kWriteMemory = 0x31;
    static constexpr std::uint8_t kErase = 0x43;
    static constexpr std::uint8_t kExtendedErase = 0x44;
    static constexpr std::uint32_t kFlashBase = 0x08000000;
    static constexpr std::size_t kMaxBlock = 256;

    struct Timing {
        int ackTimeoutMs = 1000;
        // A mass erase of a large flash takes seconds.
        int eraseTimeoutMs = 40000;
        int syncAttempts = 4;
    };

    enum class Result {
        kOk,
        kNack,          // the boot loader refused
        kTimeout,       // no answer in time
        kLinkFailure,   // the serial link failed
        kProtocolError, // an answer that is neither ACK nor NACK, or malformed
        kBadArgument,   // the request itself is impossible (size, alignment)
    };
    static const char* GetResultText(Result result);

    explicit Stm32BootLoaderClient(ByteStream& port);
    Stm32BootLoaderClient(ByteStream& port, Timing timing);

    // Sets the line to 8E1 and synchronises with the boot loader (also when
    // it was synchronised before).
    Result Sync();
    // Boot loader version and the command codes it supports.
    Result Get(std::uint8_t& version, std::vector<std::uint8_t>& commands);
    Result GetId(std::uint16_t& productId);
    // Erases the whole flash, with Extended Erase when `extended`.
    Result MassErase(bool extended);
    // Writes 1..256 bytes; the address and the count must be multiples of 4.
    Result WriteMemory(std::uint32_t address, const std::uint8_t* data, std::size_t count);
    // Reads 1..256 bytes.
    Result ReadMemory(std::uint32_t address, std::uint8_t* out, std::size_t count);
    // Starts the code at `address`.
    Result Go(std::uint32_t address);

private:
    Result SendCommand(std::uint8_t code);
    Result SendAddress(std::uint32_t address);
    Result WaitForAck(int timeoutMs);
    bool Send(const std::vector<std::uint8_t>& bytes);

    ByteStream& mPort;
    Timing mTiming;
};

// Writes a firmware image from the start of flash through a boot loader that
// has been started: sync, erase (Extended Erase when the boot loader lists
// it), write in 256-byte blocks (the last padded with 0xFF to a multiple of
// 4), read everything back and compare. Nothing is erased when the image is
// empty or larger than `maxImageBytes`. On failure returns false and
// describes the failing step in `error`.
bool FlashStm32Image(Stm32BootLoaderClient& client, const std::vector<std::uint8_t>& image, std::size_t maxImageBytes, std::string& error);

} // namespace Quorvane::TovikPi
