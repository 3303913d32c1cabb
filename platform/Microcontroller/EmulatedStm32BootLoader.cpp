/*
 * Acts as the device side of the STM32 serial boot loader protocol on an in-memory flash. Feed
 * advances one state per byte: after sync come a command and its complement, StartCommand then
 * answers at once or moves on to collect an address or erase arguments, and AddressReceived
 * chooses the data phase. Multi-byte arguments gather in mCollected, which must be empty when a
 * new phase begins. Finished commands and refusals return to waiting for a command, except that Go
 * requires a new sync.
 */
#include "platform/Microcontroller/EmulatedStm32BootLoader.h"

#include "platform/Microcontroller/Stm32BootLoaderClient.h"

#include <algorithm>

namespace Quorvane::TovikPi {

namespace {

using Client = Stm32BootLoaderClient;

} // namespace

EmulatedStm32BootLoader::EmulatedStm32BootLoader()
    : EmulatedStm32BootLoader(Options{})
{
}

// The flash takes its size here, so changing flashBytes later through GetOptions has no effect.
// The other options are read as bytes are handled and can be changed at any time between calls.
EmulatedStm32BootLoader::EmulatedStm32BootLoader(Options options)
    : mOptions(options)
    , mFlash(options.flashBytes, 0xFF)
{
}

// Only the protocol position is reset. Flash contents, the written end and the erase count stay,
// as they would on a part that is merely reset.
void EmulatedStm32BootLoader::Restart()
{
    mState = State::kWaitSync;
    mCollected.clear();
}

void EmulatedStm32BootLoader::SetFlash(const std::vector<std::uint8_t>& image)
{
    std::fill(mFlash.begin(), mFlash.end(), 0xFF);
    // An image longer than the flash is cut to fit, and a shorter one leaves the rest at 0xFF.
    const std::size_t count = std::min(image.size(), mFlash.size());
    std::copy_n(image.begin(), count, mFlash.begin());
    mWrittenEnd = count;
}

// Gaps below the highest written byte come out as 0xFF. Writing 4 bytes at offset 8 of an erased
// flash gives a 12-byte image whose first 8 bytes are 0xFF.
std::vector<std::uint8_t> EmulatedStm32BootLoader::GetWrittenImage() const
{
    return {mFlash.begin(), mFlash.begin() + static_cast<std::ptrdiff_t>(mWrittenEnd)};
}

bool EmulatedStm32BootLoader::InFlash(std::uint32_t address, std::size_t count) const
{
    // Subtracting in this order avoids the wrap-around that adding count to the address could
    // cause. In a flash of 131072 bytes, offset 131068 leaves room for 4, so a count of 4 passes
    // and 8 fails.
    return address >= Client::kFlashBase && address - Client::kFlashBase <= mFlash.size() &&
           count <= mFlash.size() - (address - Client::kFlashBase);
}

// A refusal keeps the synchronisation, so the host can send its next command straight away.
void EmulatedStm32BootLoader::Nack(std::vector<std::uint8_t>& out)
{
    out.push_back(0x1F);
    mState = State::kCommand;
    mCollected.clear();
}

void EmulatedStm32BootLoader::Feed(std::uint8_t byte, std::vector<std::uint8_t>& out)
{
    // Silent mode drops the byte before it can change any state, so turning it off resumes at the
    // same protocol position.
    if (mOptions.silent)
        return;
    switch (mState) {
    case State::kWaitSync:
        // Other bytes are ignored without an answer until the sync byte arrives.
        if (byte == Client::kSync) {
            Ack(out);
            mState = State::kCommand;
        }
        return;
    case State::kCommand:
        mCommand = byte;
        mState = State::kComplement;
        return;
    case State::kComplement:
        // A command is followed by its bitwise inverse, for example 0x11 by 0xEE. The default
        // nackCommand of -1 can match no byte, so it refuses nothing.
        if (byte != static_cast<std::uint8_t>(mCommand ^ 0xFF) || mOptions.nackCommand == mCommand) {
            Nack(out);
            return;
        }
        StartCommand(out);
        return;
    case State::kAddress:
        mCollected.push_back(byte);
        // Four address bytes and their checksum.
        if (mCollected.size() == 5)
            AddressReceived(out);
        return;
    case State::kReadLength:
        mCollected.push_back(byte);
        if (mCollected.size() == 2) {
            // The length is sent less one, so 0x00 asks for 1 byte and 0xFF for 256.
            const std::size_t count = static_cast<std::size_t>(mCollected[0]) + 1;
            if (mCollected[1] != static_cast<std::uint8_t>(mCollected[0] ^ 0xFF) || !InFlash(mAddress, count)) {
                Nack(out);
                return;
            }
            Ack(out);
            const std::size_t offset = mAddress - Client::kFlashBase;
            // The fault flips the lowest bit of the answer only, so an erased cell reads 0xFE
            // while the flash itself keeps 0xFF.
            for (std::size_t i = 0; i < count; ++i)
                out.push_back(static_cast<std::uint8_t>(mFlash[offset + i] ^ (mOptions.corruptReadBack ? 0x01 : 0x00)));
            mState = State::kCommand;
            mCollected.clear();
        }
        return;
    case State::kWriteData: {
        mCollected.push_back(byte);
        const std::size_t count = static_cast<std::size_t>(mCollected[0]) + 1;
        // The length byte, the data and the checksum must all be in. For 4 data bytes the first
        // byte is 3 and the block is complete at 6 bytes.
        if (mCollected.size() < count + 2)
            return;
        // The checksum is the XOR of the length byte and the data, so the loop stops before the
        // last collected byte.
        std::uint8_t checksum = 0;
        for (std::size_t i = 0; i + 1 < mCollected.size(); ++i)
            checksum ^= mCollected[i];
        if (checksum != mCollected.back() || count % 4 != 0 || mAddress % 4 != 0 || !InFlash(mAddress, count)) {
            Nack(out);
            return;
        }
        const std::size_t offset = mAddress - Client::kFlashBase;
        // All cells are tested before any is changed, so a refused block leaves the flash as it
        // was. Writing the value a cell already holds is accepted.
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t value = mCollected[1 + i];
            if (mFlash[offset + i] != 0xFF && mFlash[offset + i] != value) {
                Nack(out);  // programming a cell that is not erased
                return;
            }
        }
        std::copy_n(mCollected.begin() + 1, count, mFlash.begin() + static_cast<std::ptrdiff_t>(offset));
        // Taking the maximum keeps the end in place when a later block lands at a lower address.
        mWrittenEnd = std::max(mWrittenEnd, offset + count);
        Ack(out);
        mState = State::kCommand;
        mCollected.clear();
        return;
    }
    case State::kEraseArguments: {
        mCollected.push_back(byte);
        const bool extended = mCommand == Client::kExtendedErase;
        // Mass erase is FF 00 in the plain form and FF FF 00 in the extended form. The last byte
        // is the check value in both: the inverse of FF, or FF XOR FF.
        const std::size_t needed = extended ? 3 : 2;
        if (mCollected.size() < needed)
            return;
        const bool massErase = extended ? (mCollected[0] == 0xFF && mCollected[1] == 0xFF && mCollected[2] == 0x00)
                                        : (mCollected[0] == 0xFF && mCollected[1] == 0x00);
        if (!massErase) {
            Nack(out);
            return;
        }
        std::fill(mFlash.begin(), mFlash.end(), 0xFF);
        mWrittenEnd = 0;
        ++mEraseCount;
        Ack(out);
        mState = State::kCommand;
        mCollected.clear();
        return;
    }
    }
}

