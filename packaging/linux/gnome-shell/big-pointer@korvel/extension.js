/* Korvel big pointer: draws the receiver's big pointer on GNOME Shell, which offers no
 * layer shell to draw above the windows from outside. The receiver owns
 * org.korvel.BigPointer on the session bus and sends what to draw as signals; only that
 * name's current owner is listened to, and nothing it sends is trusted. */
'use strict';
/* exported init */

const { Clutter, Cogl, Gio, Meta } = imports.gi;

const BUS_NAME = 'org.korvel.BigPointer';
const OBJECT_PATH = '/org/korvel/BigPointer';
const INTERFACE = 'org.korvel.BigPointer1';
const MAX_SIDE = 4096;
const BEYOND = 1 << 15;  // further than any stage reaches
const SIGNATURES = { Sprite: '(uuay)', Dim: '(uay)', State: '(biiybyiibd)' };
const MIN_SCALE = 0.5, MAX_SCALE = 4;

function clamp(value, low, high) {
    return Math.min(Math.max(value, low), high);
}

// A premultiplied BGRA image, or null when its sizes and its bytes don't agree.
function imageOf(width, height, variant) {
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        return null;
    const bytes = variant.get_data_as_bytes();
    if (bytes.get_size() !== width * height * 4)
        return null;
    const image = new Clutter.Image();
    try {
        image.set_bytes(bytes, Cogl.PixelFormat.BGRA_8888_PRE, width, height, width * 4);
    } catch (e) {
        return null;
    }
    return { image, width, height };
}

// An actor that only shows pixels: input passes through it to what is beneath.
function plainActor(parent) {
    const actor = new Clutter.Actor({ reactive: false, visible: false });
    actor.set_content_scaling_filters(Clutter.ScalingFilter.NEAREST, Clutter.ScalingFilter.NEAREST);
    parent.add_child(actor);
    return actor;
}

