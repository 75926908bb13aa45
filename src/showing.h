// showing.h - the finished 800 x 600 frame shown larger: the scale a window gets,
// where the frame lands on a full screen, the copy that enlarges it, and the
// mouse's screen pixels turned into game pixels.
#pragma once

#include <allegro.h>

constexpr int MAX_SCALE = 16;  // the largest scale --scale takes

// Where the frame is shown on the library's screen, and how large, px.
struct frame_place {
    int x, y, w, h;
    bool operator==(const frame_place &) const = default;
};

// The room a window manager's frame takes around a window: its borders and title
// bar, with some to spare, so that a window this much smaller than the work
// area fits on it framed.
constexpr int FRAME_ROOM_W = 16, FRAME_ROOM_H = 64;

// The largest scale of a frame of frame_w x frame_h whose window, framed, fits a
// work area of the given size, never above `asked` when one is asked (0: none),
// never below 1. A work area of 0 x 0 (unknown) takes `asked` as it is, or 1.
int window_scale(int work_w, int work_h, int frame_w, int frame_h, int asked);

// Where a frame of frame_w x frame_h lands, centred, on a screen of screen_w x
// screen_h: at `scale` times its size (lowered until it fits), or with scale 0
// at the largest size that keeps its shape, each side rounded to the nearest pixel.
frame_place fit_frame(int screen_w, int screen_h, int frame_w, int frame_h, int scale);

// Enlarges the rows first..end-1 of `from` into `to`, both memory pictures of one
// depth, each pixel of `from` becoming the block of `to` nearest to it, no
// blending: rows and columns of `to` are those of `place` moved to its corner,
// so `to` is place.w x place.h. Whole-number scales give exact N x N blocks.
void enlarge_rows(BITMAP *from, BITMAP *to, const frame_place &place, int first, int end);
// The rows of `to` that the rows first..end-1 of `from` become: [*top, *bottom).
void enlarged_span(int from_h, const frame_place &place, int first, int end, int *top, int *bottom);
// The columns of `to` that the columns first..end-1 of `from` become: [*left, *right).
void enlarged_columns(int from_w, const frame_place &place, int first, int end, int *left, int *right);

// Turns a motion of `d` screen pixels into game pixels, for a frame of `game`
// pixels shown across `shown`: what is left of a pixel is kept in `remainder`
// (in units of 1/shown of a game pixel) and counted with the next motion, so
// that slow motion adds up as fast motion does.
int screen_to_game(int d, int &remainder, int game, int shown);
