// picture_files.cpp - the two formats of the game's pictures, Windows bitmaps and
// TGA, judged before the library's loader sees a file.
//
// The library's readers trust every field of a header: a run-length coded or
// bit-field bitmap, a colour map larger than their palette, a depth that disagrees
// with the image type, or a side of 60,000 pixels makes them write past their
// buffers, allocate gigabytes or spin. And a file cut short loads as garbage, since
// they fill what is missing with what they read past its end. The game needs none
// of that: the project draws its nine pictures itself (tools/make_pictures.cpp,
// through the library's save_bmp and save_tga at 24 bits), so what the library's
// own writers make of a true-colour picture is read, and everything else is
// refused before the library is called:
//
// - BMP: "BM", the 40-byte Windows header, one plane, 24 bits per pixel,
//   uncompressed, rows bottom-up (a positive height), no colour table (no colours
//   used or important), the pixels right after the header at byte 54, the image
//   size and the file size in the header those of the rows (each padded to four
//   bytes), and the file exactly that long.
// - TGA: image type 2 (raw true colour) or 10 (run-length coded true colour), no
//   colour map (its type and every one of its fields 0), no image ID, 24 bits per
//   pixel, or 16 (5-5-5, what save_tga writes of a 15- or 16-bit picture such as
//   the game's screen), descriptor 0 (rows bottom-up, no alpha), and the file
//   ending where its pixels end; every run-length packet stays within its row, as
//   the format asks and the library's row-by-row reader needs.
// - Both: width and height from 1 to 1024. The largest picture the game draws is
//   the 202 x 202 explosion and none needs more than the 800 x 600 screen, so 1024
//   holds every real picture with room to spare, while it keeps a file under 5 MB
//   and a loaded picture under 4 MB, checked in milliseconds.
//
// The fields the library ignores (BMP's reserved words and pixels per metre, TGA's
// origin) are not looked at.
#include "picture_files.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int64_t MAX_SIDE = 1024;

using bytes = std::vector<unsigned char>;

// A reason, worded to follow "NAME: ".
std::string reason(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string reason(const char *fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

bool side_fits(int64_t side)
{
    return side >= 1 && side <= MAX_SIDE;
}

std::string bad_size(const char *format, int64_t width, int64_t height)
{
    return reason("%s of %lld x %lld pixels is not supported (each side 1 to %lld)", format,
                  static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<long long>(MAX_SIDE));
}

// The file's length against the length its pixels make it.
std::string length_fault(int64_t length, int64_t expected)
{
    if (length < expected)
        return reason("the file is cut short: %lld of its %lld bytes", static_cast<long long>(length),
                      static_cast<long long>(expected));
    if (length > expected)
        return reason("the file is %lld bytes long but its pixels end at byte %lld: trailing bytes are not supported",
                      static_cast<long long>(length), static_cast<long long>(expected));
    return "";
}

// Reads the little-endian fields of a header one after the other, in file order.
class field_reader {
public:
    explicit field_reader(const unsigned char *bytes) : at_(bytes) {}
    uint8_t u8() { return *at_++; }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return take(4); }
    int32_t s32() { return static_cast<int32_t>(take(4)); }

private:
    uint32_t take(int count)
    {
        uint32_t value = 0;
        for (int i = count - 1; i >= 0; i--)
            value = value << 8 | at_[i];
        at_ += count;
        return value;
    }
    const unsigned char *at_;
};

// ---- Windows bitmaps ----

constexpr size_t BMP_FILE_HEADER_SIZE = 14, BMP_INFO_HEADER_SIZE = 40;
constexpr size_t BMP_HEADER = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE;
constexpr uint16_t BMP_SIGNATURE = 'B' | 'M' << 8;
constexpr uint32_t BMP_UNCOMPRESSED = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_BIT_FIELDS = 3;
constexpr int BMP_BITS_PER_PIXEL = 24;
constexpr int64_t BMP_BYTES_PER_PIXEL = BMP_BITS_PER_PIXEL / 8;
constexpr int64_t BMP_ROW_ALIGN = 4;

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
    uint32_t image_size;    // bytes of pixels, padding included
    int32_t x_pixels_per_metre, y_pixels_per_metre;
    uint32_t colours_used, colours_important;
};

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

