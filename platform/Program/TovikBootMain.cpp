// The development machine's boot of the instrument program: the recovery
// step and the program, again after each reboot it records (see
// platform/DevBoot/Supervisor.h). `make run` starts TovikSynth through it:
//
//   TovikBoot <program> [program arguments ...]
//
// QUORVANE_SYSTEM_ROOT names the sandbox system root. The exit status is the
// program's; a program ended by a signal ends this process by the same one.

#include "platform/DevBoot/Supervisor.h"
#include "Products/Tessal8/Product/Tessal8Product.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [program arguments ...]\n", argv[0]);
        return 2;
    }
    Quorvane::DevBoot::SupervisorOptions options;
    options.bootLines = {Quorvane::Tessal8::Product::kBootInitramfsLine, Quorvane::Tessal8::Product::kBootKernelLine};
    const Quorvane::DevBoot::SupervisorEnd end =
        Quorvane::DevBoot::Supervise(std::vector<std::string>(argv + 1, argv + argc), options);
    if (end.signal != 0) {
        std::fflush(nullptr);
        ::signal(end.signal, SIG_DFL);
        ::raise(end.signal);
    }
    return end.exitStatus;
}
