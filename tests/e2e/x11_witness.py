"""A window over the whole X screen that prints the key and button events it gets.

Run as `python3 x11_witness.py`; once it has the keyboard focus it prints "ready",
then one line per event:
    key down|up <keysym hex> <keycode>     the keysym as the keymap gives it at that moment
    button down|up <button> <x> <y>
It follows keymap changes (MappingNotify), as toolkits do, so characters typed
through a keycode bound for a moment show with their own keysym.
"""

from __future__ import annotations

import sys

from Xlib import X, display as xdisplay


def main() -> None:
    d = xdisplay.Display()
    screen = d.screen()
    root = screen.root
    geometry = root.get_geometry()
    window = root.create_window(0, 0, geometry.width, geometry.height, 0, screen.root_depth,
                                override_redirect=True,
                                event_mask=X.KeyPressMask | X.KeyReleaseMask | X.ButtonPressMask
                                | X.ButtonReleaseMask | X.FocusChangeMask)
    window.map()
    d.sync()
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    print("ready", flush=True)
    while True:
        event = d.next_event()
        if event.type == X.MappingNotify:
            d.refresh_keyboard_mapping(event)
        elif event.type in (X.KeyPress, X.KeyRelease):
            index = 1 if event.state & X.ShiftMask else 0
            keysym = d.keycode_to_keysym(event.detail, index) or d.keycode_to_keysym(event.detail, 0)
            what = "down" if event.type == X.KeyPress else "up"
            print(f"key {what} {keysym:#x} {event.detail}", flush=True)
        elif event.type in (X.ButtonPress, X.ButtonRelease):
            what = "down" if event.type == X.ButtonPress else "up"
            print(f"button {what} {event.detail} {event.root_x} {event.root_y}", flush=True)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