void EmulatedStm32BootLoader::StartCommand(std::vector<std::uint8_t>& out)
{
    mCollected.clear();
    switch (mCommand) {
    case Client::kGet: {
        const std::uint8_t commands[] = {Client::kGet,         Client::kGetVersion,  Client::kGetId,
                                         Client::kReadMemory,  Client::kGo,          Client::kWriteMemory,
                                         mOptions.extendedErase ? Client::kExtendedErase : Client::kErase};
        Ack(out);
        // The version and seven command codes make eight bytes, so 7 is sent.
        out.push_back(static_cast<std::uint8_t>(sizeof commands));  // bytes that follow, less one
        out.push_back(mOptions.version);
        out.insert(out.end(), std::begin(commands), std::end(commands));
        Ack(out);
        mState = State::kCommand;
        return;
    }
    case Client::kGetVersion:
        Ack(out);
        out.push_back(mOptions.version);
        out.push_back(0);
        out.push_back(0);
        Ack(out);
        mState = State::kCommand;
        return;
    case Client::kGetId:
        Ack(out);
        // Two ID bytes follow, again announced less one. The default 0x0410 goes out as 0x04 and
        // then 0x10.
        out.push_back(1);
        out.push_back(static_cast<std::uint8_t>(mOptions.productId >> 8));
        out.push_back(static_cast<std::uint8_t>(mOptions.productId & 0xFF));
        Ack(out);
        mState = State::kCommand;
        return;
    case Client::kReadMemory:
    case Client::kGo:
    case Client::kWriteMemory:
        Ack(out);
        mState = State::kAddress;
        return;
    case Client::kErase:
    case Client::kExtendedErase:
        // Only the erase command that Get lists is accepted; the other is refused like an unknown
        // one.
        if ((mCommand == Client::kExtendedErase) != mOptions.extendedErase) {
            Nack(out);
            return;
        }
        Ack(out);
        mState = State::kEraseArguments;
        return;
    default:
        Nack(out);
        return;
    }
}

void EmulatedStm32BootLoader::AddressReceived(std::vector<std::uint8_t>& out)
{
    // The fifth byte must be the XOR of the four address bytes, which arrive highest first: 08 00
    // 01 00 needs 09 and gives 0x08000100.
    const std::uint8_t checksum = mCollected[0] ^ mCollected[1] ^ mCollected[2] ^ mCollected[3];
    if (checksum != mCollected[4]) {
        Nack(out);
        return;
    }
    mAddress = (static_cast<std::uint32_t>(mCollected[0]) << 24) | (static_cast<std::uint32_t>(mCollected[1]) << 16) |
               (static_cast<std::uint32_t>(mCollected[2]) << 8) | mCollected[3];
    // The next phase reads its length from index 0, so the address bytes have to be gone by then.
    mCollected.clear();
    // Only the start address can be judged here. The whole range is tested once the length is
    // known.
    if (!InFlash(mAddress, 1)) {
        Nack(out);
        return;
    }
    Ack(out);
    switch (mCommand) {
    case Client::kReadMemory:
        mState = State::kReadLength;
        return;
    case Client::kWriteMemory:
        mState = State::kWriteData;
        return;
    default:  // Go
        // The state changes before the handler runs, so the handler already sees an unsynchronised
        // loader. StartCommand sends only three commands to this phase, which leaves Go for the
        // default.
        mState = State::kWaitSync;
        if (mGoHandler)
            mGoHandler(mAddress);
        return;
    }
}

} // namespace Quorvane::TovikPi
