/*
 * Records blocks through the WAV file driver and reads the result back with the WAV parser, then
 * checks that the parser refuses damaged files. The recording tests run unpaced in a folder of
 * their own, and cover the exact contents, the header during recording and a process killed in the
 * middle. The parser tests start from a header made by BuildWavHeader and break one thing at a
 * time.
 */
#include "platform/Audio/WavFileAudioDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Quorvane::TovikPi {
namespace {

namespace fs = std::filesystem;

class WavFileAudioDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run in parallel apart, as TearDown
        // deletes the whole folder.
        mFolder = fs::temp_directory_path() / ("wavsink-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    static std::vector<std::uint8_t> ReadAll(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Makes blocks that differ by index and by sample, with alternating signs, so that a lost,
    // repeated or swapped block shows up. Block(1)[3] is 0.001 - 0.00003 = 0.00097.
    static std::array<float, AudioFormat::kSamplesPerPeriod> Block(int index)
    {
        std::array<float, AudioFormat::kSamplesPerPeriod> block{};
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(index) * 0.001f + static_cast<float>(i) * (i % 2 == 0 ? 1e-5f : -1e-5f);
        return block;
    }

    static WavFileAudioDriver::Options Unpaced(const fs::path& path, WavSampleFormat format)
    {
        WavFileAudioDriver::Options options;
        options.path = path.string();
        options.format = format;
        // Without pacing the tests do not have to wait for the real duration of the audio.
        options.pacing.paced = false;
        return options;
    }

    fs::path mFolder;
};

TEST_F(WavFileAudioDriverTest, FloatFileHoldsExactlyTheBlocks)
{
    const fs::path path = mFolder / "out.wav";
    constexpr int kBlocks = 37;
    {
        WavFileAudioDriver driver(Unpaced(path, WavSampleFormat::kFloat32));
        ASSERT_TRUE(driver.Open());
        for (int i = 0; i < kBlocks; ++i) {
            ASSERT_TRUE(driver.WaitForPeriod());
            ASSERT_TRUE(driver.WriteBlock(Block(i).data()));
        }
        driver.Close();
    }
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    std::string error;
    const auto info = ParseWavFile(bytes, &error);
    ASSERT_TRUE(info) << error;
    // Format tag 3 is IEEE float; tag 1, expected in the 16 bit test, is integer PCM.
    EXPECT_EQ(info->formatTag, 3);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->sampleRate, 48000);
    EXPECT_EQ(info->bitsPerSample, 32);
    EXPECT_EQ(info->frames(), 64u * kBlocks);
    EXPECT_EQ(info->dataOffset + info->dataBytes, bytes.size());
    // The RIFF size leaves out the first 8 bytes of the file, the tag and the size field itself.
    EXPECT_EQ(info->riffSize + 8, bytes.size());
    for (int i = 0; i < kBlocks; ++i) {
        const auto block = Block(i);
        // Compared as bytes, since float samples must reach the file without any conversion.
        ASSERT_EQ(std::memcmp(bytes.data() + info->dataOffset + static_cast<std::size_t>(i) * sizeof block, block.data(), sizeof block), 0)
            << "block " << i;
    }
}

TEST_F(WavFileAudioDriverTest, Pcm16FileIsPlainPcm)
{
    const fs::path path = mFolder / "out16.wav";
    {
        // Never closed by hand: leaving the scope has to finish the file. The blocks are also
        // written without waiting for a period.
        WavFileAudioDriver driver(Unpaced(path, WavSampleFormat::kPcm16));
        ASSERT_TRUE(driver.Open());
        std::array<float, AudioFormat::kSamplesPerPeriod> block{};
        block[0] = 1.0f;
        block[1] = -0.5f;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(driver.WriteBlock(block.data()));
    }
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    const auto info = ParseWavFile(bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->formatTag, 1);
    EXPECT_EQ(info->bitsPerSample, 16);
    // The plain PCM header is 12 bytes of RIFF, 24 of format chunk and 8 of data chunk header.
    EXPECT_EQ(info->dataOffset, 44u);
    EXPECT_EQ(info->frames(), 192u);
    std::int16_t first[2];
    std::memcpy(first, bytes.data() + 44, sizeof first);
    EXPECT_EQ(first[0], 32767);
    // -0.5 * 32767 = -16383.5, rounded to -16384.
    EXPECT_EQ(first[1], -16384);
}

