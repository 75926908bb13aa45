// picture_files.cpp - the two formats of the game's pictures, Windows bitmaps and
// TGA, read far enough to judge a file before the library's loader sees it.
//
// The library's readers make a picture of the size the header gives and fill what
// the file lacks with what they read past its end, so a truncated picture would
// load as garbage. These check that the file holds every byte its header announces;
// a file whose header they cannot read is left for the library to judge.
#include "picture_files.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads the little-endian fields of a header one after the other, in file order.
class field_reader {
public:
    explicit field_reader(const unsigned char *bytes) : at_(bytes) {}
    uint8_t u8() { return *at_++; }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return take(4); }
    int32_t s32() { return static_cast<int32_t>(take(4)); }

private:
    uint32_t take(int bytes)
    {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; i--)
            value = value << 8 | at_[i];
        at_ += bytes;
        return value;
    }
    const unsigned char *at_;
};

// ---- Windows bitmaps ----

constexpr size_t BMP_FILE_HEADER_SIZE = 14, BMP_INFO_HEADER_SIZE = 40;
constexpr size_t BMP_HEADER = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE;
constexpr uint32_t BMP_UNCOMPRESSED = 0;

struct bmp_file_header {
    uint16_t signature;     // "BM"
    uint32_t file_size;     // bytes, as the writer counted them
    uint32_t reserved;
    uint32_t pixels_at;     // offset of the first row of pixels from the file's start
};

// The Windows 3 info header (BITMAPINFOHEADER).
struct bmp_info_header {
    uint32_t header_size;
    int32_t width;
    int32_t height;         // negative when the rows run top-down
    uint16_t planes;
    uint16_t bits_per_pixel;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pixels_per_metre, y_pixels_per_metre;
    uint32_t colours_used, colours_important;
};

constexpr uint16_t BMP_SIGNATURE = 'B' | 'M' << 8;

void read_bmp_header(const unsigned char *bytes, bmp_file_header &file, bmp_info_header &info)
{
    field_reader r(bytes);
    file.signature = r.u16();
    file.file_size = r.u32();
    file.reserved = r.u32();
    file.pixels_at = r.u32();
    info.header_size = r.u32();
    info.width = r.s32();
    info.height = r.s32();
    info.planes = r.u16();
    info.bits_per_pixel = r.u16();
    info.compression = r.u32();
    info.image_size = r.u32();
    info.x_pixels_per_metre = r.s32();
    info.y_pixels_per_metre = r.s32();
    info.colours_used = r.u32();
    info.colours_important = r.u32();
}

uint64_t magnitude(int32_t side)
{
    return static_cast<uint64_t>(std::llabs(int64_t{side}));
}

bool bmp_complete(FILE *f, uint64_t size)
{
    unsigned char bytes[BMP_HEADER];
    if (fread(bytes, 1, sizeof bytes, f) != sizeof bytes)
        return true;
    bmp_file_header file;
    bmp_info_header info;
    read_bmp_header(bytes, file, info);
    if (file.signature != BMP_SIGNATURE)
        return true;
    if (info.compression != BMP_UNCOMPRESSED)
        return size >= file.file_size;
    const uint64_t width = magnitude(info.width), height = magnitude(info.height);
    const uint64_t row = (width * info.bits_per_pixel + 31) / 32 * 4;  // rows pad to 4 bytes
    return size >= file.pixels_at + row * height;
}

// ---- TGA ----

constexpr size_t TGA_HEADER = 18;
constexpr uint8_t TGA_FIRST_RUN_LENGTH_TYPE = 9;  // types 9 to 11 are 1 to 3 run-length coded
constexpr unsigned TGA_RUN_BIT = 0x80, TGA_COUNT_BITS = 0x7f;

struct tga_header {
    uint8_t id_length;         // bytes of free text after the header
    uint8_t colour_map_type;   // 1 when a colour map follows
    uint8_t image_type;
    uint16_t map_first;        // first entry of the colour map
    uint16_t map_length;       // entries
    uint8_t map_entry_bits;
    uint16_t x_origin, y_origin;
    uint16_t width, height;
    uint8_t bits_per_pixel;
    uint8_t descriptor;        // alpha bits and the corner the rows start from
};

tga_header read_tga_header(const unsigned char *bytes)
{
    field_reader r(bytes);
    tga_header h;
    h.id_length = r.u8();
    h.colour_map_type = r.u8();
    h.image_type = r.u8();
    h.map_first = r.u16();
    h.map_length = r.u16();
    h.map_entry_bits = r.u8();
    h.x_origin = r.u16();
    h.y_origin = r.u16();
    h.width = r.u16();
    h.height = r.u16();
    h.bits_per_pixel = r.u8();
    h.descriptor = r.u8();
    return h;
}

uint64_t bytes_per(unsigned bits)
{
    return (bits + 7u) / 8;
}

// Walks the run-length packets without decoding them. A packet that runs on into
// the next row is refused too: the library's reader decodes row by row and would
// write the rest past the end of its row buffer.
bool tga_runs_complete(FILE *f, uint64_t size, uint64_t at, uint64_t width, uint64_t pixels,
                       uint64_t depth)
{
    for (uint64_t done = 0; done < pixels;) {
        if (at >= size || fseek(f, static_cast<long>(at), SEEK_SET) != 0)
            return false;
        const int packet = fgetc(f);
        if (packet == EOF)
            return false;
        const uint64_t count = (packet & TGA_COUNT_BITS) + 1;
        if (done % width + count > width)
            return false;
        at += 1 + ((packet & TGA_RUN_BIT) ? 1 : count) * depth;
        done += count;
    }
    return size >= at;
}

bool tga_complete(FILE *f, uint64_t size)
{
    unsigned char bytes[TGA_HEADER];
    if (fread(bytes, 1, sizeof bytes, f) != sizeof bytes)
        return true;
    const tga_header h = read_tga_header(bytes);
    const uint64_t map = h.map_length * bytes_per(h.map_entry_bits);
    const uint64_t start = TGA_HEADER + h.id_length + map;
    const uint64_t width = h.width;
    const uint64_t pixels = width * h.height;
    const uint64_t depth = bytes_per(h.bits_per_pixel);
    if (h.image_type >= TGA_FIRST_RUN_LENGTH_TYPE)
        return tga_runs_complete(f, size, start, width, pixels, depth);
    return size >= start + pixels * depth;
}

}  // namespace

bool picture_complete(const char *name)
{
    FILE *f = fopen(name, "rb");
    if (f == nullptr)
        return true;
    bool complete = true;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long size = ftell(f);
        rewind(f);
        const char *ext = strrchr(name, '.');
        if (size >= 0 && ext != nullptr && strcasecmp(ext, ".bmp") == 0)
            complete = bmp_complete(f, static_cast<uint64_t>(size));
        else if (size >= 0 && ext != nullptr && strcasecmp(ext, ".tga") == 0)
            complete = tga_complete(f, static_cast<uint64_t>(size));
    }
    fclose(f);
    return complete;
}
