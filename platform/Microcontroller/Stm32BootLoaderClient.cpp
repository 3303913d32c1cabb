/*
 * Speaks the host side of the STM32 UART boot loader protocol and flashes a whole firmware image
 * with it. Each request goes out as a command code, then for some commands an address or a data
 * block, and the boot loader must acknowledge each part before the next is sent. A step that fails
 * ends the request with its result. FlashStm32Image drives the client in a fixed order:
 * synchronise, query, erase, write and read back, and turns the first failure into a text.
 */
#include "platform/Microcontroller/Stm32BootLoaderClient.h"

#include <algorithm>

namespace Quorvane::TovikPi {

const char* Stm32BootLoaderClient::GetResultText(Result result)
{
    switch (result) {
    case Result::kOk:
        return "OK";
    case Result::kNack:
        return "refused (NACK)";
    case Result::kTimeout:
        return "no answer";
    case Result::kLinkFailure:
        return "serial link failed";
    case Result::kProtocolError:
        return "unexpected answer";
    case Result::kBadArgument:
        return "invalid request";
    }
    return "unknown";
}

Stm32BootLoaderClient::Stm32BootLoaderClient(ByteStream& port)
    : Stm32BootLoaderClient(port, Timing{})
{
}

Stm32BootLoaderClient::Stm32BootLoaderClient(ByteStream& port, Timing timing)
    : mPort(port)
    , mTiming(timing)
{
}

bool Stm32BootLoaderClient::Send(const std::vector<std::uint8_t>& bytes)
{
    return mPort.Write(bytes.data(), bytes.size());
}

// Reads one byte and sorts the outcome: a negative count is a broken link, zero is a timeout, and
// a byte other than ACK or NACK is a protocol error.
Stm32BootLoaderClient::Result Stm32BootLoaderClient::WaitForAck(int timeoutMs)
{
    std::uint8_t answer = 0;
    const int got = mPort.Read(&answer, 1, timeoutMs);
    if (got < 0)
        return Result::kLinkFailure;
    if (got == 0)
        return Result::kTimeout;
    if (answer == kAck)
        return Result::kOk;
    if (answer == kNack)
        return Result::kNack;
    return Result::kProtocolError;
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::Sync()
{
    // The line must be at even parity before the first sync byte, since the boot loader measures
    // the baud rate from that byte.
    if (!mPort.SetLineSettings(115200, ByteStream::Parity::kEven))
        return Result::kLinkFailure;
    Result last = Result::kTimeout;
    for (int attempt = 0; attempt < mTiming.syncAttempts; ++attempt) {
        mPort.DiscardInput();
        if (!Send({kSync}))
            return Result::kLinkFailure;
        last = WaitForAck(mTiming.ackTimeoutMs);
        // ACK: synchronised now. NACK: it was synchronised already and took
        // the byte as a command that it refused.
        if (last == Result::kOk || last == Result::kNack)
            return Result::kOk;
        // A timeout or an unexpected byte is worth another attempt; a broken link is not. When the
        // attempts run out, the caller gets the result of the last one.
        if (last == Result::kLinkFailure)
            return last;
    }
    return last;
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::SendCommand(std::uint8_t code)
{
    // A late byte from an earlier exchange would otherwise be taken as the answer to this command.
    mPort.DiscardInput();
    // The complement lets the boot loader detect a damaged code: 0x31 goes out as 31 CE.
    if (!Send({code, static_cast<std::uint8_t>(code ^ 0xFF)}))
        return Result::kLinkFailure;
    return WaitForAck(mTiming.ackTimeoutMs);
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::SendAddress(std::uint32_t address)
{
    // Address 0x08000100 becomes 08 00 01 00, followed by the checksum 09.
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                                       static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    bytes.push_back(static_cast<std::uint8_t>(bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3]));
    if (!Send(bytes))
        return Result::kLinkFailure;
    return WaitForAck(mTiming.ackTimeoutMs);
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::Get(std::uint8_t& version, std::vector<std::uint8_t>& commands)
{
    Result result = SendCommand(kGet);
    if (result != Result::kOk)
        return result;
    std::uint8_t count = 0;
    if (!mPort.ReadExactly(&count, 1, mTiming.ackTimeoutMs))
        return Result::kTimeout;
    // The boot loader sends the number of following bytes minus one, and the version is one of
    // them. A count of 11 therefore means 12 bytes: the version and 11 command codes.
    std::vector<std::uint8_t> body(static_cast<std::size_t>(count) + 1);
    if (!mPort.ReadExactly(body.data(), body.size(), mTiming.ackTimeoutMs))
        return Result::kTimeout;
    version = body[0];
    commands.assign(body.begin() + 1, body.end());
    // The outputs are already filled here, so they count only if this closing ACK arrives too.
    return WaitForAck(mTiming.ackTimeoutMs);
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::GetId(std::uint16_t& productId)
{
    Result result = SendCommand(kGetId);
    if (result != Result::kOk)
        return result;
    std::uint8_t count = 0;
    if (!mPort.ReadExactly(&count, 1, mTiming.ackTimeoutMs))
        return Result::kTimeout;
    // The count is again one less than the number of bytes, so 1 stands for the two-byte ID read
    // below.
    if (count != 1)
        return Result::kProtocolError;
    std::uint8_t id[2] = {};
    if (!mPort.ReadExactly(id, 2, mTiming.ackTimeoutMs))
        return Result::kTimeout;
    // The high byte comes first: 04 10 gives 0x0410.
    productId = static_cast<std::uint16_t>((id[0] << 8) | id[1]);
    return WaitForAck(mTiming.ackTimeoutMs);
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::MassErase(bool extended)
{
    Result result = SendCommand(extended ? kExtendedErase : kErase);
    if (result != Result::kOk)
        return result;
    // Extended Erase takes the two-byte code FFFF for a mass erase and its XOR, 00. The plain
    // command takes FF and its complement, 00.
    const std::vector<std::uint8_t> request = extended ? std::vector<std::uint8_t>{0xFF, 0xFF, 0x00} : std::vector<std::uint8_t>{0xFF, 0x00};
    if (!Send(request))
        return Result::kLinkFailure;
    // This ACK comes only when the erase is done, hence the longer timeout.
    return WaitForAck(mTiming.eraseTimeoutMs);
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::WriteMemory(std::uint32_t address, const std::uint8_t* data, std::size_t count)
{
    // Checked before anything is sent, so a bad request leaves the boot loader waiting for a
    // command as before.
    if (count == 0 || count > kMaxBlock || count % 4 != 0 || address % 4 != 0)
        return Result::kBadArgument;
    Result result = SendCommand(kWriteMemory);
    if (result != Result::kOk)
        return result;
    if ((result = SendAddress(address)) != Result::kOk)
        return result;
    std::vector<std::uint8_t> block;
    block.reserve(count + 2);
    // The length byte holds count - 1, so 256 fits as 255. It also starts the checksum: the data
    // 01 02 03 04 is sent as 03 01 02 03 04 07.
    std::uint8_t checksum = static_cast<std::uint8_t>(count - 1);
    block.push_back(checksum);
    for (std::size_t i = 0; i < count; ++i) {
        block.push_back(data[i]);
        checksum ^= data[i];
    }
    block.push_back(checksum);
    if (!Send(block))
        return Result::kLinkFailure;
    return WaitForAck(mTiming.ackTimeoutMs);
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::ReadMemory(std::uint32_t address, std::uint8_t* out, std::size_t count)
{
    if (count == 0 || count > kMaxBlock)
        return Result::kBadArgument;
    Result result = SendCommand(kReadMemory);
    if (result != Result::kOk)
        return result;
    if ((result = SendAddress(address)) != Result::kOk)
        return result;
    const auto length = static_cast<std::uint8_t>(count - 1);
    // The length is guarded by its complement, as a command code is: 256 bytes are requested as FF
    // 00.
    if (!Send({length, static_cast<std::uint8_t>(length ^ 0xFF)}))
        return Result::kLinkFailure;
    if ((result = WaitForAck(mTiming.ackTimeoutMs)) != Result::kOk)
        return result;
    // The data follows the ACK directly and has no checksum or closing ACK of its own.
    return mPort.ReadExactly(out, count, mTiming.ackTimeoutMs) ? Result::kOk : Result::kTimeout;
}

Stm32BootLoaderClient::Result Stm32BootLoaderClient::Go(std::uint32_t address)
{
    Result result = SendCommand(kGo);
    if (result != Result::kOk)
        return result;
    // Success means that the boot loader accepted the address; it tells nothing about the code
    // started there.
    return SendAddress(address);
}

bool FlashStm32Image(Stm32BootLoaderClient& client, const std::vector<std::uint8_t>& image, std::size_t maxImageBytes, std::string& error)
{
    using Result = Stm32BootLoaderClient::Result;
    // Returns false so that a failing step can set the text and leave in one statement.
    auto fail = [&](const std::string& step, Result result) {
        error = step + ": " + Stm32BootLoaderClient::GetResultText(result);
        return false;
    };
    if (image.empty()) {
        error = "the firmware image is empty";
        return false;
    }
    if (image.size() > maxImageBytes) {
        error = "the firmware image (" + std::to_string(image.size()) + " bytes) is larger than the flash (" +
                std::to_string(maxImageBytes) + " bytes)";
        return false;
    }
    Result result = client.Sync();
    if (result != Result::kOk)
        return fail("no boot loader", result);
    std::uint8_t version = 0;
    std::vector<std::uint8_t> commands;
    if ((result = client.Get(version, commands)) != Result::kOk)
        return fail("Get", result);
    const bool hasWrite = std::find(commands.begin(), commands.end(), Stm32BootLoaderClient::kWriteMemory) != commands.end();
    const bool hasRead = std::find(commands.begin(), commands.end(), Stm32BootLoaderClient::kReadMemory) != commands.end();
    const bool extended = std::find(commands.begin(), commands.end(), Stm32BootLoaderClient::kExtendedErase) != commands.end();
    const bool plain = std::find(commands.begin(), commands.end(), Stm32BootLoaderClient::kErase) != commands.end();
    // Checked before the erase, so that a boot loader unable to finish the job leaves the old
    // firmware in place.
    if (!hasWrite || !hasRead || (!extended && !plain)) {
        error = "the boot loader lacks the erase, write or read command";
        return false;
    }
    std::uint16_t productId = 0;
    if ((result = client.GetId(productId)) != Result::kOk)
        return fail("Get ID", result);
    // From here on the old firmware is lost, and a failure leaves the flash erased or partly
    // written.
    if ((result = client.MassErase(extended)) != Result::kOk)
        return fail("erase", result);

    std::vector<std::uint8_t> padded = image;
    // WriteMemory takes only multiples of 4. An image of 10 bytes grows to (10 + 3) / 4 * 4 = 12,
    // with two bytes of 0xFF at the end.
    padded.resize((image.size() + 3) / 4 * 4, 0xFF);
    for (std::size_t offset = 0; offset < padded.size(); offset += Stm32BootLoaderClient::kMaxBlock) {
        // An image of 600 bytes goes out as 256, 256 and 88. Both the block size and the padded
        // size are multiples of 4, so each address and count passes WriteMemory's check.
        const std::size_t count = std::min(Stm32BootLoaderClient::kMaxBlock, padded.size() - offset);
        const auto address = static_cast<std::uint32_t>(Stm32BootLoaderClient::kFlashBase + offset);
        if ((result = client.WriteMemory(address, padded.data() + offset, count)) != Result::kOk)
            return fail("write at offset " + std::to_string(offset), result);
    }
    std::vector<std::uint8_t> readBack(Stm32BootLoaderClient::kMaxBlock);
    for (std::size_t offset = 0; offset < padded.size(); offset += Stm32BootLoaderClient::kMaxBlock) {
        const std::size_t count = std::min(Stm32BootLoaderClient::kMaxBlock, padded.size() - offset);
        const auto address = static_cast<std::uint32_t>(Stm32BootLoaderClient::kFlashBase + offset);
        if ((result = client.ReadMemory(address, readBack.data(), count)) != Result::kOk)
            return fail("read back at offset " + std::to_string(offset), result);
        // Only the first `count` bytes are compared, because after a short last block the rest of
        // the buffer still holds the block before it. The padding is verified as well.
        if (!std::equal(readBack.begin(), readBack.begin() + static_cast<std::ptrdiff_t>(count), padded.begin() + static_cast<std::ptrdiff_t>(offset))) {
            error = "verification failed at offset " + std::to_string(offset);
            return false;
        }
    }
    return true;
}

} // namespace Quorvane::TovikPi