std::string bmp_coding_fault(const bmp_info_header &info)
{
    if (info.compression == BMP_RLE8 || info.compression == BMP_RLE4)
        return "run-length coded BMP is not supported";
    if (info.compression == BMP_BIT_FIELDS)
        return "BMP with bit-fields is not supported";
    if (info.compression != BMP_UNCOMPRESSED)
        return reason("BMP compression %u is not supported", info.compression);
    if (info.bits_per_pixel != BMP_BITS_PER_PIXEL)
        return reason("%u-bit BMP is not supported (only 24-bit)", info.bits_per_pixel);
    if (info.planes != 1)
        return reason("BMP with %u colour planes is not supported", info.planes);
    if (info.colours_used != 0 || info.colours_important != 0)
        return reason("BMP with a colour table is not supported (%u colours used, %u important)",
                      info.colours_used, info.colours_important);
    return "";
}

// The header alone: what the file must be, before its length is looked at.
std::string bmp_header_fault(const bmp_file_header &file, const bmp_info_header &info)
{
    if (file.signature != BMP_SIGNATURE)
        return "not a BMP picture (it does not start with \"BM\")";
    if (info.header_size != BMP_INFO_HEADER_SIZE)
        return reason("BMP with a %u-byte header is not supported (only the 40-byte Windows header)",
                      info.header_size);
    if (std::string fault = bmp_coding_fault(info); !fault.empty())
        return fault;
    if (info.height < 0)
        return "top-down BMP is not supported";
    if (!side_fits(info.width) || !side_fits(info.height))
        return bad_size("BMP", info.width, info.height);
    if (file.pixels_at != BMP_HEADER)
        return reason("BMP whose pixels start at byte %u is not supported (only at 54, after the header)",
                      file.pixels_at);
    return "";
}

int64_t bmp_image_size(const bmp_info_header &info)
{
    const int64_t row = (info.width * BMP_BYTES_PER_PIXEL + BMP_ROW_ALIGN - 1) / BMP_ROW_ALIGN * BMP_ROW_ALIGN;
    return row * info.height;
}

std::string bmp_fault(FILE *f, int64_t length)
{
    unsigned char header[BMP_HEADER];
    if (length < static_cast<int64_t>(BMP_HEADER) || fread(header, 1, sizeof header, f) != sizeof header)
        return reason("too short for a BMP picture (%lld bytes)", static_cast<long long>(length));
    bmp_file_header file;
    bmp_info_header info;
    read_bmp_header(header, file, info);
    if (std::string fault = bmp_header_fault(file, info); !fault.empty())
        return fault;
    const int64_t image = bmp_image_size(info);
    if (info.image_size != image)
        return reason("the header's image size, %u bytes, is not that of %d x %d pixels (%lld)",
                      info.image_size, info.width, info.height, static_cast<long long>(image));
    const int64_t whole = static_cast<int64_t>(BMP_HEADER) + image;
    if (file.file_size != whole)
        return reason("the header's file size, %u bytes, is not that of %d x %d pixels (%lld)",
                      file.file_size, info.width, info.height, static_cast<long long>(whole));
    return length_fault(length, whole);
}

// ---- TGA ----

constexpr size_t TGA_HEADER = 18;
constexpr uint8_t TGA_RAW_TRUE_COLOUR = 2, TGA_CODED_TRUE_COLOUR = 10;
constexpr uint8_t TGA_CODED_BIT = 8;  // types 9 to 11 are types 1 to 3 run-length coded
constexpr uint8_t TGA_NO_DATA = 0, TGA_COLOUR_MAPPED = 1, TGA_GREY = 3;
constexpr int TGA_TRUE_COLOUR_BITS = 24, TGA_HIGH_COLOUR_BITS = 16;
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

std::string tga_type_fault(uint8_t image_type)
{
    if (image_type == TGA_RAW_TRUE_COLOUR || image_type == TGA_CODED_TRUE_COLOUR)
        return "";
    const auto uncoded = static_cast<uint8_t>(image_type & ~TGA_CODED_BIT);
    if (uncoded == TGA_COLOUR_MAPPED)
        return "colour-mapped TGA is not supported";
    if (uncoded == TGA_GREY)
        return "grey-scale TGA is not supported";
    if (image_type == TGA_NO_DATA)
        return "TGA without image data is not supported";
    return reason("TGA image type %u is not supported", image_type);
}

