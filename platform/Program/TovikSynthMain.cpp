// The entry of the instrument program.

#include "platform/MainApp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("started\n");
    std::fflush(stdout);
    Quorvane::TovikPi::MainApp app;
    return app.Main(argc, argv);
}
