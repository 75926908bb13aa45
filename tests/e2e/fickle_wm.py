"""A window manager that drops the first requests it is sent, as one that is
still starting may: `fickle_wm.py DROPS`.  It ignores the first DROPS requests
to show a window (and the requests to size it that come with them), then shows
windows as asked; with DROPS -1 it never shows one.  It prints "ready" once it
holds the screen.  Runs under the python3 the tests run under, with python3-xlib."""

import sys

from Xlib import X, display


def main():
    drops = int(sys.argv[1])
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.sync()
    print("ready", flush=True)
    dropped = 0
    while True:
        event = d.next_event()
        honour = drops >= 0 and dropped >= drops
        if event.type == X.MapRequest:
            if honour:
                event.window.map()
            else:
                dropped += 1
                print("dropped", flush=True)
        elif event.type == X.ConfigureRequest and honour:
            event.window.configure(width=event.width, height=event.height)
        d.flush()


if __name__ == "__main__":
    main()
