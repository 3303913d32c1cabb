/*
 * Checks the byte formats spoken with the controllers, without any device or emulator. Panel
 * messages are built by AppendPanelMessage as type, length and seven-bit payload, then read back
 * by a parser that keeps its state between calls. The key scanner stream has no length byte, so
 * its parser derives the message length from the status byte and the direction. Both parsers drop
 * damaged input, count it and go on with the next message.
 */
#include "platform/Microcontroller/McuProtocol.h"

#include <gtest/gtest.h>

namespace Quorvane::TovikPi {
namespace {

using namespace McuProtocol;

TEST(McuProtocolTest, PanelMessagesSurviveIdleBytesAndFrameBoundaries)
{
    // Zeros between messages are idle filler and must not count as broken. The finished stream has
    // 113 bytes, so the last frame of seven carries a single byte.
    std::vector<std::uint8_t> stream = {0, 0, 0};
    ASSERT_TRUE(AppendPanelMessage(stream, kSwitchEvent, {0x01, 0x02, 0x01}));
    stream.push_back(0);
    ASSERT_TRUE(AppendPanelMessage(stream, kVersionQuery, {}));
    std::vector<std::uint8_t> longPayload(100, 0x41);
    ASSERT_TRUE(AppendPanelMessage(stream, kScreenCommand, longPayload));

    PanelStreamParser parser;
    std::vector<PanelMessage> messages;
    // Feed in frames of 7 bytes, so messages are cut anywhere.
    for (std::size_t offset = 0; offset < stream.size(); offset += 7)
        parser.Feed(stream.data() + offset, std::min<std::size_t>(7, stream.size() - offset), messages);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].type, kSwitchEvent);
    // The high seven bits come first: (0x01 << 7) | 0x02 = 0x82.
    EXPECT_EQ(messages[0].Value14(0), 0x82);
    EXPECT_EQ(messages[0].Byte(2), 1);
    EXPECT_EQ(messages[1].type, kVersionQuery);
    EXPECT_TRUE(messages[1].payload.empty());
    EXPECT_EQ(messages[2].payload, longPayload);
    EXPECT_EQ(parser.GetBrokenMessageCount(), 0u);
}

TEST(McuProtocolTest, BrokenPanelMessageIsDroppedAndTheNextOneParsed)
{
    // The first message announces four payload bytes but has only one when the next type byte
    // arrives. That byte must end the broken message and start a new one, or the switch event
    // would be swallowed as payload.
    const std::vector<std::uint8_t> stream = {kAnalogEvent, 4, 0x01, kSwitchEvent, 3, 0, 5, 1};
    PanelStreamParser parser;
    std::vector<PanelMessage> messages;
    parser.Feed(stream.data(), stream.size(), messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kSwitchEvent);
    EXPECT_EQ(parser.GetBrokenMessageCount(), 1u);
}

TEST(McuProtocolTest, PanelPayloadIsSevenBitAndBounded)
{
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(AppendPanelMessage(out, kLedLevel, {0xFF, 0x80}));
    // Payload bytes are masked, not clamped: 0xFF becomes 0x7F, but 0x80 becomes 0.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{kLedLevel, 2, 0x7F, 0x00}));
    // A length of 128 does not fit into seven bits. This and the invalid type below must leave out
    // at its four bytes.
    EXPECT_FALSE(AppendPanelMessage(out, kLedLevel, std::vector<std::uint8_t>(128, 1)));
    EXPECT_FALSE(AppendPanelMessage(out, 0x10, {}));
    EXPECT_EQ(out.size(), 4u);
    out.clear();
    Append14(out, 20000);
    Append14(out, -3);
    Append14(out, 300);
    // Append14, in contrast, clamps to 0..16383: 20000 gives 0x7F 0x7F and -3 gives 0 0. The value
    // 300 is 2 * 128 + 44.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x7F, 0x7F, 0, 0, 2, 44}));
}

struct KeyScannerCase {
    const char* name;
    KeyScannerStreamParser::Direction direction;
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<std::uint8_t>> messages;
    // Bytes that end up in no message, including the start of one that was cut off.
    std::uint64_t skipped;
};

class KeyScannerParserTest : public ::testing::TestWithParam<KeyScannerCase> {};

TEST_P(KeyScannerParserTest, SplitsMessages)
{
    const KeyScannerCase& c = GetParam();
    KeyScannerStreamParser parser(c.direction);
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<std::uint8_t> message;
    for (std::uint8_t byte : c.bytes) {
        // Feed returns true only for the byte that completes a message, and message is valid to
        // copy at that point.
        if (parser.Feed(byte, message))
            messages.push_back(message);
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(parser.GetSkippedByteCount(), c.skipped);
}

using D = KeyScannerStreamParser::Direction;

// Direction decides which status bytes are known and how long they are: 0xF1 carries five data
// bytes from the scanner but stands alone towards it. In cutByStatus, 0x90 and 60 are given up
// when 0xD0 arrives, hence two skipped bytes. The case names become test names, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, KeyScannerParserTest,
    ::testing::Values(
        KeyScannerCase{"keys", D::kFromKeyScanner, {0x90, 60, 100, 0x80, 60, 64}, {{0x90, 60, 100}, {0x80, 60, 64}}, 0},
        KeyScannerCase{"versionAndPedal", D::kFromKeyScanner, {0xF1, 2, 1, 0, 1, 0, 0xA0, 0x7F, 0x7F}, {{0xF1, 2, 1, 0, 1, 0}, {0xA0, 0x7F, 0x7F}}, 0},
        KeyScannerCase{"noRunningStatus", D::kFromKeyScanner, {0x90, 60, 100, 62, 100}, {{0x90, 60, 100}}, 2},
        KeyScannerCase{"cutByStatus", D::kFromKeyScanner, {0x90, 60, 0xD0, 5}, {{0xD0, 5}}, 2},
        KeyScannerCase{"unknownStatus", D::kFromKeyScanner, {0xC0, 5, 0xD0, 9}, {{0xD0, 9}}, 2},
        KeyScannerCase{"toScanner", D::kToKeyScanner, {0xC0, 5, 0xD0, 0, 0xF1}, {{0xC0, 5}, {0xD0, 0}, {0xF1}}, 0},
        KeyScannerCase{"keysNotToScanner", D::kToKeyScanner, {0x90, 60, 100}, {}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareVersionTest, ParsesOnlyThreeNumbers)
{
    EXPECT_EQ(FirmwareVersion::Parse("2.1.0"), (FirmwareVersion{2, 1, 0}));
    EXPECT_EQ(FirmwareVersion::Parse("255.0.17"), (FirmwareVersion{255, 0, 17}));
    // No missing, extra or empty parts, no signs or spaces, and no number above 255.
    for (const char* bad : {"", "2.1", "2.1.0.", "2.1.0.4", "256.0.0", "a.b.c", "2..1", "-1.0.0", " 2.1.0"})
        EXPECT_FALSE(FirmwareVersion::Parse(bad)) << bad;
    EXPECT_EQ((FirmwareVersion{2, 1, 0}).ToString(), "2.1.0");
    EXPECT_STREQ(GetMcuName(McuId::kPanel0), "Panel 0");
    EXPECT_STREQ(GetMcuName(McuId::kPanel1), "Panel 1");
    EXPECT_STREQ(GetMcuName(McuId::kKeyScanner), "KeyScanner");
}

} // namespace
} // namespace Quorvane::TovikPi
