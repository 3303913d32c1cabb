// ShapeTableWriter stored-shape-curves <output file>
//
// Writes the Shape lane's fifty stored curves as C++ source, the form
// committed as core/Parameter/Catalogue/StoredShapeCurves.cpp.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ShapeTableWriter/ShapeCurveDesign.h"

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "stored-shape-curves") != 0) {
        std::fprintf(stderr, "usage: ShapeTableWriter stored-shape-curves <output file>\n");
        return 2;
    }
    const std::string source = Quorvane::ShapeCurves::WriteStoredCurveSource();
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << source;
    output.close();
    if (!output) {
        std::fprintf(stderr, "ShapeTableWriter: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
