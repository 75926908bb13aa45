// A picture file cut short must be refused before the library's reader fills the
// missing pixels with whatever it reads past the end.
#include "picture_files.h"
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using bytes = std::vector<unsigned char>;

std::string scratch_path(const char *name)
{
    static std::string dir;
    if (dir.empty()) {
        char path[] = "/tmp/gvx-unit-pictures-cut-XXXXXX";
        dir = mkdtemp(path);
    }
    return dir + "/" + name;
}

bytes read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string &path, const bytes &data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

bytes cut(bytes data, size_t drop)
{
    data.resize(data.size() - drop);
    return data;
}

void put_le(bytes &data, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; i++)
        data.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

// A run-length coded true-colour picture of w x h pixels holding these packets.
bytes coded_tga(uint32_t w, uint32_t h, const bytes &packets)
{
    constexpr size_t HEADER = 18;
    bytes data(HEADER + packets.size(), 0);
    data[2] = 10;
    put_le(data, 12, w, 2);
    put_le(data, 14, h, 2);
    data[16] = 24;
    std::copy(packets.begin(), packets.end(), data.begin() + HEADER);
    return data;
}

// A 4 x 2 picture: a run of four, then four raw pixels.
bytes rle_tga()
{
    return coded_tga(4, 2, {0x83, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

// An 8 x 1 coded picture whose packets differ: a run of six red pixels, then two raw
// ones, green and blue. Read the other way round, the first packet alone would ask
// for six pixels' worth of bytes and overrun the file. (Each packet stays within its
// row, as the format asks: the library's reader overruns its row buffer otherwise.)
bytes uneven_rle_tga()
{
    return coded_tga(8, 1, {0x85, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0});
}

// The 4 x 2 picture again, coded with one packet that crosses from the first row
// into the second: a run of six then a raw packet of two, or the other way round.
bytes row_crossing_tga(bool run_first)
{
    if (run_first)
        return coded_tga(4, 2, {0x85, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
    return coded_tga(4, 2, {0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                            0x81, 4, 5, 6});
}

bytes rle_tga_and_a_byte()
{
    bytes data = rle_tga();
    data.push_back(0);
    return data;
}

struct file_case {
    const char *what;
    const char *name;
    bytes data;
    bool complete;
};

}  // namespace

TEST_F(GameTest, PictureFilesAreWholeOrRefused)
{
    // Pictures as the game's own generator writes them: Windows bitmaps with padded
    // rows (a 202-pixel row is 606 bytes and 2 of padding) and uncoded TGA.
    BITMAP *odd = create_bitmap(202, 3);
    clear_to_color(odd, colour(EXPLOSION_RGB));
    save_bmp(scratch_path("odd.bmp").c_str(), odd, nullptr);
    save_tga(scratch_path("tile.tga").c_str(), bground, nullptr);
    destroy_bitmap(odd);
    const bytes bmp = read_all(scratch_path("odd.bmp"));
    const bytes tga = read_all(scratch_path("tile.tga"));
    ASSERT_EQ(bmp.size(), 54u + 3 * 608);
    ASSERT_EQ(tga.size(), 18u + 64 * 64 * 2);  // the 16-bit tile is kept 16-bit

    bytes top_down = bmp;
    put_le(top_down, 22, static_cast<uint32_t>(-3), 4);
    bytes coded = bmp;  // a run-length coded bitmap is judged by the size it states
    put_le(coded, 30, 1, 4);
    bytes coded_long = coded;
    put_le(coded_long, 2, static_cast<uint32_t>(bmp.size() + 1), 4);

    const std::vector<file_case> cases = {
        {"bitmap whole", "a.bmp", bmp, true},
        {"bitmap without its last padding byte", "a.bmp", cut(bmp, 1), false},
        {"bitmap cut in half", "a.bmp", cut(bmp, bmp.size() / 2), false},
        {"bitmap header alone", "a.bmp", cut(bmp, bmp.size() - 54), false},
        {"top-down bitmap whole", "a.bmp", top_down, true},
        {"top-down bitmap short", "a.bmp", cut(top_down, 1), false},
        {"coded bitmap as long as it says", "a.bmp", coded, true},
        {"coded bitmap shorter than it says", "a.bmp", coded_long, false},
        {"tga whole", "a.tga", tga, true},
        {"tga one byte short", "a.tga", cut(tga, 1), false},
        {"tga header alone", "a.tga", cut(tga, tga.size() - 18), false},
        {"coded tga whole", "a.tga", rle_tga(), true},
        {"coded tga short in its raw packet", "a.tga", cut(rle_tga(), 1), false},
        {"coded tga ending before its second packet", "a.tga", cut(rle_tga(), 13), false},
        {"coded tga with a byte to spare, named in capitals", "a.TGA", rle_tga_and_a_byte(), true},
        {"coded tga with a long run and a short raw packet, whole", "a.tga", uneven_rle_tga(), true},
        {"coded tga with a long run and a short raw packet, short", "a.tga", cut(uneven_rle_tga(), 1), false},
        {"coded tga with a run across the end of a row", "a.tga", row_crossing_tga(true), false},
        {"coded tga with raw pixels across the end of a row", "a.tga", row_crossing_tga(false), false},
        // Files whose header cannot be read are left for the library to refuse.
        {"text named as a bitmap", "a.bmp", bytes{'h', 'e', 'l', 'l', 'o', '\n'}, true},
        {"empty bitmap", "a.bmp", bytes{}, true},
    };
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch_path(c.name);
        write_all(path, c.data);
        EXPECT_EQ(picture_complete(path.c_str()), c.complete);
        unlink(path.c_str());
    }
    EXPECT_TRUE(picture_complete(scratch_path("absent.bmp").c_str()));
}

TEST_F(GameTest, AWholeCodedTgaLoadsAsTheLibraryReadsIt)
{
    const std::string path = scratch_path("coded.tga");
    const struct {
        bytes data;
        int w, h;
    } cases[] = {{rle_tga(), 4, 2}, {uneven_rle_tga(), 8, 1}};
    for (const auto &c : cases) {
        write_all(path, c.data);
        ASSERT_TRUE(picture_complete(path.c_str()));
        BITMAP *b = load_bitmap(path.c_str(), nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->w, c.w);
        EXPECT_EQ(b->h, c.h);
        destroy_bitmap(b);
    }
    // The library reads the uneven fixture as it is meant: six pixels of the run,
    // then the two raw ones.
    BITMAP *b = load_bitmap(path.c_str(), nullptr);
    ASSERT_NE(b, nullptr);
    for (int x = 0; x < 6; x++)
        EXPECT_TRUE(is_colour(b, x, 0, {255, 0, 0})) << x;
    EXPECT_TRUE(is_colour(b, 6, 0, {0, 255, 0}));
    EXPECT_TRUE(is_colour(b, 7, 0, {0, 0, 255}));
    destroy_bitmap(b);
    unlink(path.c_str());
}