TEST_F(WavFileAudioDriverTest, HeaderIsValidWhileRecording)
{
    const fs::path path = mFolder / "live.wav";
    WavFileAudioDriver driver(Unpaced(path, WavSampleFormat::kFloat32));
    ASSERT_TRUE(driver.Open());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(driver.WriteBlock(Block(i).data()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // WriteBlock can return before the block is in the file, so the test polls, with a limit that
    // turns a stuck writer into a failure.
    while (driver.GetBlocksInFile() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The writer rewrites the header before it counts the blocks as in the file.
    ASSERT_EQ(driver.GetBlocksInFile(), 10u);
    const auto info = ReadWavFileInfo(path.string());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames(), 640u);
}

TEST_F(WavFileAudioDriverTest, FileStaysValidWhenTheProcessIsKilled)
{
    const fs::path path = mFolder / "killed.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Created after the fork, in the child, because fork does not carry other threads over
        // into the new process.
        WavFileAudioDriver driver(Unpaced(path, WavSampleFormat::kFloat32));
        if (!driver.Open())
            ::_exit(2);
        const auto block = Block(1);
        for (;;)
            driver.WriteBlock(block.data());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    // Waits until about 390 blocks of 512 bytes are on disk, so that the kill lands in the middle
    // of recording.
    while (std::chrono::steady_clock::now() < deadline && (!fs::exists(path, error) || fs::file_size(path, error) < 200000))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Shows that the signal ended the child; a failed Open would have exited with 2 instead.
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string text;
    const auto info = ReadWavFileInfo(path.string(), &text);
    ASSERT_TRUE(info) << text;
    EXPECT_GT(info->frames(), 0u);
    EXPECT_EQ(info->frames() % 64, 0u);
    // Not an equality: the kill may come after samples were written but before the header counted
    // them.
    EXPECT_LE(info->dataOffset + info->dataBytes, fs::file_size(path));
}

TEST_F(WavFileAudioDriverTest, UnwritablePathFailsToOpen)
{
    WavFileAudioDriver driver(Unpaced(mFolder / "no-such-folder" / "x.wav", WavSampleFormat::kFloat32));
    EXPECT_FALSE(driver.Open());
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(driver.WaitForPeriod());
}

struct BadWavCase {
    const char* name;
    std::size_t offset;  // byte to change in a valid 2-block PCM file
    std::uint8_t value;
};

class WavParseRejectsTest : public ::testing::TestWithParam<BadWavCase> {};

TEST_P(WavParseRejectsTest, CorruptHeaderIsRefused)
{
    std::vector<std::uint8_t> bytes = BuildWavHeader(WavSampleFormat::kPcm16, 48000, 2, 512);
    bytes.resize(bytes.size() + 512, 0);
    // The untouched file must parse first, so that the refusal below can only come from the
    // changed byte.
    ASSERT_TRUE(ParseWavFile(bytes));
    bytes[GetParam().offset] = GetParam().value;
    std::string error;
    EXPECT_FALSE(ParseWavFile(bytes, &error));
    EXPECT_FALSE(error.empty());
}

// Each offset hits one header field. The data size 512 is 0x0200 at byte 40, so 0x10 in byte 41
// makes it 4096, past the end. The byte rate 192000 ends in a zero byte, so 0x11 makes it disagree
// with rate and frame size.
INSTANTIATE_TEST_SUITE_P(Corruptions, WavParseRejectsTest,
                         ::testing::Values(BadWavCase{"magic", 0, 'X'}, BadWavCase{"riffSizePastEnd", 7, 0x10},
                                           BadWavCase{"zeroChannels", 22, 0}, BadWavCase{"byteRate", 28, 0x11},
                                           BadWavCase{"dataPastEnd", 41, 0x10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavFileTest, TruncatedFileIsRefused)
{
    std::vector<std::uint8_t> bytes = BuildWavHeader(WavSampleFormat::kFloat32, 48000, 2, 1024);
    // 24 bytes short of the 1024 the header promises; the second check cuts the file off within
    // the header.
    bytes.resize(bytes.size() + 1000);
    EXPECT_FALSE(ParseWavFile(bytes));
    EXPECT_FALSE(ParseWavFile(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20)));
}

TEST(WavFileTest, PartialFrameIsRefused)
{
    // 514 bytes are 128 frames of 4 bytes and half a frame more. The file is as long as its header
    // says, so the length is not the reason for the refusal.
    std::vector<std::uint8_t> bytes = BuildWavHeader(WavSampleFormat::kPcm16, 48000, 2, 514);
    bytes.resize(bytes.size() + 514);
    EXPECT_FALSE(ParseWavFile(bytes));
}

} // namespace
} // namespace Quorvane::TovikPi
