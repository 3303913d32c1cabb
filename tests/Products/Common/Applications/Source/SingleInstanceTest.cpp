// The updater's one instance per user, home folder and display: the files'
// name, the user's folder, the lock, and the hand-over of a second start's
// command line over the socket, with peers that send what no start sends.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/SingleInstance.h"
#include "System/SendAll.h"
#include "TestSupport/Updater/MessageLoop.h"

namespace Quorvane::Common {
namespace SingleInstanceTests {

using TestSupport::RunMessageLoopUntil;

constexpr const char* kApplication = "tessaloom Updater 2.1.0";

// A folder of the test's own, removed with it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char folder[] = "/tmp/quorvane-single-instance-XXXXXX";
        if (::mkdtemp(folder) != nullptr)
            mPath = folder;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

TEST(SingleInstanceNameTest, TheNameFollowsTheHomeFolderAndTheDisplayAsTheyAreMeant)
{
    ScratchFolder scratch;
    const std::filesystem::path home = scratch.Path() / "home";
    std::filesystem::create_directories(home);
    std::filesystem::create_directory_symlink(home, scratch.Path() / "link");

    const std::string reference = SingleInstance::InstanceName(home.string(), ":1");
    EXPECT_EQ(reference.size(), 16u);
    EXPECT_EQ(reference.find_first_not_of("0123456789abcdef"), std::string::npos) << reference;
    const struct {
        std::string home;
        std::string display;
        bool same;
    } cases[] = {
        {home.string() + "/", ":1", true},
        {(scratch.Path() / "." / "home").string(), ":1", true},
        {(scratch.Path() / "link").string(), ":1", true},
        {home.string(), ":1.0", true},
        {home.string(), ":1.1", true},
        {(scratch.Path() / "other").string(), ":1", false},
        {home.string(), ":2", false},
        {home.string(), "", false},
        {home.string(), "otherhost:1", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(SingleInstance::InstanceName(row.home, row.display) == reference, row.same)
            << row.home << " " << row.display;
    // No display is the one the windowing system takes without one.
    EXPECT_EQ(SingleInstance::InstanceName(home.string(), ""), SingleInstance::InstanceName(home.string(), ":0.0"));
}

TEST(SingleInstanceNameTest, TheDisplayWithoutItsScreen)
{
    const struct {
        const char* display;
        const char* normalised;
    } cases[] = {
        {"", ":0"},
        {":0", ":0"},
        {":0.0", ":0"},
        {":12.3", ":12"},
        {"host:10.2", "host:10"},
        {"unix:1", "unix:1"},
        {":1.", ":1."},
        {":1.x", ":1.x"},
        {":.1", ":.1"},
        {"no display", "no display"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(SingleInstance::NormalisedDisplay(row.display), row.normalised) << row.display;
}

TEST(SingleInstanceFolderTest, TheUsersFolderIsMadeForThemAloneAndRefusedOtherwise)
{
    ScratchFolder scratch;
    std::string whyNot;
    const std::filesystem::path folder = SingleInstance::UserFolder(scratch.Path(), kApplication, ::getuid(), whyNot);
    ASSERT_EQ(folder, scratch.Path() / ("tessaloom-updater-2.1.0-" + std::to_string(::getuid()))) << whyNot;
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // Found again as it is.
    EXPECT_EQ(SingleInstance::UserFolder(scratch.Path(), kApplication, ::getuid(), whyNot), folder);

    // Refused: another user's (the folder for another uid, made here, is
    // this user's), open to others, not a folder, a link to a folder, too
    // long a path for the socket.
    const struct {
        const char* what;
        std::filesystem::path base;
        uid_t user;
        const char* says;
    } cases[] = {
        {"another user's", scratch.Path(), ::getuid() + 1, "belongs to another user"},
        {"open to others", scratch.Path() / "open", ::getuid(), "others may enter"},
        {"a file", scratch.Path() / "file", ::getuid(), "is not a folder"},
        {"a link", scratch.Path() / "link", ::getuid(), "is not a folder"},
        {"too long", scratch.Path() / std::string(80, 'x'), ::getuid(), "too long a path"},
    };
    const std::string name = "tessaloom-updater-2.1.0-" + std::to_string(::getuid());
    std::filesystem::create_directories(scratch.Path() / "open" / name);
    ::chmod((scratch.Path() / "open" / name).c_str(), 0755);
    std::filesystem::create_directories(scratch.Path() / "file");
    std::ofstream(scratch.Path() / "file" / name) << "not a folder";
    std::filesystem::create_directories(scratch.Path() / "link");
    std::filesystem::create_directory_symlink(folder, scratch.Path() / "link" / name);
    for (const auto& row : cases) {
        whyNot.clear();
        EXPECT_TRUE(SingleInstance::UserFolder(row.base, kApplication, row.user, whyNot).empty()) << row.what;
        EXPECT_NE(whyNot.find(row.says), std::string::npos) << row.what << ": " << whyNot;
    }
}

// The instance and second starts in one process: a second start waits for
// the instance's answer, which the message loop gives, so it runs on a
// thread of its own while the test runs the loop.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_FALSE(mScratch.Path().empty());
        std::string whyNot;
        mFolder = SingleInstance::UserFolder(mScratch.Path(), kApplication, ::getuid(), whyNot);
        ASSERT_FALSE(mFolder.empty()) << whyNot;
    }
    void TearDown() override { mJuce.reset(); }

    std::unique_ptr<SingleInstance> Make(const std::string& name = "0123456789abcdef")
    {
        return std::make_unique<SingleInstance>(mFolder, name);
    }

    // `work` on a thread of its own, the message loop run until it is done.
    template <class Work>
    auto WhileTheLoopRuns(Work work)
    {
        auto done = std::async(std::launch::async, work);
        EXPECT_TRUE(RunMessageLoopUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(60)));
        return done.get();
    }

    // A second start's hand-over of `commandLine`.
    SingleInstance::Claim HandOver(const std::string& commandLine, const std::string& name = "0123456789abcdef")
    {
        return WhileTheLoopRuns([this, commandLine, name] { return Make(name)->ClaimOrHandOver(commandLine); });
    }

    // What a peer of the socket gets back for `bytes` and the end of its
    // stream.
    std::string Exchange(const std::filesystem::path& socketPath, const std::string& bytes)
    {
        return WhileTheLoopRuns([socketPath, bytes] {
            const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
            std::string answer;
            if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                SendAll(peer, bytes);
                ::shutdown(peer, SHUT_WR);
                char buffer[256];
                ssize_t count = 0;
                while ((count = ::read(peer, buffer, sizeof buffer)) > 0)
                    answer.append(buffer, static_cast<std::size_t>(count));
            }
            ::close(peer);
            return answer;
        });
    }

    ScratchFolder mScratch;
    std::filesystem::path mFolder;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
};

TEST_F(SingleInstanceTest, TheFirstStartIsTheInstanceAndASecondHandsItsCommandLineToIt)
{
    auto first = Make();
    const SingleInstance::Claim claimed = first->ClaimOrHandOver("--connect 127.0.0.1:50000");
    ASSERT_EQ(claimed.outcome, SingleInstance::Outcome::kFirst) << claimed.whyNot;
    EXPECT_EQ(claimed.whyNot, "");
    EXPECT_TRUE(first->IsTheInstance());
    std::vector<std::string> received;
    ASSERT_TRUE(first->Listen([&](const std::string& commandLine) { received.push_back(commandLine); }));

    // Second starts, one after the other: each handed over, in its words
    // (any UTF-8 text, none at all), to this process.
    const std::vector<std::string> commandLines{"--connect 192.168.1.20:50000",
                                                "--connect \"Zarn tessaloom \xc3\xbc\"", ""};
    for (const std::string& commandLine : commandLines) {
        const SingleInstance::Claim claim = HandOver(commandLine);
        EXPECT_EQ(claim.outcome, SingleInstance::Outcome::kHandedOver) << claim.whyNot;
        EXPECT_EQ(claim.runningProcess, ::getpid());
    }
    EXPECT_TRUE(RunMessageLoopUntil([&] { return received.size() == commandLines.size(); }));
    EXPECT_EQ(received, commandLines);

    // Another home folder or display (another name) is an instance of its
    // own.
    auto other = Make("fedcba9876543210");
    EXPECT_EQ(other->ClaimOrHandOver("").outcome, SingleInstance::Outcome::kFirst);

    // Once the instance has gone (its socket with it), the next start is the
    // instance.
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(mFolder / "0123456789abcdef.socket"));
    EXPECT_TRUE(std::filesystem::exists(mFolder / "0123456789abcdef.lock"));
    auto next = Make();
    EXPECT_EQ(next->ClaimOrHandOver("").outcome, SingleInstance::Outcome::kFirst);
    EXPECT_TRUE(std::filesystem::exists(mFolder / "0123456789abcdef.socket"));
}

TEST_F(SingleInstanceTest, AnInstanceThatCannotBeReachedFailsTheSecondStartAfterItsTime)
{
    auto first = Make();
    ASSERT_EQ(first->ClaimOrHandOver("").outcome, SingleInstance::Outcome::kFirst);
    // Not listening yet: the connection waits, unanswered.
    const auto start = std::chrono::steady_clock::now();
    SingleInstance::Claim claim = Make()->ClaimOrHandOver("", std::chrono::milliseconds(300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(claim.outcome, SingleInstance::Outcome::kFailed);
    EXPECT_NE(claim.whyNot.find("could not be reached within 300 ms (it did not answer)"), std::string::npos)
        << claim.whyNot;

    // Its socket gone (removed by hand): the lock holder is tried until the
    // time is over.
    std::filesystem::remove(first->SocketPath());
    claim = Make()->ClaimOrHandOver("", std::chrono::milliseconds(100));
    EXPECT_EQ(claim.outcome, SingleInstance::Outcome::kFailed);
    EXPECT_NE(claim.whyNot.find("does not answer"), std::string::npos) << claim.whyNot;

    // A command line longer than any start's is refused before anything.
    claim = Make()->ClaimOrHandOver(std::string(SingleInstance::kMaxCommandLineBytes + 1, 'x'));
    EXPECT_EQ(claim.outcome, SingleInstance::Outcome::kFailed);
    EXPECT_NE(claim.whyNot.find("longer than 65536 bytes"), std::string::npos) << claim.whyNot;
}

TEST_F(SingleInstanceTest, APeerThatSendsNoCommandLineIsRefusedAndTheInstanceGoesOn)
{
    auto first = Make();
    ASSERT_EQ(first->ClaimOrHandOver("").outcome, SingleInstance::Outcome::kFirst);
    std::vector<std::string> received;
    ASSERT_TRUE(first->Listen([&](const std::string& commandLine) { received.push_back(commandLine); }));

    const struct {
        const char* what;
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"not UTF-8", "--connect \xff\xfe", "REFUSED the command line is not UTF-8 text\n"},
        {"a NUL", std::string("--connect\0x", 11), "REFUSED the command line is not UTF-8 text\n"},
        {"too long", std::string(SingleInstance::kMaxCommandLineBytes + 1, 'x'),
         "REFUSED the command line is longer than 65536 bytes\n"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(Exchange(first->SocketPath(), row.bytes), row.answer) << row.what;
    EXPECT_TRUE(received.empty());

    // A start's hand-over is taken as before.
    const SingleInstance::Claim claim = HandOver("--connect 127.0.0.1:50000");
    EXPECT_EQ(claim.outcome, SingleInstance::Outcome::kHandedOver) << claim.whyNot;
    EXPECT_TRUE(RunMessageLoopUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received, std::vector<std::string>{"--connect 127.0.0.1:50000"});
}

} // namespace SingleInstanceTests
} // namespace Quorvane::Common
