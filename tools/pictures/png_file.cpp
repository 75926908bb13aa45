// png_file.cpp - pictures written as PNG files, through libpng.
#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int ALPHA_DEPTH = 32;  // the only depth whose pixels carry an alpha channel

struct file_closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The bitmap's pixels as 8-bit rows, RGBA or RGB.
std::vector<png_byte> channel_rows(BITMAP *picture, bool alpha)
{
    const int depth = bitmap_color_depth(picture);
    std::vector<png_byte> bytes;
    for (int y = 0; y < picture->h; ++y) {
        for (int x = 0; x < picture->w; ++x) {
            const int pixel = getpixel(picture, x, y);
            bytes.push_back(static_cast<png_byte>(getr_depth(depth, pixel)));
            bytes.push_back(static_cast<png_byte>(getg_depth(depth, pixel)));
            bytes.push_back(static_cast<png_byte>(getb_depth(depth, pixel)));
            if (alpha) {
                bytes.push_back(static_cast<png_byte>(geta32(pixel)));
            }
        }
    }
    return bytes;
}

}  // namespace

bool save_png(const std::string &path, BITMAP *picture)
{
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const bool alpha = bitmap_color_depth(picture) == ALPHA_DEPTH;
    std::vector<png_byte> bytes = channel_rows(picture, alpha);
    std::vector<png_bytep> rows;
    const std::size_t stride = static_cast<std::size_t>(picture->w) * (alpha ? 4 : 3);
    for (int y = 0; y < picture->h; ++y) {
        rows.push_back(bytes.data() + static_cast<std::size_t>(y) * stride);
    }
    // libpng reports its errors by a long jump back here; nothing below owns
    // a destructor that the jump would skip.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture->w), static_cast<png_uint_32>(picture->h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