class Extension {
    enable() {
        this._layer = new Clutter.Actor({ name: 'korvel-big-pointer', reactive: false });
        // The dim layer: four black rectangles around the hole square's mask, so that a
        // moving hole redraws no more than the square; all five drawn at the dim alpha, so
        // a fade changes their opacity only.
        const black = new Clutter.Color({ red: 0, green: 0, blue: 0, alpha: 255 });
        this._bands = [0, 1, 2, 3].map(() => plainActor(this._layer));
        this._bands.forEach(band => (band.background_color = black));
        this._hole = plainActor(this._layer);
        this._sprite = plainActor(this._layer);
        global.stage.add_child(this._layer);
        // Above everything the shell adds to the stage later, too.
        this._stageChild = global.stage.connect('actor-added', () =>
            global.stage.set_child_above_sibling(this._layer, null));

        this._spriteImage = null;
        this._dimImage = null;
        this._cursorHidden = false;
        this._unredirectOff = false;
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._appeared(connection, owner),
            () => this._vanished());
    }

    disable() {
        Gio.bus_unwatch_name(this._watch);
        this._vanished();
        global.stage.disconnect(this._stageChild);
        this._layer.destroy();
        this._layer = this._bands = this._hole = this._sprite = null;
    }

    _appeared(connection, owner) {
        this._vanished();
        this._connection = connection;
        this._owner = owner;
        this._subscription = connection.signal_subscribe(owner, INTERFACE, null, OBJECT_PATH, null,
            Gio.DBusSignalFlags.NONE, (c, sender, path, iface, signal, parameters) =>
                this._received(sender, signal, parameters));
        // The receiver ran before: it sends its current state again.
        this._cancellable = new Gio.Cancellable();
        connection.call(owner, OBJECT_PATH, INTERFACE, 'Resend', null, null, Gio.DBusCallFlags.NO_AUTO_START,
            -1, this._cancellable, (c, result) => {
                try {
                    c.call_finish(result);
                } catch (e) {
                    // Gone meanwhile, or cancelled: what it sends next (if anything) counts.
                }
            });
    }

    _vanished() {
        if (this._subscription) {
            this._cancellable.cancel();
            this._connection.signal_unsubscribe(this._subscription);
        }
        this._subscription = this._connection = this._owner = this._cancellable = null;
        this._spriteImage = this._dimImage = null;
        this._show(false, false);
        this._sprite.set_content(null);
        this._hole.set_content(null);
    }

    _received(sender, signal, parameters) {
        if (sender !== this._owner || SIGNATURES[signal] !== parameters.get_type_string())
            return;
        const value = n => parameters.get_child_value(n);
        if (signal === 'Sprite') {
            const sprite = imageOf(value(0).get_uint32(), value(1).get_uint32(), value(2));
            if (sprite) {
                this._spriteImage = sprite;
                this._sprite.set_content(sprite.image);
            }
        } else if (signal === 'Dim') {
            const size = value(0).get_uint32();
            const none = size === 0 && value(1).n_children() === 0;  // a dim layer without a hole
            const hole = none ? { image: null, width: 0, height: 0 } : imageOf(size, size, value(1));
            if (hole) {
                this._dimImage = hole;
                this._hole.set_content(hole.image);
            }
        } else {
            const [sprite, x, y, alpha, dim, dimAlpha, holeX, holeY, hideCursor, scale] = parameters.deepUnpack();
            // Positions and images are in the receiver's pixels: stage pixels times the scale.
            const s = Number.isFinite(scale) ? clamp(scale, MIN_SCALE, MAX_SCALE) : 1;
            this._place(sprite && this._spriteImage, x / s, y / s, alpha, dim && this._dimImage, dimAlpha,
                holeX / s, holeY / s, s);
            this._show(sprite && this._spriteImage !== null, dim && this._dimImage !== null, hideCursor);
        }
    }

    // Positions are in stage pixels, clamped to the stage grown by the image's size on
    // each side. Each image is shown at its size divided by the scale: at the monitor's
    // scale in mutter's logical layout, one image pixel to a device pixel.
    _place(sprite, x, y, alpha, dim, dimAlpha, holeX, holeY, scale) {
        const [width, height] = [global.stage.width, global.stage.height];
        if (sprite) {
            const [w, h] = [sprite.width / scale, sprite.height / scale];
            this._sprite.set_size(w, h);
            this._sprite.set_position(clamp(x, -w, width), clamp(y, -h, height));
            this._sprite.opacity = alpha;
        }
        if (dim) {
            const side = dim.width / scale;
            const left = clamp(holeX, -side, width), top = clamp(holeY, -side, height);
            const right = left + side, bottom = top + side;
            this._hole.set_size(side, side);
            this._hole.set_position(left, top);
            this._hole.opacity = dimAlpha;
            // Reaching past any stage: a monitor added meanwhile is dimmed too.
            const bands = [[0, 0, BEYOND, top], [0, bottom, BEYOND, BEYOND],
                [0, top, left, side], [right, top, BEYOND, side]];
            bands.forEach(([bx, by, bw, bh], i) => {
                this._bands[i].set_position(bx, by);
                this._bands[i].set_size(Math.max(bw, 0), Math.max(bh, 0));
                this._bands[i].opacity = dimAlpha;
            });
        }
    }

    _show(sprite, dim, hideCursor = false) {
        this._sprite.visible = sprite;
        this._bands.forEach(band => (band.visible = dim));
        this._hole.visible = dim && this._dimImage.image !== null;
        // Never a hidden cursor with nothing in its place.
        this._hideCursor(sprite && hideCursor);
        // A fullscreen window shown straight to the screen would hide the drawing.
        const drawing = sprite || dim;
        if (drawing !== this._unredirectOff) {
            if (drawing)
                Meta.disable_unredirect_for_display(global.display);
            else
                Meta.enable_unredirect_for_display(global.display);
            this._unredirectOff = drawing;
        }
    }

    // Hidden alone, the cursor takes the pointer focus from Wayland windows with it:
    // unfocusing is inhibited first, so clicks still reach the window beneath. mutter shows
    // the cursor again at the next pointer motion: it is hidden again at once.
    _hideCursor(hidden) {
        if (hidden === this._cursorHidden)
            return;
        const seat = Clutter.get_default_backend().get_default_seat();
        const tracker = Meta.CursorTracker.get_for_display(global.display);
        if (hidden) {
            seat.inhibit_unfocus();
            tracker.set_pointer_visible(false);
            this._cursorShown = tracker.connect('visibility-changed', () => {
                if (tracker.get_pointer_visible())
                    tracker.set_pointer_visible(false);
            });
        } else {
            tracker.disconnect(this._cursorShown);
            tracker.set_pointer_visible(true);
            seat.uninhibit_unfocus();
        }
        this._cursorHidden = hidden;
    }
}

function init() {
    return new Extension();
}
