/*
 * Runs the STM32 boot loader client against an emulated boot loader, without hardware or a serial
 * port. Bytes the client writes go through LoopbackLink straight into the emulator, whose answers
 * wait in a queue for the client's next read. The parameterised tests flash whole images, with
 * success and with one injected fault per case. The remaining tests issue single commands through
 * the client or feed raw bytes to the emulator, and there the order matters because
 * synchronisation comes first and flash contents carry over between commands.
 */
#include "platform/Microcontroller/EmulatedStm32BootLoader.h"
#include "platform/Microcontroller/Stm32BootLoaderClient.h"

#include <gtest/gtest.h>

#include <numeric>

namespace Quorvane::TovikPi {
namespace {

using Client = Stm32BootLoaderClient;
using Result = Client::Result;

// A byte link straight into an emulated boot loader: what the host writes is
// answered at once.
class LoopbackLink : public ByteStream {
public:
    // Keeps only a reference, so the loader must outlive the link. The tests declare loader, link
    // and client in that order.
    explicit LoopbackLink(EmulatedStm32BootLoader& loader)
        : mLoader(loader)
    {
    }
    bool Write(const std::uint8_t* bytes, std::size_t count) override
    {
        std::vector<std::uint8_t> answers;
        for (std::size_t i = 0; i < count; ++i)
            mLoader.Feed(bytes[i], answers);
        mQueue.Push(answers.data(), answers.size());
        written += count;
        return true;
    }
    // The timeout is ignored: answers are queued before Write returns, so an empty queue cannot
    // fill while the client waits.
    int Read(std::uint8_t* out, std::size_t capacity, int timeoutMs) override { return mQueue.Pop(out, capacity, 0); }
    void DiscardInput() override { mQueue.Clear(); }
    // Only the parity is recorded, as the STM32 serial boot loader needs even parity.
    bool SetLineSettings(unsigned, Parity parity) override
    {
        evenParity = parity == Parity::kEven;
        return true;
    }

