#include "rpcz/process_id_cache.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rpcz {
namespace internal {
namespace {

pid_t KernelProcessId() { return static_cast<pid_t>(::syscall(SYS_getpid)); }

// The cached id is the kernel's, in this process and, after a fork, in the
// child: a child that answered with its parent's id would let ZeroMQ use the
// parent's sockets there.
TEST(ProcessIdCache, AnswersTheKernelsIdHereAndInAForkedChild) {
    use_process_id_cache();
    const pid_t parent = getpid();
    EXPECT_EQ(parent, KernelProcessId());
    EXPECT_EQ(getpid(), parent);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const pid_t own = getpid();
        ::_exit(own == KernelProcessId() && own != parent && getpid() == own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(getpid(), parent);
}

}  // namespace
}  // namespace internal
}  // namespace rpcz
