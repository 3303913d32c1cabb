#pragma once

// A benchmark program's main: the benchmarks asked for on the command line,
// reported through `reporter` (whose summary rows follow the table).

#include <benchmark/benchmark.h>

namespace Quorvane {

inline int RunBenchmarksWithReporter(int argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace Quorvane
