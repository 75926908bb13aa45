// fuzz_picture.cpp - one picture file at a time through the game's picture checks
// and, when they accept it, through the library's loader as start-up calls it.
//
// The checks and the loader both go by the file's extension, so the input's bytes
// are written to a file named with the extension this build was made for
// (GVX_FUZZ_EXTENSION, ".bmp" or ".tga"): one fuzzer per format, each with its
// own corpus.
#include "picture_files.h"

#include <allegro.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef GVX_FUZZ_EXTENSION
#error "build with -DGVX_FUZZ_EXTENSION=\".bmp\" or \".tga\""
#endif

namespace {

// As start-up sets them before it loads the pictures (main.cpp): the screen's
// 16-bit depth, and conversion among the true-colour depths keeping the mask.
constexpr int COLOR_DEPTH = 16;
constexpr int COLOR_CONVERSION = COLORCONV_MOST | COLORCONV_KEEP_TRANS;
static_assert(COLOR_CONVERSION == 0x040EEEE0);

std::string directory;  // made here, and removed at the end, unless given
std::string picture_path;

void remove_scratch()
{
    unlink(picture_path.c_str());
    if (!directory.empty())
        rmdir(directory.c_str());
}

// The file each input is written to: in GVX_FUZZ_SCRATCH when it names a directory
// (the campaign's, which the fork mode's many short-lived workers share and which
// is removed with everything in it at the end), else in a directory of its own.
void choose_picture_path()
{
    if (const char *scratch = getenv("GVX_FUZZ_SCRATCH"); scratch != nullptr && *scratch != '\0') {
        picture_path = std::string(scratch) + "/picture-" + std::to_string(getpid()) + GVX_FUZZ_EXTENSION;
        return;
    }
    char made[] = "/tmp/gvx-fuzz-XXXXXX";
    if (mkdtemp(made) == nullptr) {
        perror("gvx fuzz: mkdtemp");
        abort();
    }
    directory = made;
    picture_path = directory + "/picture" GVX_FUZZ_EXTENSION;
}

bool write_picture(const uint8_t *data, size_t size)
{
    FILE *f = fopen(picture_path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    choose_picture_path();
    atexit(remove_scratch);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "gvx fuzz: cannot start Allegro: %s\n", allegro_error);
        abort();
    }
    set_color_depth(COLOR_DEPTH);
    set_color_conversion(COLOR_CONVERSION);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!write_picture(data, size)) {
        perror("gvx fuzz: cannot write the picture");
        abort();
    }
    if (!picture_fault(picture_path.c_str()).empty())
        return 0;
    BITMAP *picture = load_bitmap(picture_path.c_str(), nullptr);
    // What the checks accept, the library must load: a refusal here means the two
    // disagree about the format, and the game would stop on a picture it let through.
    if (picture == nullptr) {
        fprintf(stderr, "gvx fuzz: the checks accepted a picture the library cannot load\n");
        abort();
    }
    destroy_bitmap(picture);
    return 0;
}