    std::size_t written = 0;
    bool evenParity = false;

private:
    EmulatedStm32BootLoader& mLoader;
    ByteQueue mQueue;
};

// The i >> 8 term makes blocks of 256 bytes differ. i * 7 alone repeats every 256 bytes, whereas
// here byte 0 is seed and byte 256 is seed + 1, so a block stored at the wrong offset is noticed.
std::vector<std::uint8_t> Image(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return image;
}

// Answers are immediate, so short timeouts lose nothing and keep the silent case quick.
Client::Timing Fast()
{
    Client::Timing timing;
    timing.ackTimeoutMs = 20;
    timing.eraseTimeoutMs = 20;
    timing.syncAttempts = 2;
    return timing;
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct FlashCase {
    const char* name;
    std::size_t size;
    bool extendedErase;
};

class Stm32FlashTest : public ::testing::TestWithParam<FlashCase> {};

TEST_P(Stm32FlashTest, EmulatorHoldsExactlyTheImage)
{
    EmulatedStm32BootLoader::Options options;
    options.extendedErase = GetParam().extendedErase;
    EmulatedStm32BootLoader loader(options);
    // Without an erase, stale bytes would remain behind a shorter image.
    loader.SetFlash(Image(5000, 99));  // old firmware, larger than the new one
    LoopbackLink link(loader);
    Client client(link, Fast());
    const std::vector<std::uint8_t> image = Image(GetParam().size, 3);
    std::string error;
    ASSERT_TRUE(FlashStm32Image(client, image, options.flashBytes, error)) << error;
    EXPECT_TRUE(link.evenParity);
    // One erase covers the whole image, whatever its number of blocks.
    EXPECT_EQ(loader.GetEraseCount(), 1u);
    std::vector<std::uint8_t> written = loader.GetWrittenImage();
    // Rounds up to whole words: 1001 bytes become 1004 and 1 byte becomes 4. This is an ASSERT
    // because std::equal below reads image.size() bytes from written.
    ASSERT_EQ(written.size(), (image.size() + 3) / 4 * 4);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
    for (std::size_t i = image.size(); i < written.size(); ++i)
        EXPECT_EQ(written[i], 0xFF);  // padding to a whole word
    // The rest of the old firmware is gone.
    EXPECT_TRUE(std::all_of(loader.GetFlash().begin() + static_cast<std::ptrdiff_t>(written.size()), loader.GetFlash().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
}

// A Write Memory command carries at most 256 bytes, so 256 fits in one and 12100 needs at least
// 48. The sizes 1001 and 1 need padding, and both erase commands are used.
INSTANTIATE_TEST_SUITE_P(Images, Stm32FlashTest,
                         ::testing::Values(FlashCase{"oneBlock", 256, false}, FlashCase{"manyBlocks", 12100, false},
                                           FlashCase{"extendedErase", 17132, true}, FlashCase{"oddSize", 1001, false},
                                           FlashCase{"tiny", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A nackCommand of -1 refuses no command. The erased field says whether the flash is expected to
// be erased by the time the failure is reported.
struct FaultCase {
    const char* name;
    int nackCommand;
    bool silent;
    bool corrupt;
    const char* errorPart;
    bool erased;
};

class Stm32FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Stm32FaultTest, FailureIsReportedWithItsStep)
{
    const FaultCase& c = GetParam();
    EmulatedStm32BootLoader::Options options;
    options.nackCommand = c.nackCommand;
    options.silent = c.silent;
    options.corruptReadBack = c.corrupt;
    EmulatedStm32BootLoader loader(options);
    LoopbackLink link(loader);
    Client client(link, Fast());
    std::string error;
    EXPECT_FALSE(FlashStm32Image(client, Image(1024, 1), options.flashBytes, error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    // A refused erase must not count, so only faults after a successful erase expect true.
    EXPECT_EQ(loader.GetEraseCount() > 0, c.erased);
}

// The cases follow the order of flashing: synchronise, Get, erase, write, verify. The first three
// fail while the old firmware is still intact.
INSTANTIATE_TEST_SUITE_P(
    Faults, Stm32FaultTest,
    ::testing::Values(FaultCase{"noAnswer", -1, true, false, "no boot loader: no answer", false},
                      FaultCase{"getRefused", Client::kGet, false, false, "Get: refused", false},
                      FaultCase{"eraseRefused", Client::kErase, false, false, "erase: refused", false},
                      FaultCase{"writeRefused", Client::kWriteMemory, false, false, "write at offset 0: refused", true},
                      FaultCase{"readBackWrong", -1, false, true, "verification failed at offset 0", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers both ends: an empty image, and 1025 bytes for 1024 bytes of flash. The link's byte count
// shows that not even the synchronisation byte was sent.
TEST(Stm32BootLoaderTest, ImagesThatCannotFitAreRefusedBeforeErasing)
{
    EmulatedStm32BootLoader loader;
    LoopbackLink link(loader);
    Client client(link, Fast());
    std::string error;
    EXPECT_FALSE(FlashStm32Image(client, {}, 1024, error));
    EXPECT_FALSE(FlashStm32Image(client, Image(1025, 0), 1024, error));
    EXPECT_NE(error.find("larger"), std::string::npos);
    EXPECT_EQ(link.written, 0u);
}

TEST(Stm32BootLoaderTest, CommandsAnswerAsTheApplicationNoteSays)
{
    EmulatedStm32BootLoader loader;
    LoopbackLink link(loader);
    Client client(link, Fast());
    // The boot loader expects the synchronisation byte before any command.
    ASSERT_EQ(client.Sync(), Result::kOk);
    ASSERT_EQ(client.Sync(), Result::kOk);  // already synchronised: answered by NACK
    std::uint8_t version = 0;
    std::vector<std::uint8_t> commands;
    ASSERT_EQ(client.Get(version, commands), Result::kOk);
    EXPECT_EQ(version, 0x22);
    EXPECT_NE(std::find(commands.begin(), commands.end(), Client::kWriteMemory), commands.end());
    std::uint16_t id = 0;
    ASSERT_EQ(client.GetId(id), Result::kOk);
    EXPECT_EQ(id, 0x0410);

    const std::uint8_t word[4] = {1, 2, 3, 4};
    // The argument selects plain Erase, which the default options offer. The erase also gives the
    // writes below blank cells.
    ASSERT_EQ(client.MassErase(false), Result::kOk);
    EXPECT_EQ(client.WriteMemory(Client::kFlashBase + 8, word, 4), Result::kOk);
    // Flash cells must be erased before they are written again.
    const std::uint8_t other[4] = {9, 9, 9, 9};
    EXPECT_EQ(client.WriteMemory(Client::kFlashBase + 8, other, 4), Result::kNack);
    // Outside the flash, misaligned, or too long.
    EXPECT_EQ(client.WriteMemory(0x20000000, word, 4), Result::kNack);
    // These two return kBadArgument instead of kNack, which separates a malformed request from one
    // the boot loader refused. The address above is aligned and its length valid, so only its
    // range is wrong.
    EXPECT_EQ(client.WriteMemory(Client::kFlashBase + 2, word, 4), Result::kBadArgument);
    EXPECT_EQ(client.WriteMemory(Client::kFlashBase, word, 3), Result::kBadArgument);
    std::uint8_t back[4] = {};
    // Read after the refused writes, so it also shows that they left the first word unchanged.
    ASSERT_EQ(client.ReadMemory(Client::kFlashBase + 8, back, 4), Result::kOk);
    EXPECT_TRUE(std::equal(back, back + 4, word));
    // A boot loader that lists Erase refuses Extended Erase, and the other way round.
    EXPECT_EQ(client.MassErase(true), Result::kNack);
    // Go hands over to the firmware.
    std::uint32_t started = 0;
    // The handler is set before Go because the link feeds the emulator inside Write, so started is
    // already filled in when Go returns.
    loader.SetGoHandler([&](std::uint32_t address) { started = address; });
    EXPECT_EQ(client.Go(Client::kFlashBase), Result::kOk);
    EXPECT_EQ(started, Client::kFlashBase);
}

// Feeds raw bytes, since these tests need wrong checksums. 0x7F synchronises, 0x79 is ACK and 0x1F
// is NACK. Feed appends to out, hence the clearing between steps.
TEST(Stm32BootLoaderTest, CorruptChecksumsAreRefused)
{
    EmulatedStm32BootLoader loader;
    std::vector<std::uint8_t> out;
    loader.Feed(0x7F, out);
    ASSERT_EQ(out, std::vector<std::uint8_t>{0x79});
    out.clear();
    loader.Feed(0x31, out);
    // A command is followed by its complement, which for 0x31 is 0xCE.
    loader.Feed(0x31, out);  // wrong complement
    EXPECT_EQ(out, std::vector<std::uint8_t>{0x1F});
    out.clear();
    for (std::uint8_t byte : {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x00})  // address checksum should be 0x08
        loader.Feed(byte, out);
    // The command pair is accepted and only the address refused. That it is accepted right after
    // the earlier refusal shows the loader had gone back to waiting for a command.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x79, 0x1F}));
    out.clear();
    // The length byte 0x03 means four data bytes and is part of the checksum: 3 ^ 1 ^ 2 ^ 3 ^ 4 =
    // 7. Command and address get an ACK each, and the data a NACK.
    for (std::uint8_t byte : {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x03, 1, 2, 3, 4, 0x00})  // data checksum should be 0x07
        loader.Feed(byte, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x79, 0x79, 0x1F}));
    // Data with a bad checksum must not reach the flash, even though its address was accepted.
    EXPECT_TRUE(loader.GetWrittenImage().empty());
}

} // namespace
} // namespace Quorvane::TovikPi
