// showing.cpp - the finished frame shown larger: the window's scale, the frame's
// place on a full screen, the enlarging copy, and the mouse's pixels in game pixels.
#include "showing.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool fits(int n, int frame_w, int frame_h, int work_w, int work_h)
{
    return n * frame_w + FRAME_ROOM_W <= work_w && n * frame_h + FRAME_ROOM_H <= work_h;
}

// a / b rounded down, for any sign of a and b > 0.
long long floor_div(long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The pixel of a frame `from_n` wide that the pixel `i` of its picture `to_n` wide
// shows: the one under that pixel's centre.
int source_of(int i, int from_n, int to_n)
{
    return static_cast<int>((2LL * i + 1) * from_n / (2LL * to_n));
}

// The first pixel of the picture `to_n` wide that shows pixel `s` of the frame or
// one after it; to_n for s = from_n.
int first_showing(int s, int from_n, int to_n)
{
    const long long num = 2LL * to_n * s - from_n;
    if (num <= 0)
        return 0;
    return static_cast<int>((num + 2LL * from_n - 1) / (2LL * from_n));
}

unsigned char *row_of(BITMAP *b, int y)
{
    return b->line[y];
}

// One row at a whole-number scale: each pixel written n times side by side.
template <int BYTES>
void widen_row(const unsigned char *from, unsigned char *to, int w, int n)
{
    for (int x = 0; x < w; x++, from += BYTES)
        for (int k = 0; k < n; k++, to += BYTES)
            memcpy(to, from, BYTES);
}

// One row at any scale, each pixel of `to` taken from the column `columns` names.
template <int BYTES>
void pick_row(const unsigned char *from, unsigned char *to, const std::vector<int> &columns)
{
    for (const int c : columns) {
        memcpy(to, from + static_cast<size_t>(c) * BYTES, BYTES);
        to += BYTES;
    }
}

template <int BYTES>
void enlarge(BITMAP *from, BITMAP *to, const frame_place &place, int first, int end)
{
    const size_t row_bytes = static_cast<size_t>(place.w) * BYTES;
    const bool whole = place.w % from->w == 0 && place.h % from->h == 0 &&
                       place.w / from->w == place.h / from->h;
    std::vector<int> columns;
    if (!whole) {
        columns.resize(static_cast<size_t>(place.w));
        for (int x = 0; x < place.w; x++)
            columns[static_cast<size_t>(x)] = source_of(x, from->w, place.w);
    }
    for (int y = first; y < end; y++) {
        const int top = first_showing(y, from->h, place.h);
        const int bottom = first_showing(y + 1, from->h, place.h);
        if (top >= bottom)
            continue;
        if (whole)
            widen_row<BYTES>(row_of(from, y), row_of(to, top), from->w, place.w / from->w);
        else
            pick_row<BYTES>(row_of(from, y), row_of(to, top), columns);
        for (int r = top + 1; r < bottom; r++)
            memcpy(row_of(to, r), row_of(to, top), row_bytes);
    }
}

}  // namespace

int window_scale(int work_w, int work_h, int frame_w, int frame_h, int asked)
{
    if (work_w <= 0 || work_h <= 0)
        return std::max(asked, 1);
    for (int n = asked > 0 ? asked : MAX_SCALE; n > 1; n--)
        if (fits(n, frame_w, frame_h, work_w, work_h))
            return n;
    return 1;
}

frame_place fit_frame(int screen_w, int screen_h, int frame_w, int frame_h, int scale)
{
    int w, h;
    if (scale > 0) {
        const int n = std::max(1, std::min({scale, screen_w / frame_w, screen_h / frame_h}));
        w = n * frame_w;
        h = n * frame_h;
    } else if (1LL * screen_w * frame_h >= 1LL * screen_h * frame_w) {
        h = screen_h;
        w = static_cast<int>((2LL * screen_h * frame_w + frame_h) / (2LL * frame_h));
    } else {
        w = screen_w;
        h = static_cast<int>((2LL * screen_w * frame_h + frame_w) / (2LL * frame_w));
    }
    return {std::max(0, (screen_w - w) / 2), std::max(0, (screen_h - h) / 2), w, h};
}

void enlarged_span(int from_h, const frame_place &place, int first, int end, int *top, int *bottom)
{
    *top = first_showing(first, from_h, place.h);
    *bottom = first_showing(end, from_h, place.h);
}

void enlarged_columns(int from_w, const frame_place &place, int first, int end, int *left, int *right)
{
    *left = first_showing(first, from_w, place.w);
    *right = first_showing(end, from_w, place.w);
}

void enlarge_rows(BITMAP *from, BITMAP *to, const frame_place &place, int first, int end)
{
    switch ((bitmap_color_depth(from) + 7) / 8) {
    case 1: enlarge<1>(from, to, place, first, end); break;
    case 2: enlarge<2>(from, to, place, first, end); break;
    case 3: enlarge<3>(from, to, place, first, end); break;
    default: enlarge<4>(from, to, place, first, end); break;
    }
}

int screen_to_game(int d, int &remainder, int game, int shown)
{
    const long long total = 1LL * d * game + remainder;
    const long long moved = floor_div(total, shown);
    remainder = static_cast<int>(total - moved * shown);
    return static_cast<int>(moved);
}
