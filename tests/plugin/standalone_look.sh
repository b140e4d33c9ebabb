#!/usr/bin/env bash
# The standalone application's window as the user sees it: a screenshot of the window, probed for
# the title bar with both logos (the maker's mark clear of the minimise and close buttons) and no
# title text, and for the editor's background in its margins. Then the title bar's "Options"
# button, clicked: its menu holds one entry, "Audio/MIDI Settings...", which opens that dialog; by the
# time the dialog shows, the window under the menu is painted again (the menu is gone), and stays so.
# Usage: standalone_look.sh <application> <screenshot.png>
set -u
. "$(dirname "$0")/standalone_window.sh"
app="$1"
shot="$2"
if [ -z "${DISPLAY:-}" ]; then
    echo "standalone_look: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
trap 'kill -KILL "$pid" 2>/dev/null; rm -rf "$home"' EXIT
HOME="$home" "$app" > "$home/out.log" 2>&1 &
pid=$!
find_standalone_window "$pid" standalone_look "$home/out.log"
# Let the first paints land.
sleep 1.5
import -window "$wid" "$shot" || exit 1
convert "$shot" -depth 8 "rgb:$home/shot.rgb" || exit 1
size=$(identify -format '%w %h' "$shot")
echo "standalone_look: screenshot $shot ($size)"
python3 - "$home/shot.rgb" $size <<'PY'
import sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, 'rb').read()
def px(x, y):
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])
def near(a, b, tol=3):
    return all(abs(p - q) <= tol for p, q in zip(a, b))
def bright(c):
    return min(c) > 150
failures = []
title_h = 26
if not near(px(w // 2 - 150, 2), (0x26, 0x32, 0x38)):
    failures.append("title bar colour %s" % (px(w // 2 - 150, 2),))
# Product logo: 20 px high, centred; the maker's mark: 12 px high, right of the product logo and
# left of the minimise and close buttons (each 1.2 title bars wide, at the right, inside the
# window's 1-pixel border), whose glyphs are coloured, never bright grey or white.
product_w = int(429 / 40 * 20)
buttons_left = w - 1 - 2 * int(title_h * 1.2)
def bright_count(x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if bright(px(x, y)))
n_product = bright_count(w // 2 - product_w // 2, 3, w // 2 + product_w // 2, 23)
n_maker = bright_count(w // 2 + product_w // 2 + 2, 2, buttons_left, title_h - 2)
n_under_buttons = bright_count(buttons_left, 2, w - 1, title_h - 2)
# Where the mark ends: a mark that runs up to the buttons is half under them (their backgrounds hide
# the rest), a third button that does nothing.
maker_right = max((x for x in range(w // 2 + product_w // 2 + 2, buttons_left) for y in range(2, title_h - 2)
                   if bright(px(x, y))), default=-1)
if maker_right >= buttons_left - 5:
    failures.append("the maker's mark runs to x %d, under the buttons from %d" % (maker_right, buttons_left))
if n_product < 200:
    failures.append("product logo: %d bright pixels" % n_product)
if n_maker < 40:
    failures.append("maker logo: %d bright pixels" % n_maker)
if n_under_buttons:
    failures.append("%d bright pixels among the title bar's buttons" % n_under_buttons)
# No title text between the left-hand button and the product logo.
stray = bright_count(100, 2, w // 2 - product_w // 2 - 2, title_h - 2)
if stray:
    failures.append("%d bright pixels where a title would be" % stray)
# The editor's background (Dark: 0xff202020 at the top) in the 5-px margins of the upper half:
# find the editor's first row below the title bar (the shell may show a bar of its own first).
top = next((y for y in range(title_h, h // 2) if near(px(2, y), (0x20, 0x20, 0x20), 2) and near(px(w - 3, y), (0x20, 0x20, 0x20), 2)), None)
if top is None:
    failures.append("no editor background in the margins")
else:
    for x in (1, 3, w - 4, w - 2):
        if not near(px(x, top + 20), (0x20, 0x20, 0x20), 3):
            failures.append("margin pixel %d,%d is %s" % (x, top + 20, px(x, top + 20)))
    # Further down the gradient runs towards 0xff454545.
    if not px(2, h - 5)[0] > 0x30:
        failures.append("no gradient at the bottom: %s" % (px(2, h - 5),))
print("standalone_look: product %d, maker %d bright pixels (up to x %d, the buttons from %d); editor top %s"
      % (n_product, n_maker, maker_right, buttons_left, top))
for f in failures:
    print("standalone_look: " + f, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
status=$?

# The "Options" button (8, 6, 60 x 18 in the title bar, inside the border): its menu is a window of
# its own, one entry high (22 pixels at scale 1.0; the framework's menu of four entries and two
# separators is over 100).
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X
wy=$Y
import -window root "$home/before_menu.png" || exit 1
before=$(xdotool search --pid "$pid" 2>/dev/null | sort)
# A window of the program's that was not there before the click.
new_window() {
    for w in $(xdotool search --pid "$pid" 2>/dev/null); do
        echo "$before" | grep -qx "$w" || echo "$w"
    done | head -n 1
}
xdotool mousemove $((X + 1 + 38)) $((Y + 1 + 15)) click 1
menu=$(poll_output 50 new_window)
if [ -z "$menu" ]; then
    echo "standalone_look: the Options button showed no menu" >&2
    status=1
else
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    import -window root "${shot%.png}_options.png" 2>/dev/null
    echo "standalone_look: the Options menu is ${WIDTH} x ${HEIGHT}"
    if [ "$HEIGHT" -gt 30 ]; then
        echo "standalone_look: the Options menu is $HEIGHT pixels high: more than its one entry" >&2
        status=1
    fi
    # Its entry opens the audio set-up.
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
    if ! poll_output 50 xdotool search --onlyvisible --pid "$pid" --name '^Audio/MIDI Settings$' > /dev/null; then
        echo "standalone_look: \"Audio/MIDI Settings...\" opened no dialog" >&2
        status=1
    else
        # The part of the menu's place below the title bar (the editor's top, which nothing else
        # changes meanwhile) shows what it showed before the menu: at once, and a second later.
        import -window root "$home/dialog_shown.png"
        sleep 1
        import -window root "$home/dialog_later.png"
        top=$((wy + 1 + 26 + 2))
        if [ $((Y + HEIGHT)) -le $top ]; then
            echo "standalone_look: the menu (at y $Y, $HEIGHT high) does not reach below the title bar" >&2
            status=1
        fi
        area="${WIDTH}x$((Y + HEIGHT - top))+$X+$top"
        for shot_name in dialog_shown dialog_later; do
            differing=$(compare -metric AE -fuzz 3% \
                "$home/before_menu.png[$area]" "$home/$shot_name.png[$area]" null: 2>&1)
            echo "standalone_look: $shot_name: $differing of the menu's pixels below the title bar differ from before the menu"
            if [ "${differing%%.*}" != 0 ]; then
                cp "$home/$shot_name.png" "${shot%.png}_$shot_name.png"
                echo "standalone_look: the Options menu is still painted over the window while the dialog shows (${shot%.png}_$shot_name.png)" >&2
                status=1
            fi
        done
    fi
fi
kill -TERM "$pid"
wait "$pid" 2>/dev/null
exit $status
