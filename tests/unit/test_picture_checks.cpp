// The checks every picture file passes before the library's loader sees it. The
// formats the library's own writers make of the game's pictures load as the
// library reads them;
// every other file, a hostile header of each kind the loaders mishandle or a file
// cut short, stops start-up with status 2 and a line that names the file and says
// what is wrong, before the line that says which picture could not be loaded.
#include "picture_files.h"
#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>

using PictureChecksTest = GameTest;

namespace {

using bytes = std::vector<unsigned char>;

// Removed when the test's process ends.
std::string scratch_path(const std::string &name)
{
    // The folder is made on the first call and shared by all later ones, so the same name gives
    // the same path each time. That is why the tests remove their files when they finish and can
    // all reuse names such as "a.bmp".
    static const scratch_dir dir("gvx-unit-pictures-checked");
    return dir.file(name);
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, not an
// error.
bytes read_all(const std::string &path)
{
    // Binary mode and a stream buffer iterator keep each byte as it is: formatted reading would
    // skip bytes that look like white space.
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held before, since opening an output stream this way truncates it.
void write_all(const std::string &path, const bytes &data)
{
    // The stream is a temporary, closed at the end of this statement. The bytes are therefore on
    // disk before a loader or a child process opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

// Where the fields of the two headers lie, counted from the file's first byte.
namespace bmp_at {
// These are offsets, not values: HEADER_SIZE is where the second header states its own length, 14
// bytes in. That header is 40 bytes long in the form accepted here, so the pixels start at 14 + 40
// = 54.
constexpr size_t SIGNATURE = 0, FILE_SIZE = 2, PIXELS_AT = 10, HEADER_SIZE = 14, WIDTH = 18,
                 HEIGHT = 22, PLANES = 26, BITS = 28, COMPRESSION = 30, IMAGE_SIZE = 34,
                 COLOURS_USED = 46, COLOURS_IMPORTANT = 50;
}
namespace tga_at {
// The header is 18 bytes long and DESCRIPTOR is its last byte. With no image ID and no colour map,
// the pixels or packets follow at once.
constexpr size_t ID_LENGTH = 0, MAP_TYPE = 1, IMAGE_TYPE = 2, MAP_FIRST = 3, MAP_LENGTH = 5,
                 MAP_BITS = 7, WIDTH = 12, HEIGHT = 14, BITS = 16, DESCRIPTOR = 17;
}

// One header field to overwrite, used by patched().
struct field {
    size_t at;
    // Only the low bytes that fit in width are written. Negative numbers are cast first, so a
    // height of -3 goes in as 0xFFFFFFFD.
    uint32_t value;
    int width;  // bytes
};

// Works on its own copy of the bytes and returns it, so the caller's picture stays as it was.
// Fields are written in the order given, and a later one wins where two overlap.
bytes patched(bytes data, std::initializer_list<field> fields)
{
    // Both formats store numbers with the low byte first. A map length of 300 is 0x012C, so 0x2C
    // goes to byte 5 and 0x01 to byte 6. at() throws if a field lies past the end of the data,
    // instead of writing outside it.
    for (const field &f : fields)
        for (int i = 0; i < f.width; i++)
            data.at(f.at + i) = static_cast<unsigned char>(f.value >> (8 * i));
    return data;
}

// The second argument is the number of bytes to drop from the end, not the number to keep:
// cut(small_bmp(), 49) leaves 53 of 102 bytes, one short of the two headers.
bytes cut(bytes data, size_t drop)
{
    // The expectation records the mistake but does not stop the function, so the min() below is
    // still needed to keep the erase inside the vector.
    EXPECT_LE(drop, data.size()) << "a fixture cut by more than its length";
    data.erase(data.end() - static_cast<std::ptrdiff_t>(std::min(drop, data.size())), data.end());
    return data;
}

// The header is left alone, so the picture stays complete and only the file's length disagrees
// with it.
bytes plus_a_byte(bytes data)
{
    data.push_back(0);
    return data;
}

// Colours far from magenta, which the loader's conversion keeps for the mask alone.
rgb pattern(int x, int y)
{
    // Green stays between 64 and 191 while magenta has none, so no pixel can be taken for the
    // mask. The other two channels wrap at 256. For example, pattern(1, 1) is {7, 77, 2}.
    return {x * 7 & 255, 64 + (y * 13 & 127), (x + y) & 255};
}

// A w x h picture of the given depth, saved by the library's own writer: what the
// picture tool does at 24 bits.
bytes saved(int depth, int w, int h, int (*save)(const char *, BITMAP *, const RGB *), const char *name)
{
    // The bitmap is made at the depth wanted in the file, because the writers choose the pixel
    // format from the bitmap they are given.
    BITMAP *b = create_bitmap_ex(depth, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const rgb c = pattern(x, y);
            putpixel(b, x, y, makecol_depth(depth, c.r, c.g, c.b));
        }
    // The writer is passed as a function, so this name does not pick the format. It differs from
    // the names the tests load, and the file is gone again before the bytes are returned.
    const std::string path = scratch_path(name);
    save(path.c_str(), b, nullptr);
    destroy_bitmap(b);
    bytes data = read_all(path);
    unlink(path.c_str());
    return data;
}

// The file takes 54 bytes plus h rows, each of 3 * w bytes rounded up to a multiple of four. For
// 202 x 3 that is 606 + 2 = 608 bytes a row and 54 + 1824 = 1878 in all.
bytes tool_bmp(int w, int h)
{
    return saved(24, w, h, save_bmp, "saved.bmp");
}

// Rows have no padding here: 4 x 2 pixels take 18 + 24 = 42 bytes at 24 bits and 18 + 16 = 34 at
// 16 bits. At 8 bits a colour map of 768 bytes comes between the header and the pixels.
bytes tool_tga(int w, int h, int depth = 24)
{
    return saved(depth, w, h, save_tga, "saved.tga");
}

// The 5 x 3 bitmap the tests change: 15 bytes of pixels a row and one of padding,
// 54 + 48 bytes in all.
bytes small_bmp()
{
    return tool_bmp(5, 3);
}

// The 4 x 2 raw TGA the tests change: 18 + 24 bytes.
bytes small_tga()
{
    return tool_tga(4, 2);
}

// A run-length coded picture of w x h pixels holding these packets.
bytes coded_tga(uint32_t w, uint32_t h, const bytes &packets, int depth = 24)
{
    // The buffer starts as zeros, which leaves the image ID length, the map fields and the
    // descriptor at the values the checks accept. Image type 10 marks run-length coded true
    // colour.
    constexpr size_t HEADER = 18;
    bytes data(HEADER + packets.size(), 0);
    data = patched(data, {{tga_at::IMAGE_TYPE, 10, 1}, {tga_at::WIDTH, w, 2}, {tga_at::HEIGHT, h, 2},
                          {tga_at::BITS, static_cast<uint32_t>(depth), 1}});
    // Nothing here compares the packets with w and h. The refused cases rely on that to build
    // pictures with too few, too many or badly placed pixels.
    std::copy(packets.begin(), packets.end(), data.begin() + HEADER);
    return data;
}

// A 4 x 2 picture: a run of four, then four raw pixels.
bytes rle_tga()
{
    // A packet's first byte holds the pixel count less one in its low seven bits, and its top bit
    // marks a run. 0x83 is a run of four with one 3-byte pixel after it, and 0x03 is four raw
    // pixels with 12 bytes. The file is 18 + 4 + 13 = 35 bytes long.
    return coded_tga(4, 2, {0x83, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

// An 8 x 1 coded picture whose packets differ: a run of six red pixels, then two raw
// ones, green and blue. Read the other way round, the first packet alone would ask
// for six pixels' worth of bytes and overrun the file.
bytes uneven_rle_tga()
{
    // Pixels are stored blue, green, red, so 0, 0, 255 is red. The packets take 4 and 7 bytes,
    // which makes the file 18 + 11 = 29 bytes long.
    return coded_tga(8, 1, {0x85, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0});
}

// The 4 x 2 picture again, coded with one packet that crosses from the first row
// into the second: a run of six then a raw packet of two, or the other way round.
bytes row_crossing_tga(bool run_first)
{
    // 0x85 covers six pixels: four fill row 0 and two spill into row 1. The packet 0x01 then
    // supplies the last two. The total is the right eight pixels, so the crossing is the only
    // thing left to refuse.
    if (run_first)
        return coded_tga(4, 2, {0x85, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
    // The same split with the kinds swapped: 0x05 brings six raw pixels in 18 bytes, and 0x81
    // repeats one pixel twice.
    return coded_tga(4, 2, {0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                            0x81, 4, 5, 6});
}

// Rows of 128 pixels, each one run-length packet of the longest kind.
bytes long_runs_tga(uint32_t rows)
{
    // 0xFF is a run of 128, the most a packet can hold, so each row takes four bytes. The blue
    // byte carries the row number, which makes neighbouring rows differ.
    bytes packets;
    for (uint32_t y = 0; y < rows; y++)
        packets.insert(packets.end(), {0xFF, static_cast<unsigned char>(y), 80, 160});
    return coded_tga(128, rows, packets);
}

// ---- refused ----

struct refusal {
    // It also becomes the last part of the test's full name, so it must be unique within its suite
    // and hold only characters that are valid in an identifier.
    const char *name;   // the test's name
    const char *file;   // its extension picks the format
    // Called in the test's body, not while the list of cases is built. The lists are built when
    // the tests are registered, before any fixture is set up, and the library's writers should not
    // run that early.
    std::function<bytes()> make;
    std::string reason;  // what follows "FILE: " in the log
};

// The test framework finds this by argument-dependent lookup, so it has to stay in the same
// namespace as refusal. Without it a case would be printed as a dump of its bytes.
void PrintTo(const refusal &r, std::ostream *os)
{
    *os << r.name;
}

// For example, depth_reason("TGA", 15, TGA_DEPTHS) gives "15-bit TGA is not supported (only 16-bit
// and 24-bit)". The wording has to match the message of the checks to the letter.
std::string depth_reason(const char *format, int bits, const char *accepted)
{
    return std::to_string(bits) + "-bit " + format + " is not supported (only " + accepted + ")";
}

// Both ends belong to the range: the cases here refuse 0 and 1025, and the accepted pictures
// include one of 1024 x 1024.
const std::string BMP_SIZE = "(each side 1 to 1024)";

std::vector<refusal> bmp_refusals()
{
    using namespace bmp_at;
    // Returns a maker that builds the small bitmap afresh on each call and overwrites the given
    // fields. The bytes after the headers are untouched, so the header alone is at odds with them.
    const auto change = [](std::initializer_list<field> fields) {
        // The array behind an initializer_list ends with the statement that made it, while the
        // maker runs much later. The vector keeps a copy of the fields that lives as long as the
        // maker.
        const std::vector<field> kept(fields);
        return [kept] {
            bytes data = small_bmp();
            // patched() takes an initializer_list, which cannot be made from a vector, so the
            // fields go in one at a time.
            for (const field &f : kept)
                data = patched(data, {f});
            return data;
        };
    };
    // Several rows break more than one rule, and the expected reason then fixes which check speaks
    // first. Compression is reported before depth, as BmpRunLength8 has 8 bits a pixel too. Size
    // bounds come before any size arithmetic: 65536 x 65536 is 2 to the power 32, which wraps to 0
    // in 32 bits. The image size comes before the file size, since a width of 1000 makes both
    // wrong: 3 rows of 3000 bytes are 9000, not 48.
    std::vector<refusal> rows = {
        {"BmpEmpty", "a.bmp", [] { return bytes{}; }, "too short for a BMP picture (0 bytes)"},
        {"BmpOfText", "a.bmp", [] { return bytes{'h', 'e', 'l', 'l', 'o', '\n'}; },
         "too short for a BMP picture (6 bytes)"},
        {"BmpHeaderCutShort", "a.bmp", [] { return cut(small_bmp(), 49); },
         "too short for a BMP picture (53 bytes)"},
        {"BmpWithoutSignature", "a.bmp", change({{SIGNATURE, 'P' | 'N' << 8, 2}}),
         "not a BMP picture (it does not start with \"BM\")"},
        {"BmpOs2Header", "a.bmp", change({{HEADER_SIZE, 12, 4}}),
         "BMP with a 12-byte header is not supported (only the 40-byte Windows header)"},
        {"BmpVersion5Header", "a.bmp", change({{HEADER_SIZE, 124, 4}}),
         "BMP with a 124-byte header is not supported (only the 40-byte Windows header)"},
        {"BmpRunLength8", "a.bmp", change({{COMPRESSION, 1, 4}, {BITS, 8, 2}}),
         "run-length coded BMP is not supported"},
        {"BmpRunLength4", "a.bmp", change({{COMPRESSION, 2, 4}, {BITS, 4, 2}}),
         "run-length coded BMP is not supported"},
        {"BmpRunLength8At24Bits", "a.bmp", change({{COMPRESSION, 1, 4}}),
         "run-length coded BMP is not supported"},
        {"BmpBitFields16", "a.bmp", change({{COMPRESSION, 3, 4}, {BITS, 16, 2}}),
         "BMP with bit-fields is not supported"},
        {"BmpBitFields32", "a.bmp", change({{COMPRESSION, 3, 4}, {BITS, 32, 2}}),
         "BMP with bit-fields is not supported"},
        {"BmpJpegCompression", "a.bmp", change({{COMPRESSION, 4, 4}}), "BMP compression 4 is not supported"},
        {"BmpHugeCompression", "a.bmp", change({{COMPRESSION, 0xFFFFFFFF, 4}}),
         "BMP compression 4294967295 is not supported"},
        {"BmpTwoPlanes", "a.bmp", change({{PLANES, 2, 2}}), "BMP with 2 colour planes is not supported"},
        {"BmpNoPlane", "a.bmp", change({{PLANES, 0, 2}}), "BMP with 0 colour planes is not supported"},
        {"BmpColourTable", "a.bmp", change({{COLOURS_USED, 256, 4}}),
         "BMP with a colour table is not supported (256 colours used, 0 important)"},
        {"BmpHugeColourCount", "a.bmp", change({{COLOURS_USED, 0xFFFFFFFF, 4}, {COLOURS_IMPORTANT, 0xFFFFFFFF, 4}}),
         "BMP with a colour table is not supported (4294967295 colours used, 4294967295 important)"},
        {"BmpImportantColoursOnly", "a.bmp", change({{COLOURS_IMPORTANT, 5, 4}}),
         "BMP with a colour table is not supported (0 colours used, 5 important)"},
        {"BmpPixelsFarBeyondTheHeader", "a.bmp", change({{PIXELS_AT, 0xFFFFFFF0, 4}}),
         "BMP whose pixels start at byte 4294967280 is not supported (only at 54, after the header)"},
        {"BmpPixelsInsideTheHeader", "a.bmp", change({{PIXELS_AT, 0, 4}}),
         "BMP whose pixels start at byte 0 is not supported (only at 54, after the header)"},
        {"BmpTopDown", "a.bmp", change({{HEIGHT, static_cast<uint32_t>(-3), 4}}), "top-down BMP is not supported"},
        {"BmpMostNegativeHeight", "a.bmp", change({{HEIGHT, 0x80000000, 4}}), "top-down BMP is not supported"},
        {"BmpNoWidth", "a.bmp", change({{WIDTH, 0, 4}}), "BMP of 0 x 3 pixels is not supported " + BMP_SIZE},
        {"BmpNoHeight", "a.bmp", change({{HEIGHT, 0, 4}}), "BMP of 5 x 0 pixels is not supported " + BMP_SIZE},
        {"BmpNegativeWidth", "a.bmp", change({{WIDTH, static_cast<uint32_t>(-5), 4}}),
         "BMP of -5 x 3 pixels is not supported " + BMP_SIZE},
        {"BmpWidthPastTheBound", "a.bmp", change({{WIDTH, 1025, 4}}),
         "BMP of 1025 x 3 pixels is not supported " + BMP_SIZE},
        {"BmpHeightPastTheBound", "a.bmp", change({{HEIGHT, 1025, 4}}),
         "BMP of 5 x 1025 pixels is not supported " + BMP_SIZE},
        {"BmpGiganticWidth", "a.bmp", change({{WIDTH, 0x7FFFFFFF, 4}}),
         "BMP of 2147483647 x 3 pixels is not supported " + BMP_SIZE},
        {"BmpGiganticBothWays", "a.bmp", change({{WIDTH, 65536, 4}, {HEIGHT, 65536, 4}}),
         "BMP of 65536 x 65536 pixels is not supported " + BMP_SIZE},
        // Sizes that disagree with the pixels, or with the file.
        {"BmpNoImageSize", "a.bmp", change({{IMAGE_SIZE, 0, 4}}),
         "the header's image size, 0 bytes, is not that of 5 x 3 pixels (48)"},
        {"BmpHugeImageSize", "a.bmp", change({{IMAGE_SIZE, 0xFFFFFFFF, 4}}),
         "the header's image size, 4294967295 bytes, is not that of 5 x 3 pixels (48)"},
        {"BmpLargerThanItsBytes", "a.bmp", change({{WIDTH, 1000, 4}}),
         "the header's image size, 48 bytes, is not that of 1000 x 3 pixels (9000)"},
        {"BmpFileSizeTooLarge", "a.bmp", change({{FILE_SIZE, 103, 4}}),
         "the header's file size, 103 bytes, is not that of 5 x 3 pixels (102)"},
        {"BmpFileSizeZero", "a.bmp", change({{FILE_SIZE, 0, 4}}),
         "the header's file size, 0 bytes, is not that of 5 x 3 pixels (102)"},
        {"BmpWithoutItsLastPaddingByte", "a.bmp", [] { return cut(small_bmp(), 1); },
         "the file is cut short: 101 of its 102 bytes"},
        {"BmpCutInHalf", "a.bmp", [] { return cut(tool_bmp(202, 3), 939); },
         "the file is cut short: 939 of its 1878 bytes"},
        {"BmpHeaderAlone", "a.bmp", [] { return cut(small_bmp(), 48); }, "the file is cut short: 54 of its 102 bytes"},
        {"BmpWithAByteToSpare", "a.bmp", [] { return plus_a_byte(small_bmp()); },
         "the file is 103 bytes long but its pixels end at byte 102: trailing bytes are not supported"},
    };
    // Every other depth the loaders know, and two they do not.
    for (const auto &[name, bits] : std::initializer_list<std::pair<const char *, int>>{
             {"Bmp1Bit", 1}, {"Bmp4Bit", 4}, {"Bmp8Bit", 8}, {"Bmp16Bit", 16}, {"Bmp32Bit", 32},
             {"Bmp0Bit", 0}, {"Bmp65535Bit", 65535}})
        rows.push_back({name, "a.bmp", change({{BITS, static_cast<uint32_t>(bits), 2}}),
                        depth_reason("BMP", bits, "24-bit")});
    // The depth rows change BITS alone, so the sizes in their headers are still those of 24-bit
    // pixels. The depth must therefore be reported before the sizes are compared. 65535 is the
    // largest value the two-byte field can hold.
    return rows;
}

const std::string TGA_SIZE = "(each side 1 to 1024)";
// A header that says 15 bits is refused, although the pixels of a 16-bit picture are themselves
// 5-5-5.
const char *const TGA_DEPTHS = "16-bit and 24-bit";

std::vector<refusal> tga_refusals()
{
    using namespace tga_at;
    // Unlike the BMP version, this takes the picture to start from, so that mapped, grey and coded
    // pictures can be altered in the same way. The default is the raw 4 x 2 one.
    const auto change = [](std::initializer_list<field> fields, std::function<bytes()> base = small_tga) {
        const std::vector<field> kept(fields);
        // Both are captured by value because the parameters are gone by the time the maker runs.
        return [kept, base] {
            bytes data = base();
            for (const field &f : kept)
                data = patched(data, {f});
            return data;
        };
    };
    // An 8-bit colour-mapped picture as the library writes one: a map of 256
    // entries of 24 bits, then one byte a pixel.
    const auto mapped = [] { return tool_tga(4, 2, 8); };
    // An 8-bit grey picture: 4 x 2 bytes after the header.
    const auto grey = [] { return patched(cut(small_tga(), 16), {{IMAGE_TYPE, 3, 1}, {BITS, 8, 1}}); };
    // As with BMP, rows with two faults fix the order: a colour map or grey pixels are reported
    // before the depth, and the bounds before the packets. Cutting 13 of the coded picture's 35
    // bytes leaves 22, the header and the first run, hence 4 of 8 pixels. 0x84 is a run of five in
    // a row of four, so it leaves row 1. One coded 24-bit pixel takes at most 1 + 3 bytes, so a 1
    // x 1 file of 28 bytes is over the limit of 22.
    std::vector<refusal> rows = {
        {"TgaEmpty", "a.tga", [] { return bytes{}; }, "too short for a TGA picture (0 bytes)"},
        {"TgaHeaderCutShort", "a.tga", [] { return cut(small_tga(), 25); }, "too short for a TGA picture (17 bytes)"},
        {"TgaColourMapped", "a.tga", mapped, "colour-mapped TGA is not supported"},
        {"TgaColourMappedCoded", "a.tga", change({{IMAGE_TYPE, 9, 1}}, mapped), "colour-mapped TGA is not supported"},
        {"TgaColourMappedAt24Bits", "a.tga", change({{BITS, 24, 1}}, mapped), "colour-mapped TGA is not supported"},
        {"TgaColourMapLargerThan256", "a.tga", change({{MAP_LENGTH, 300, 2}}, mapped),
         "colour-mapped TGA is not supported"},
        {"TgaTrueColourWithAColourMap", "a.tga", change({{MAP_TYPE, 1, 1}, {MAP_LENGTH, 4, 2}, {MAP_BITS, 24, 1}}),
         "TGA with a colour map is not supported"},
        {"TgaColourMapOf300", "a.tga", change({{MAP_TYPE, 1, 1}, {MAP_LENGTH, 300, 2}, {MAP_BITS, 24, 1}}),
         "TGA with a colour map is not supported"},
        {"TgaColourMapStartingBeyond256", "a.tga",
         change({{MAP_TYPE, 1, 1}, {MAP_FIRST, 300, 2}, {MAP_LENGTH, 1, 2}, {MAP_BITS, 24, 1}}),
         "TGA with a colour map is not supported"},
        {"TgaColourMapType2", "a.tga", change({{MAP_TYPE, 2, 1}}), "TGA with a colour map is not supported"},
        {"TgaMapFieldsWithoutAMap", "a.tga", change({{MAP_LENGTH, 300, 2}, {MAP_BITS, 24, 1}}),
         "TGA without a colour map whose header describes one (first 0, 300 entries of 24 bits) is not supported"},
        {"TgaMapFirstEntryWithoutAMap", "a.tga", change({{MAP_FIRST, 7, 2}}),
         "TGA without a colour map whose header describes one (first 7, 0 entries of 0 bits) is not supported"},
        {"TgaGrey", "a.tga", grey, "grey-scale TGA is not supported"},
        {"TgaGreyCoded", "a.tga", change({{IMAGE_TYPE, 11, 1}}, grey), "grey-scale TGA is not supported"},
        {"TgaGreyAt16Bits", "a.tga", change({{BITS, 16, 1}}, grey), "grey-scale TGA is not supported"},
        {"TgaWithoutImageData", "a.tga", change({{IMAGE_TYPE, 0, 1}}), "TGA without image data is not supported"},
        {"TgaHuffmanCoded", "a.tga", change({{IMAGE_TYPE, 32, 1}}), "TGA image type 32 is not supported"},
        {"TgaType8", "a.tga", change({{IMAGE_TYPE, 8, 1}}), "TGA image type 8 is not supported"},
        {"TgaType255", "a.tga", change({{IMAGE_TYPE, 255, 1}}), "TGA image type 255 is not supported"},
        {"TgaWithAnImageId", "a.tga", change({{ID_LENGTH, 255, 1}}), "TGA with an image ID is not supported"},
        {"TgaTopDown", "a.tga", change({{DESCRIPTOR, 0x20, 1}}),
         "TGA with image descriptor 32 is not supported (only 0: rows bottom-up, no alpha)"},
        {"TgaAlphaBits", "a.tga", change({{DESCRIPTOR, 8, 1}}),
         "TGA with image descriptor 8 is not supported (only 0: rows bottom-up, no alpha)"},
        {"TgaRightToLeft", "a.tga", change({{DESCRIPTOR, 0x10, 1}}),
         "TGA with image descriptor 16 is not supported (only 0: rows bottom-up, no alpha)"},
        {"TgaInterleaved", "a.tga", change({{DESCRIPTOR, 0x40, 1}}),
         "TGA with image descriptor 64 is not supported (only 0: rows bottom-up, no alpha)"},
        {"TgaNoWidth", "a.tga", change({{WIDTH, 0, 2}}), "TGA of 0 x 2 pixels is not supported " + TGA_SIZE},
        {"TgaNoHeight", "a.tga", change({{HEIGHT, 0, 2}}), "TGA of 4 x 0 pixels is not supported " + TGA_SIZE},
        {"TgaWidthPastTheBound", "a.tga", change({{WIDTH, 1025, 2}}),
         "TGA of 1025 x 2 pixels is not supported " + TGA_SIZE},
        {"TgaHeightPastTheBound", "a.tga", change({{HEIGHT, 1025, 2}}),
         "TGA of 4 x 1025 pixels is not supported " + TGA_SIZE},
        {"TgaGigantic", "a.tga", change({{WIDTH, 65535, 2}, {HEIGHT, 65535, 2}}),
         "TGA of 65535 x 65535 pixels is not supported " + TGA_SIZE},
        {"TgaCodedGigantic", "a.tga", change({{WIDTH, 65535, 2}, {HEIGHT, 65535, 2}}, rle_tga),
         "TGA of 65535 x 65535 pixels is not supported " + TGA_SIZE},
        {"TgaOneByteShort", "a.tga", [] { return cut(small_tga(), 1); }, "the file is cut short: 41 of its 42 bytes"},
        {"TgaHeaderAlone", "a.tga", [] { return cut(small_tga(), 24); }, "the file is cut short: 18 of its 42 bytes"},
        {"TgaWithAByteToSpare", "a.tga", [] { return plus_a_byte(small_tga()); },
         "the file is 43 bytes long but its pixels end at byte 42: trailing bytes are not supported"},
        {"TgaAt16BitsOneByteShort", "a.tga", [] { return cut(tool_tga(4, 2, 16), 1); },
         "the file is cut short: 33 of its 34 bytes"},
        // Run-length coded pictures whose packets do not fit.
        {"TgaCodedShortInItsRawPacket", "a.tga", [] { return cut(rle_tga(), 1); },
         "the file is cut short: 34 of its 35 bytes"},
        {"TgaCodedEndingBeforeItsSecondPacket", "a.tga", [] { return cut(rle_tga(), 13); },
         "the file is cut short: its packets end after 4 of 8 pixels"},
        {"TgaCodedRunAcrossARow", "a.tga", [] { return row_crossing_tga(true); },
         "a run-length packet runs across the end of row 0, which is not supported"},
        {"TgaCodedRawPixelsAcrossARow", "a.tga", [] { return row_crossing_tga(false); },
         "a run-length packet runs across the end of row 0, which is not supported"},
        {"TgaCodedRunAcrossTheLastRow", "a.tga", [] { return coded_tga(4, 2, {0x83, 1, 2, 3, 0x84, 4, 5, 6}); },
         "a run-length packet runs across the end of row 1, which is not supported"},
        {"TgaCodedLongRunAndShortRawPacketCutShort", "a.tga", [] { return cut(uneven_rle_tga(), 1); },
         "the file is cut short: 28 of its 29 bytes"},
        {"TgaCodedWithAByteToSpare", "a.TGA", [] { return plus_a_byte(rle_tga()); },
         "the file is 36 bytes long but its pixels end at byte 35: trailing bytes are not supported"},
        {"TgaCodedLongerThanAnyPacketsCouldBe", "a.tga", [] { return coded_tga(1, 1, bytes(10, 0x80)); },
         "28 bytes are more than 1 x 1 run-length coded pixels can take"},
    };
    // Depth and image type disagreeing, for every reader of the library, raw and coded.
    for (const auto &[name, type, bits] : std::initializer_list<std::tuple<const char *, int, int>>{
             {"Tga8BitTrueColour", 2, 8}, {"Tga15BitTrueColour", 2, 15}, {"Tga32BitTrueColour", 2, 32},
             {"Tga0BitTrueColour", 2, 0}, {"Tga255BitTrueColour", 2, 255}, {"Tga8BitCoded", 10, 8},
             {"Tga15BitCoded", 10, 15}, {"Tga32BitCoded", 10, 32}, {"Tga64BitCoded", 10, 64}})
        rows.push_back({name, "a.tga",
                        change({{IMAGE_TYPE, static_cast<uint32_t>(type), 1}, {BITS, static_cast<uint32_t>(bits), 1}}),
                        depth_reason("TGA", bits, TGA_DEPTHS)});
    // Type 2 is raw true colour and type 10 is coded. The type 10 rows still carry the raw pixels
    // of the small picture, which are no real packets, so their depth has to be refused before any
    // packet is read.
    return rows;
}

std::vector<refusal> file_refusals()
{
    // The bytes are a sound 24-bit bitmap in both rows, so only the name can cause the refusal.
    // The second name is just "bmp" with no dot, which does not count as an extension.
    return {
        {"PcxPicture", "a.pcx", small_bmp, "only BMP and TGA pictures are supported"},
        {"NameWithoutExtension", "bmp", small_bmp, "only BMP and TGA pictures are supported"},
    };
}

// WithParamInterface adds the parameter to a fixture that already has its own base, so each case
// gets the set-up and tear-down of GameTest.
class RefusedPicture : public GameTest, public ::testing::WithParamInterface<refusal> {};

// Runs in a child: start-up's own loading, with the error lines on standard error.
[[noreturn]] void load_in_child(const std::string &path)
{
    // The death test matches only what the child writes to standard error, so the log's error
    // lines have to be sent there.
    add_rule({LOG_ERROR, DEST_STDERR});
    // Replaces the screen mode call with one that reports success, 0, so that the child opens no
    // display through it.
    game_screen.set_mode = [](int, int, int, int, int) { return 0; };
    load_picture(path.c_str());
    // Reached only if the picture was loaded. Status 0 is not the status expected, so the test
    // then fails, and the child does not go on into code meant for the parent.
    exit(0);
}

// Standard error holds the line that says why, then the line that says which picture
// could not be loaded.
class says_why : public ::testing::MatcherInterface<const std::string &> {
public:
    // The two lines are joined into one string, so they must follow each other directly and in
    // this order. The text stops after "from " because what comes next is not checked.
    says_why(const std::string &path, const std::string &reason)
        : lines_("[EE]  " + path + ": " + reason + "\n[EE]  Cannot load picture " + path + " from ")
    {
    }
    bool MatchAndExplain(const std::string &err, ::testing::MatchResultListener *) const override
    {
        // A plain search lets other output stand before or after the two lines.
        return err.find(lines_) != std::string::npos;
    }
    void DescribeTo(std::ostream *os) const override { *os << "holds \"" << lines_ << "\""; }

private:
    std::string lines_;
};

::testing::Matcher<const std::string &> refusal_lines(const std::string &path, const std::string &reason)
{
    // The Matcher takes ownership of the new object. A plain string passed to EXPECT_EXIT would be
    // read as a regular expression, in which the brackets and dots of the reasons have a meaning
    // of their own.
    return ::testing::Matcher<const std::string &>(new says_why(path, reason));
}

}  // namespace

// The parent writes the file, a child process tries to load it, and the parent then judges the
// child's exit status and standard error.
TEST_P(RefusedPicture, StopsStartUpWithStatus2AndSaysWhy)
{
    const refusal &r = GetParam();
    const std::string path = scratch_path(r.file);
    write_all(path, r.make());
    // Loading has to happen in a child because a refusal ends the process. The child sees the file
    // because it was written and closed beforehand.
    EXPECT_EXIT(load_in_child(path), ::testing::ExitedWithCode(EXIT_NO_PICTURE),
                refusal_lines(path, r.reason));
    // Runs in the parent, once the child has ended. Many cases share the name "a.bmp" or "a.tga",
    // and each writes its own bytes there.
    unlink(path.c_str());
}

// The generator names each test after its row instead of its index, so a failing or filtered case
// can be recognised.
INSTANTIATE_TEST_SUITE_P(Bmp, RefusedPicture, ::testing::ValuesIn(bmp_refusals()),
                         [](const ::testing::TestParamInfo<refusal> &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Tga, RefusedPicture, ::testing::ValuesIn(tga_refusals()),
                         [](const ::testing::TestParamInfo<refusal> &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(File, RefusedPicture, ::testing::ValuesIn(file_refusals()),
                         [](const ::testing::TestParamInfo<refusal> &info) { return std::string(info.param.name); });

// Both names have an accepted extension, so the refusal must come from looking at what is there,
// not at the name.
TEST_F(PictureChecksTest, PicturesThatAreNoFilesAreRefused)
{
    // Never created: the path only has to lie in a folder that exists, so that the system's answer
    // is "No such file or directory".
    const std::string absent = scratch_path("absent.bmp");
    EXPECT_EXIT(load_in_child(absent), ::testing::ExitedWithCode(EXIT_NO_PICTURE),
                refusal_lines(absent, "cannot be opened: No such file or directory"));
    const std::string folder = scratch_path("folder.tga");
    // A folder can be opened for reading on POSIX systems even though its bytes cannot be read,
    // which is why the checks need a separate answer for it.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_EXIT(load_in_child(folder), ::testing::ExitedWithCode(EXIT_NO_PICTURE),
                refusal_lines(folder, "not a regular file"));
    rmdir(folder.c_str());
}

// ---- accepted ----

namespace {

// The counterpart of refusal for files that must load: make is again called only when the test
// runs.
struct acceptance {
    const char *name;
    const char *file;
    std::function<bytes()> make;
    // The size the loaded bitmap must have, given separately from the bytes so that it does not
    // depend on reading the header back.
    int w, h;
    bool patterned;  // drawn with pattern(), so every pixel can be compared
};

void PrintTo(const acceptance &a, std::ostream *os)
{
    *os << a.name;
}

// A separate fixture from RefusedPicture, because a parameterised suite takes one type of
// parameter.
class AcceptedPicture : public GameTest, public ::testing::WithParamInterface<acceptance> {};

}  // namespace

TEST_P(AcceptedPicture, LoadsAsDrawn)
{
    const acceptance &a = GetParam();
    const std::string path = scratch_path(a.file);
    write_all(path, a.make());
    // An empty string means that no fault was found. It is asked for before loading because
    // load_picture() ends the process on a refusal, and this way the reason is already in the
    // report.
    EXPECT_EQ(picture_fault(path.c_str()), "");
    set_color_conversion(COLORCONV_MOST | COLORCONV_KEEP_TRANS);  // as start-up loads
    BITMAP *b = load_picture(path.c_str());
    // Must be an ASSERT: the lines below read through the pointer.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->w, a.w);
    EXPECT_EQ(b->h, a.h);
    // Mismatches are counted, not reported one by one, as the largest picture has 1024 * 1024
    // pixels and would flood the output.
    int wrong = 0;
    // For a picture not drawn with pattern() the condition is false at once, so the count stays 0
    // and only the size is tested.
    for (int y = 0; a.patterned && y < a.h; y++)
        for (int x = 0; x < a.w; x++) {
            const rgb c = pattern(x, y);
            // The expected colour is packed at the loaded bitmap's own depth, so a conversion to
            // fewer bits affects both sides of the comparison.
            wrong += getpixel(b, x, y) != makecol_depth(bitmap_color_depth(b), c.r, c.g, c.b);
        }
    EXPECT_EQ(wrong, 0) << "pixels unlike the picture saved";
    destroy_bitmap(b);
    unlink(path.c_str());
}

// The sizes reach the edges of the rules: one pixel needs 3 bytes and 1 of padding, and 1024 is
// the longest side allowed. The 16-bit picture is not compared pixel by pixel, as its file keeps
// only five bits of each colour.
INSTANTIATE_TEST_SUITE_P(
    AsTheLibrarySavesThem, AcceptedPicture,
    ::testing::Values(
        acceptance{"BmpWithPaddedRows", "a.bmp", [] { return tool_bmp(202, 3); }, 202, 3, true},
        acceptance{"BmpOfOnePixel", "a.bmp", [] { return tool_bmp(1, 1); }, 1, 1, true},
        acceptance{"BmpAtTheBound", "a.bmp", [] { return tool_bmp(1024, 1024); }, 1024, 1024, true},
        acceptance{"BmpNamedInCapitals", "A.BMP", [] { return tool_bmp(5, 3); }, 5, 3, true},
        acceptance{"TgaAt24Bits", "a.tga", [] { return tool_tga(64, 64); }, 64, 64, true},
        acceptance{"TgaAt16Bits", "a.tga", [] { return tool_tga(64, 64, 16); }, 64, 64, false},
        acceptance{"TgaAtTheBound", "a.tga", [] { return tool_tga(1, 1024); }, 1, 1024, true}),
    [](const ::testing::TestParamInfo<acceptance> &info) { return std::string(info.param.name); });

// These check acceptance and size only; the colours of two such pictures are compared in the test
// that follows. In the last row, 0x81 repeats one two-byte pixel twice and 0x00 brings a single
// raw one, which makes the three pixels of its width.
INSTANTIATE_TEST_SUITE_P(
    RunLengthCoded, AcceptedPicture,
    ::testing::Values(acceptance{"RunThenRawPixels", "a.tga", rle_tga, 4, 2, false},
                      acceptance{"LongRunThenShortRawPacket", "a.tga", uneven_rle_tga, 8, 1, false},
                      acceptance{"NamedInCapitals", "a.TGA", rle_tga, 4, 2, false},
                      acceptance{"LongestRunsFillEachRow", "a.tga", [] { return long_runs_tga(3); }, 128, 3, false},
                      acceptance{"At16Bits", "a.tga",
                                 [] { return coded_tga(3, 1, {0x81, 0x00, 0x7C, 0x00, 0x1F, 0x00}, 16); }, 3,
                                 1, false}),
    [](const ::testing::TestParamInfo<acceptance> &info) { return std::string(info.param.name); });

// Checks the colours as well as the size, so a reader that confused runs with raw packets would be
// noticed.
TEST_F(PictureChecksTest, ACodedTgaLoadsAsTheLibraryReadsIt)
{
    const std::string path = scratch_path("coded.tga");
    // Set by hand because load_picture() is called directly here, without the rest of start-up.
    set_color_conversion(COLORCONV_MOST | COLORCONV_KEEP_TRANS);
    // The uneven picture: six pixels of the run, red, then the two raw ones, green
    // and blue.
    write_all(path, uneven_rle_tga());
    BITMAP *b = load_picture(path.c_str());
    ASSERT_NE(b, nullptr);
    for (int x = 0; x < 6; x++)
        EXPECT_TRUE(is_colour(b, x, 0, {255, 0, 0})) << x;
    EXPECT_TRUE(is_colour(b, 6, 0, {0, 255, 0}));
    EXPECT_TRUE(is_colour(b, 7, 0, {0, 0, 255}));
    // Freed before b is pointed at the second picture.
    destroy_bitmap(b);
    // At 16 bits, 5-5-5: a run of two reds, then one raw blue pixel.
    write_all(path, coded_tga(3, 1, {0x81, 0x00, 0x7C, 0x00, 0x1F, 0x00}, 16));
    // The second file, 18 + 6 = 24 bytes, is shorter than the first with its 29. Because
    // write_all() truncates, nothing of the first remains to be refused as trailing bytes.
    b = load_picture(path.c_str());
    ASSERT_NE(b, nullptr);
    // The pixel bytes 0x00, 0x7C form 0x7C00, whose five red bits are all set, and this must read
    // back as a full 255.
    EXPECT_TRUE(is_colour(b, 0, 0, {255, 0, 0}));
    EXPECT_TRUE(is_colour(b, 1, 0, {255, 0, 0}));
    EXPECT_TRUE(is_colour(b, 2, 0, {0, 0, 255}));
    destroy_bitmap(b);
    unlink(path.c_str());
}

namespace {

// Runs in a child: start-up's loading of the four shared pictures from the working
// directory, with the error lines on standard error.
[[noreturn]] void load_shared_in_child()
{
    release_world();  // the fixture's pictures, which start-up's would stand in for
    add_rule({LOG_ERROR, DEST_STDERR});
    // The names are relative, so the pictures come from the folder the parent changed to before
    // the child was started.
    load_shared_pictures();
    exit(0);
}

}  // namespace

// Each of the four pictures the whole world shares, missing from the working
// directory, stops start-up with status 2 and is named, whichever it is.
TEST_F(PictureChecksTest, EachSharedPictureMissingStopsStartUp)
{
    // The loop below takes each name from this array in turn as the missing one.
    const char *const shared[] = {GROUND_PICTURE, ENEMY_PICTURE, BOMB_PICTURE, EXPLOSION_PICTURE};
    // Kept so that each round can return to where the process started, as later tests may rely on
    // it.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The content does not matter here: the three files that are present only have to be pictures
    // the checks accept.
    BITMAP *small = create_bitmap(4, 4);
    clear_to_color(small, colour(BGROUND_RGB));
    for (const char *missing : shared) {
        SCOPED_TRACE(missing);
        // A new folder each round, so that no file left from an earlier round can stand in for the
        // missing one.
        const scratch_dir dir("gvx-unit-shared-pictures");
        for (const char *name : shared) {
            // Comparing pointers is enough, because both come from the same array.
            if (name == missing)
                continue;
            // The library picks the format from the file's extension and returns 0 on success. A
            // failed save would make a second picture missing and blur the result, so it stops the
            // test.
            ASSERT_EQ(save_bitmap(dir.file(name).c_str(), small, nullptr), 0);
        }
        // The working directory belongs to the whole process and the child inherits it, so it has
        // to change before the death test.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // The path expected in the message is the bare name, because that is how start-up asks for
        // it.
        EXPECT_EXIT(load_shared_in_child(), ::testing::ExitedWithCode(EXIT_NO_PICTURE),
                    refusal_lines(missing, "cannot be opened: No such file or directory"));
        // Goes back before the scratch folder's object ends with the round, so the process is not
        // left standing in that folder.
        ASSERT_EQ(chdir(cwd), 0);
    }
    destroy_bitmap(small);
}
