// EffectTableWriter <table> <output file>
//
// Writes one of the effect units' designed constant tables as C++ source,
// the form committed beside the unit:
//   wave-shaper-curves   Modules/Effects/WaveShaper/WaveShaperCurveTables.cpp
//   guitar-amp-tables    Modules/Effects/GuitarAmp/GuitarAmpSectionTables.cpp
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "EffectTableWriter/GuitarAmpTableDesign.h"
#include "EffectTableWriter/WaveShaperCurveDesign.h"

namespace {

void PrintUsage()
{
    std::fprintf(stderr, "usage: EffectTableWriter wave-shaper-curves|guitar-amp-tables <output file>\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        PrintUsage();
        return 2;
    }
    std::string source;
    if (std::strcmp(argv[1], "wave-shaper-curves") == 0) {
        source = Quorvane::EffectTables::WriteWaveShaperCurveSource();
    } else if (std::strcmp(argv[1], "guitar-amp-tables") == 0) {
        source = Quorvane::EffectTables::WriteGuitarAmpTableSource();
    } else {
        std::fprintf(stderr, "EffectTableWriter: unknown table \"%s\"\n", argv[1]);
        PrintUsage();
        return 2;
    }
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << source;
    output.close();
    if (!output) {
        std::fprintf(stderr, "EffectTableWriter: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
