/*
 * Checks Md5 against published digests and against itself with the input cut in different ways.
 * DigestInPieces runs Init, a series of Update calls and Final, and Hex makes the result
 * comparable as text. A last test uses one object for several digests to show what Final and Init
 * leave behind.
 */
#include "System/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

std::string Hex(const unsigned char (&digest)[Md5::kDigestSize])
{
    std::string text;
    // Two hex digits and the terminating null that snprintf writes.
    char byte[3];
    for (unsigned char value : digest) {
        std::snprintf(byte, sizeof byte, "%02x", value);
        text += byte;
    }
    return text;
}

// Feeds the input in lengths taken from pieces in turn, starting over when the list ends. For a
// non-empty input the list needs at least one length above zero, or the loop would not end. A zero
// in the list makes an empty Update, which must not change the digest.
std::string DigestInPieces(const std::string& input, const std::vector<size_t>& pieces)
{
    Md5 md5;
    md5.Init();
    size_t done = 0;
    for (size_t i = 0; done < input.size(); ++i) {
        // The last piece is cut to what is left: 80 characters with {63, 1, 2} go in as 63, 1, 2
        // and 14.
        const size_t length = std::min(pieces[i % pieces.size()], input.size() - done);
        md5.Update(input.data() + done, length);
        done += length;
    }
    unsigned char digest[Md5::kDigestSize];
    md5.Final(digest);
    return Hex(digest);
}

struct Vector {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
        "57edf4a22be3c955ac49da2e2107b67a"},
};

class Md5VectorTest : public testing::TestWithParam<Vector> {};

TEST_P(Md5VectorTest, DigestDoesNotDependOnHowUpdatesSplitTheInput)
{
    // The length input.size() + 1 below covers the whole input in one Update and stays above zero
    // for the empty input.
    const std::string input = GetParam().input;
    // Whole, byte by byte, and in pieces that straddle the 64-byte block.
    for (const auto& pieces : std::vector<std::vector<size_t>>{{input.size() + 1}, {1}, {3, 7}, {63, 1, 2}, {64}, {65}, {0, 5}})
        EXPECT_EQ(DigestInPieces(input, pieces), GetParam().digest) << "first piece " << pieces.front();
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5VectorTest, testing::ValuesIn(kRfc1321));

TEST(Md5Test, LongInputSplitAtArbitraryLengthsMatchesOneUpdate)
{
    std::string input;
    // As 131 is odd, the bytes run through all 256 values before they repeat, so zero bytes and
    // bytes above 0x7f are included.
    for (int i = 0; i < 100000; ++i)
        input += static_cast<char>((i * 131 + 7) & 0xff);
    const std::string whole = DigestInPieces(input, {input.size()});
    EXPECT_EQ(DigestInPieces(input, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 4099}), whole);
    EXPECT_EQ(DigestInPieces(input, {64}), whole);
    // A million 'a's: the well-known digest of that input.
    EXPECT_EQ(DigestInPieces(std::string(1000000, 'a'), {1000, 17}), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5Test, FinalClearsTheContext)
{
    Md5 md5;
    md5.Init();
    md5.Update("message ", 8);
    unsigned char digest[Md5::kDigestSize];
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "9b10c9985311d8a19afc271140d7258e");  // "message "

    // Nothing of the finished digest carries over: without Init the next
    // digest starts from the empty input.
    md5.Update("abc", 3);
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    // Nothing was added since the last Final, so this is the digest of the empty input.
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");

    // Init drops bytes added so far.
    md5.Update("zzz", 3);
    md5.Init();
    md5.Update("a", 1);
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "0cc175b9c0f1b6a831c399e269772661");
}

} // namespace
} // namespace Quorvane
