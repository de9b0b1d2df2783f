#!/usr/bin/env bash
# Drives `quorvel` on the display it is given (with a window manager, as a desktop has) and
# reports what an observer sees, one key=value a line, for window_process_test.cpp:
#   window_session.sh QUORVEL_BINARY SCREENSHOT_PNG [SOURCE SCANNED_PNG]
# With SOURCE it also types SOURCE into the source field, scans it, opens the first wheel and
# keeps a second screenshot, where the page's symbols show; then it right-clicks the wheel list
# and the source field and keeps a screenshot of the screen after each (SCANNED_PNG with
# -list-menu and -field-menu), counting the popup menus that are shown.
set -uo pipefail
bin=$1
shot=$2
source=${3:-}
scanned=${4:-}

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; [ -n "${app:-}" ] && kill $app 2>/dev/null' EXIT
# The window manager is up once it owns the screen's selection.
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

"$bin" >/dev/null 2>"$shot.stderr" &
app=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app" --name '^Quorvel$' 2>/dev/null | head -n 1)
echo "window=$wid"
[ -n "$wid" ] || exit 0
echo "windows=$(xdotool search --onlyvisible --pid "$app" --name '.' 2>/dev/null | wc -l)"
echo "title=$(xdotool getwindowname "$wid")"
size() { xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
echo "size=$(size)"
echo "min=$(xprop -id "$wid" WM_NORMAL_HINTS | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p')"
echo "icon=$(xprop -id "$wid" _NET_WM_ICON | sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1x\2/p' | head -n 1)"

# The page has drawn once the list area shows the page's background colour.
pixel=""
for _ in $(seq 1 150); do
  pixel=$(import -window "$wid" -crop 1x1+300+400 txt:- 2>/dev/null | grep -o 'srgb([0-9,]*)' | head -n 1)
  [ "$pixel" = "srgb(26,29,35)" ] && break
  sleep 0.2
done
echo "page_pixel=$pixel"
import -window "$wid" "$shot" 2>/dev/null && echo "screenshot=$shot"

if [ -n "$source" ]; then
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1
  xdotool mousemove --window "$wid" 300 17 click 1
  xdotool type --delay 5 "$source"
  xdotool key Return
  # The first wheel's row is drawn once the row area turns from the page's background.
  for _ in $(seq 1 100); do
    row=$(import -window "$wid" -crop 1x1+200+100 txt:- 2>/dev/null | grep -o 'srgb([0-9,]*)' | head -n 1)
    [ -n "$row" ] && [ "$row" != "srgb(26,29,35)" ] && break
    sleep 0.1
  done
  xdotool mousemove --window "$wid" 200 100 click 1
  sleep 1
  import -window "$wid" "$scanned" 2>/dev/null && echo "scanned_screenshot=$scanned"

  # Popup menus are mapped override-redirect windows at the top of the screen.
  popups() {
    for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'); do
      stats=$(xwininfo -id "$id" -stats 2>/dev/null)
      grep -q 'IsViewable' <<<"$stats" && grep -q 'Override Redirect State: yes' <<<"$stats" && echo "$id"
    done | wc -l
  }
  before=$(popups)
  echo "popups_before=$before"
  xdotool mousemove --window "$wid" 200 100 click 3
  sleep 1
  echo "popups_list=$(popups)"
  import -window root "${scanned%.png}-list-menu.png" 2>/dev/null && echo "list_menu_screenshot=${scanned%.png}-list-menu.png"
  xdotool key Escape
  xdotool mousemove --window "$wid" 300 17 click 3
  sleep 1
  echo "popups_field=$(popups)"
  import -window root "${scanned%.png}-field-menu.png" 2>/dev/null && echo "field_menu_screenshot=${scanned%.png}-field-menu.png"
  # The menu holds the keyboard until it is closed; the steps below need the window itself.
  for _ in $(seq 1 10); do
    xdotool key Escape
    sleep 0.5
    [ "$(popups)" = "$before" ] && break
  done
  echo "popups_closed=$(popups)"
fi

# A desktop user drags the frame smaller than allowed.
xdotool windowsize "$wid" 500 400
for _ in $(seq 1 50); do [ "$(size)" != "1200x800" ] && break; sleep 0.1; done
echo "shrunk=$(size)"

# Prints KEY=<exit code> once the app has ended (KEY=running if it does not within 10 s).
report_exit() {
  for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    echo "$1=running"
  else
    wait "$app"
    echo "$1=$?"
  fi
  app=""
}

# Alt+F4 closes the window through the window manager; the process ends with it.
xdotool windowactivate --sync "$wid" key alt+F4
report_exit exit

# SIGTERM ends a running window the same way.
"$bin" >/dev/null 2>&1 &
app=$!
timeout 30 xdotool search --sync --onlyvisible --pid "$app" --name '^Quorvel$' >/dev/null 2>&1
kill -TERM "$app"
report_exit term_exit
