// Prints how many distinct colours a PNG written by the program holds, for the windowed run's
// script: a picture that came out black, or any single colour, prints 1.
#include <cstdio>
#include <set>

#include "png_reader.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_colours FILE.png\n");
        return 2;
    }
    png_image image;
    std::string error;
    if (!read_png_file(argv[1], image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) colours.insert(image.pixel(x, y));
    std::printf("%zu\n", colours.size());
    return 0;
}
