// pointer.h - the pointer while play holds it for the aim: confined to the window
// and hidden, its motion counted as the X server sends it; free and shown while a
// screen waits; let go while the terminal stops the game.
#pragma once

// Once the mode is set and the window shown: the game's own thread that reads the
// X connection as the server writes to it starts here, and Ctrl-Z (SIGTSTP) from
// here on lets go of the pointer before the game stops. Where no thread can be
// made the pointer is still held, its warps then made at the game's looks.
void watch_the_pointer();
// That thread's name, as top -H shows it.
constexpr const char *X_READER_THREAD = "gvx-x-reader";
// Stops that thread: before the library shuts its X connection down.
void stop_watching_the_pointer();

// In a window the pointer is the player's while a screen waits, and the game's
// again when play goes on. In the library's own full screen, which holds the
// pointer itself, only the motion's counting follows these.
void free_the_pointer();
void take_the_pointer();
// Called through play: holds the pointer once the window has the focus, should it
// not be held yet (a window not yet shown, the focus elsewhere, the game stopped).
void keep_the_pointer();
// Adds the held pointer's motion since the last call, in the window's pixels.
void add_held_motion(int &dx, int &dy);

// The count of the held pointer's motion. Where the server reports a mouse's own
// motion (XInput2's raw motion) that counts whole, also where the window's edge
// stops the pointer, and the pointer is never moved: any other motion (a tablet's,
// a virtual machine's pointer, a move to a point through XTEST) counts from the
// positions its events carry, and a pointer put back would only jump to the pen
// again. Where it does not, every motion counts from the positions, and the pointer
// is taken back to the middle before it reaches an edge. XTEST's pointer counts as
// a mouse where it is moved by an amount, from the positions where it is moved to a
// point. A warp is itself a motion;
// every event the server made after a request carries that request's number or a
// later one, and counts from where the request left the pointer.
class aim_count {
public:
    // Held in a window of w x h px. With `warps`, a warp to the middle is due first;
    // without, where the pointer stands is found and given to found_at().
    void start(int w, int h, bool warps);
    void stop();
    bool on() const { return on_; }
    // A motion event at (x, y) in the window, (root_x, root_y) on the screen, made
    // after the request `serial` at the server's time `time` (ms).
    void motion(int x, int y, int root_x, int root_y, unsigned long serial, unsigned long time);
    // A mouse moved by (dx, dy) px at the server's time `time`. The pointer event of
    // the same motion, made at about the same time, then only says where the
    // pointer went.
    void mouse_motion(double dx, double dy, unsigned long time);
    // XTEST's pointer reported (a, b) at `time`: a move by that much, or a move to
    // that point of the screen. The pointer event of the same time tells which: it
    // leaves the pointer at the place it was sent to, or as near as the window
    // allows.
    void xtest_motion(double a, double b, unsigned long time);
    // The pointer stood at (x, y) when the server answered the request `serial`.
    void found_at(int x, int y, unsigned long serial);
    // Off the middle far enough to go back, and no warp on its way.
    bool warp_due() const;
    int middle_x() const { return w_ / 2; }
    int middle_y() const { return h_ / 2; }
    // The warp's request got this number.
    void warp_sent(unsigned long serial);
    // Adds the motion counted since the last take.
    void take(int &dx, int &dy);

private:
    void placed(int x, int y, unsigned long serial);
    void count_whole(double dx, double dy);
    bool put_at_the_point(int root_x, int root_y) const;
    static bool close_in_time(unsigned long a, unsigned long b);

    bool on_ = false;
    int w_ = 0, h_ = 0;
    bool warps_ = false;
    bool known_ = false;  // last_x_, last_y_ are where the pointer stands
    int last_x_ = 0, last_y_ = 0;
    int dx_ = 0, dy_ = 0;
    double part_x_ = 0, part_y_ = 0;  // a mouse's motion short of a whole pixel
    // A mouse's reports whose pointer events are still to come, the last made at
    // report_time_; and the last pointer event counted by position, which a
    // report that follows it may show to be a mouse's.
    int reports_waiting_ = 0;
    unsigned long report_time_ = 0;
    bool event_waiting_ = false;
    int event_dx_ = 0, event_dy_ = 0;
    unsigned long event_time_ = 0;
    bool xtest_waits_ = false;        // XTEST reported (xtest_a_, xtest_b_) at xtest_time_
    double xtest_a_ = 0, xtest_b_ = 0;
    unsigned long xtest_time_ = 0;
    bool root_known_ = false;  // last_root_x_, last_root_y_: the last event's place on the screen
    int last_root_x_ = 0, last_root_y_ = 0;
    bool first_warp_ = false;  // the warp that centres a newly held pointer is due
    bool placing_ = false;     // a request moved or found the pointer, its events not yet seen
    unsigned long place_serial_ = 0;
    int place_x_ = 0, place_y_ = 0;
};
