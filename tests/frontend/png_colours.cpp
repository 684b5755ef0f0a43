// Prints how many distinct colours a PNG written by the program holds, for the windowed run's
// script: a picture that came out black, or any single colour, prints 1.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "png_reader.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_colours FILE.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    png_image image;
    std::string error;
    if (!in || !read_png(bytes.str(), image, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.empty() ? "cannot be read" : error.c_str());
        return 1;
    }
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) colours.insert(image.pixel(x, y));
    std::printf("%zu\n", colours.size());
    return 0;
}