std::string tga_header_fault(const tga_header &h)
{
    if (std::string fault = tga_type_fault(h.image_type); !fault.empty())
        return fault;
    if (h.colour_map_type != 0)
        return "TGA with a colour map is not supported";
    if (h.map_first != 0 || h.map_length != 0 || h.map_entry_bits != 0)
        return reason("TGA without a colour map whose header describes one (first %u, %u entries of %u bits) is not supported",
                      h.map_first, h.map_length, h.map_entry_bits);
    if (h.bits_per_pixel != TGA_TRUE_COLOUR_BITS && h.bits_per_pixel != TGA_HIGH_COLOUR_BITS)
        return reason("%u-bit TGA is not supported (only 16-bit and 24-bit)", h.bits_per_pixel);
    if (h.id_length != 0)
        return "TGA with an image ID is not supported";
    if (h.descriptor != 0)
        return reason("TGA with image descriptor %u is not supported (only 0: rows bottom-up, no alpha)",
                      h.descriptor);
    if (!side_fits(h.width) || !side_fits(h.height))
        return bad_size("TGA", h.width, h.height);
    return "";
}

// Walks the run-length packets without decoding them. A packet that runs on into
// the next row is refused: the library's reader decodes row by row and would write
// the rest past the end of its row buffer.
std::string tga_packets_fault(const bytes &data, const tga_header &h)
{
    const int64_t width = h.width, pixels = width * h.height, depth = h.bits_per_pixel / 8;
    size_t at = 0;
    for (int64_t done = 0; done < pixels;) {
        if (at >= data.size())
            return reason("the file is cut short: its packets end after %lld of %lld pixels",
                          static_cast<long long>(done), static_cast<long long>(pixels));
        const unsigned packet = data[at];
        const int64_t count = (packet & TGA_COUNT_BITS) + 1;
        if (done % width + count > width)
            return reason("a run-length packet runs across the end of row %lld, which is not supported",
                          static_cast<long long>(done / width));
        at += 1 + static_cast<size_t>(((packet & TGA_RUN_BIT) ? 1 : count) * depth);
        done += count;
    }
    return length_fault(static_cast<int64_t>(TGA_HEADER + data.size()),
                        static_cast<int64_t>(TGA_HEADER + at));
}

std::string tga_fault(FILE *f, int64_t length)
{
    unsigned char header[TGA_HEADER];
    if (length < static_cast<int64_t>(TGA_HEADER) || fread(header, 1, sizeof header, f) != sizeof header)
        return reason("too short for a TGA picture (%lld bytes)", static_cast<long long>(length));
    const tga_header h = read_tga_header(header);
    if (std::string fault = tga_header_fault(h); !fault.empty())
        return fault;
    const int64_t pixels = int64_t{h.width} * h.height, depth = h.bits_per_pixel / 8;
    const int64_t body = length - static_cast<int64_t>(TGA_HEADER);
    if (h.image_type == TGA_RAW_TRUE_COLOUR)
        return length_fault(length, static_cast<int64_t>(TGA_HEADER) + pixels * depth);
    // No packet is shorter than a pixel and its count byte: a longer file holds
    // bytes no packet reads, and is refused before it is read.
    if (body > pixels * (1 + depth))
        return reason("%lld bytes are more than %u x %u run-length coded pixels can take",
                      static_cast<long long>(length), h.width, h.height);
    bytes data(static_cast<size_t>(body));
    if (fread(data.data(), 1, data.size(), f) != data.size())
        return "the file could not be read to its end";
    return tga_packets_fault(data, h);
}

// ---- the file ----

struct file_closer {
    void operator()(FILE *f) const { fclose(f); }
};

bool has_extension(const char *name, const char *extension)
{
    const char *dot = strrchr(name, '.');
    return dot != nullptr && strcasecmp(dot, extension) == 0;
}

std::string file_fault(const char *name)
{
    const bool bmp = has_extension(name, ".bmp");
    if (!bmp && !has_extension(name, ".tga"))
        return "only BMP and TGA pictures are supported";
    // Opened before it is looked at: a named pipe is refused once a writer comes.
    const std::unique_ptr<FILE, file_closer> f(fopen(name, "rb"));
    if (f == nullptr)
        return reason("cannot be opened: %s", strerror(errno));
    struct stat about;
    if (fstat(fileno(f.get()), &about) != 0)
        return reason("cannot be examined: %s", strerror(errno));
    if (!S_ISREG(about.st_mode))
        return "not a regular file";
    const int64_t length = about.st_size;
    return bmp ? bmp_fault(f.get(), length) : tga_fault(f.get(), length);
}

}  // namespace

std::string picture_fault(const char *name)
{
    const std::string fault = file_fault(name);
    return fault.empty() ? fault : std::string(name) + ": " + fault;
}
