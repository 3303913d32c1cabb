#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"
#include "fuzz/UsbBootRequestExercise.h"

namespace Quorvane::Common {
namespace {

// Every input the fuzzer kept goes through the boot server's two stages
// without a crash, a read past a request, a bulk write beyond its
// announcement, a file opened that is not carried or a copy left behind
// (and, in an address-sanitizer build, without a bad read).
TEST(UsbBootFuzzCorpusTest, ReplaysTheFuzzCorpus)
{
    const std::filesystem::path corpus =
        std::filesystem::path(__FILE__).parent_path() / "../../../../../data/UsbBootRequestCorpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    TestSupport::TemporaryFolder temporary;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        Fuzzing::ExerciseUsbBootRequests(bytes.data(), bytes.size(), temporary.GetPath());
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
} // namespace Quorvane::Common
