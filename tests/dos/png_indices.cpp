// dos_png_indices SHOT.png [EXPECTED.pgm]: reads an 8-bit paletted PNG (a DOSBox capture,
// whose pixel values are the colour indices) and prints its size and palette entries 0 to 4.
// With a binary PGM of expected indices it also compares them pixel for pixel.
// Exit status: 0 same (or nothing to compare), 1 different, 2 unreadable input.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Indexed {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> pixels;
    std::vector<png_color> palette;
};

bool readPng(const char *name, Indexed &image) {
    FILE *file = std::fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    bool paletted = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (!paletted || png_get_bit_depth(png, info) != 8) {
        std::fprintf(stderr, "%s: not an 8-bit paletted PNG\n", name);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    image.palette.assign(colours, colours + count);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    std::vector<png_bytep> rows(image.height);
    for (unsigned y = 0; y < image.height; ++y) {
        rows[y] = &image.pixels[static_cast<size_t>(y) * image.width];
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

bool readPgm(const char *name, Indexed &image) {
    std::ifstream in(name, std::ios::binary);
    std::string magic;
    unsigned maximum = 0;
    in >> magic >> image.width >> image.height >> maximum;
    in.get();
    if (!in || magic != "P5" || maximum > 255) {
        return false;
    }
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    in.read(reinterpret_cast<char *>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
    return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: dos_png_indices SHOT.png [EXPECTED.pgm]\n");
        return 2;
    }
    Indexed shot;
    if (!readPng(argv[1], shot)) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 2;
    }
    std::printf("size %ux%u\n", shot.width, shot.height);
    for (size_t i = 0; i < 5 && i < shot.palette.size(); ++i) {
        std::printf("palette %zu %u %u %u\n", i, shot.palette[i].red, shot.palette[i].green,
                    shot.palette[i].blue);
    }
    if (argc == 2) {
        return 0;
    }
    Indexed expected;
    if (!readPgm(argv[2], expected)) {
        std::fprintf(stderr, "%s: cannot read\n", argv[2]);
        return 2;
    }
    if (expected.width != shot.width || expected.height != shot.height) {
        std::printf("different size: expected %ux%u\n", expected.width, expected.height);
        return 1;
    }
    size_t mismatches = 0;
    size_t first = 0;
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
        if (shot.pixels[i] != expected.pixels[i]) {
            if (mismatches++ == 0) {
                first = i;
            }
        }
    }
    if (mismatches == 0) {
        std::printf("same\n");
        return 0;
    }
    std::printf("mismatches %zu first at %zu,%zu: %u, expected %u\n", mismatches,
                first % shot.width, first / shot.width, shot.pixels[first], expected.pixels[first]);
    return 1;
}
