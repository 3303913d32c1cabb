// The entry of the instrument program.

#include "Products/Tessal8/Product/Tessal8MainApp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("started\n");
    std::fflush(stdout);
    Quorvane::Tessal8::Tessal8MainApp app;
    return app.Main(argc, argv);
}
