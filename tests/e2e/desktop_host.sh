#!/usr/bin/env bash
# Drives the real program's desktop host inside an X server with a window
# manager (run it under xvfb-run): both windows and their sizes, a command
# called by the page's own shell adapter through the WebKit bridge and
# answered, the global shortcut bringing the assistant at the size and place
# of its mode, a second launch that raises the main window, and closing.
# Keeps a screenshot of each window.
#
#   desktop_host.sh <tolvane executable> <artifacts folder>
#
# The pages report what they did in their window titles while
# TOLVANE_TEST_COMMANDS is 1 (see page_title_probe_script).
set -euo pipefail
# A command that fails outside a check ends the script: say which one.
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND" >&2' ERR

exe=$1
artifacts=$2

START_TIMEOUT=45      # seconds for the first window and page (WebKit starts its processes)
STEP_TIMEOUT=40       # seconds for one reaction (WebKit redraws late on a busy machine)
POLL=0.1              # seconds between looks
SETTLE_ID=0.3         # seconds a window id must hold still before the test uses it
SPLASH=2.5            # seconds for the main page's start-up splash to fade before a screenshot
SETTLE=1              # seconds for the assistant's entry animation before a screenshot

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-desktop-XXXXXX")
app_pid=""
wm_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

main=""
assistant=""
fail() {
  echo "FAILED: $*" >&2
  for w in "$main" "$assistant"; do
    [ -n "$w" ] && echo "window $w: $(title "$w" 2>/dev/null) $(geometry "$w" 2>/dev/null) $(map_state "$w" 2>/dev/null)" >&2
  done
  echo "--- tolvane's error stream:" >&2
  cat "$scratch/tolvane.err" >&2 || true
  exit 1
}
step() { echo "== $*"; }

# wait_for SECONDS DESCRIPTION COMMAND...: until the command succeeds.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "$what (waited ${seconds}s)"
    sleep "$POLL"
  done
}

export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
export XDG_RUNTIME_DIR=$scratch/run HOME=$scratch/home
export TOLVANE_TEST_COMMANDS=1 NO_AT_BRIDGE=1
# The running DAWs are those of the scratch folder's process table (none),
# and Audacity and Resolve are looked for there, whatever the machine runs.
export TOLVANE_TEST_PROCESSES=$scratch/processes TOLVANE_TEST_AUDACITY_PIPES=$scratch/tmp
export TOLVANE_TEST_RESOLVE=$scratch/opt/resolve
unset WAYLAND_DISPLAY
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$HOME" "$artifacts"
mkdir -p "$TOLVANE_TEST_PROCESSES"
printf 'cpu 0 0 0 0\nbtime 0\n' > "$TOLVANE_TEST_PROCESSES/stat"
chmod 700 "$XDG_RUNTIME_DIR"

# ---- Window facts ------------------------------------------------------------

# The window of the given role ("main" or "assistant") among tolvane's.
window_of() {
  local w
  for w in $(xdotool search --class tolvane 2>/dev/null); do
    if xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q "= \"$1\""; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
info() { xwininfo -id "$1"; }
map_state() { info "$1" | sed -n 's/.*Map State: //p'; }
geometry() {  # "X Y WIDTH HEIGHT" of the window itself, frame left out
  info "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                   /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}
title() { xprop -id "$1" _NET_WM_NAME | sed -n 's/.*= "\(.*\)"$/\1/p'; }
is_mapped() { [ "$(map_state "$1")" = IsViewable ]; }
is_unmapped() { [ "$(map_state "$1")" != IsViewable ]; }
has_geometry() { [ "$(geometry "$1")" = "$2" ]; }
title_has() { title "$1" | grep -q -- "$2"; }
# The window shows something other than black at X,Y: its page has drawn
# there (the web view shows its last frame until the new one is ready).
drawn_at() { ! import -window "$1" -crop "1x1+$2+$3" txt:- | grep -q '(0,0,0)'; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# In front, asking the window manager again while it is not: a busy window
# manager can drop a request made while a drag was still ending.
brought_to_front() { is_active "$1" || { xdotool windowactivate "$1" 2>/dev/null; false; }; }
process_gone() { ! kill -0 "$1" 2>/dev/null; }

# ---- The window manager ---------------------------------------------------------

step "window manager"
openbox >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
wait_for "$STEP_TIMEOUT" "openbox did not start" xprop -root _NET_SUPPORTING_WM_CHECK
read -r screen_w screen_h < <(xwininfo -root | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w, h}')

# ---- Start: both windows, main shown, assistant hidden ----------------------------------

step "start"
"$exe" >"$scratch/tolvane.out" 2>"$scratch/tolvane.err" &
app_pid=$!
# find_window VARIABLE ROLE: the role's window once its id holds still (a
# window can be created again while it is being set up).
find_window() {
  local first second
  first=$(window_of "$2") || return 1
  sleep "$SETTLE_ID"
  second=$(window_of "$2") || return 1
  [ "$first" = "$second" ] || return 1
  printf -v "$1" '%s' "$second"
}
main=""
assistant=""
wait_for "$START_TIMEOUT" "no main window" find_window main main
wait_for "$STEP_TIMEOUT" "no assistant window" find_window assistant assistant
wait_for "$STEP_TIMEOUT" "the main window is not shown" is_mapped "$main"
is_unmapped "$assistant" || fail "the assistant is shown at start"
read -r _ _ main_w main_h < <(geometry "$main")
[ "$main_w $main_h" = "1360 860" ] || fail "main window is ${main_w}x${main_h}, not 1360x860"
read -r _ _ a_w a_h < <(geometry "$assistant")
[ "$a_w $a_h" = "372 72" ] || fail "assistant window is ${a_w}x${a_h}, not 372x72"

# ---- A command through the bridge ------------------------------------------------------
# The main page asks get_settings through its adapter; only its answer (no
# "onboarded" on an empty data folder) opens the setup wizard's dialog.

step "a page call answered through the bridge"
wait_for "$START_TIMEOUT" "the main page got no answer (title: $(title "$main"))" title_has "$main" "dialog=Set up Tolvane"
title_has "$main" "answered=[1-9]" || fail "no answers counted: $(title "$main")"
wait_for "$STEP_TIMEOUT" "the assistant page got no answer" title_has "$assistant" "answered=[1-9]"
# Both pages came with their content security policy, and it holds: a
# string made into code is refused.
title_has "$main" "policy=on" || fail "the main page runs without its policy: $(title "$main")"
title_has "$assistant" "policy=on" || fail "the assistant page runs without its policy: $(title "$assistant")"
# The bridge refuses what the permission table closes and what has no
# command, answers what is open, and drops a call without the invoke key.
# The allowed call asks whether the window is shown: the main window is,
# the assistant is not.
wait_for "$STEP_TIMEOUT" "the main page's own calls: $(title "$main")" \
  title_has "$main" "calls=-1:acl,-2:acl,-3:missing,-5:ok(true)"
wait_for "$STEP_TIMEOUT" "the assistant page's own calls: $(title "$assistant")" \
  title_has "$assistant" "calls=-1:acl,-2:acl,-3:missing,-5:ok(false)"
sleep "$SPLASH"
import -window "$main" "$artifacts/desktop-main.png"

step "a drag region moves the window"
# The setup wizard's top strip is a drag region: the page asks the shell to
# start dragging, and the window follows the pointer. The page's request
# crosses the bridge when the machine gets round to it, so the button is
# held, and the pointer moved on a little at a time, until the window
# follows; a button let go before the request came would leave the window
# manager waiting for a release that never comes.
read -r main_x main_y _ _ < <(geometry "$main")
moved() { read -r x y _ _ < <(geometry "$main"); [ "$x" -gt "$main_x" ] && [ "$y" -gt "$main_y" ]; }
xdotool mousemove "$((main_x + 600))" "$((main_y + 10))"
xdotool mousedown 1
deadline=$((SECONDS + STEP_TIMEOUT))
offset=0
until moved; do
  if [ $SECONDS -ge $deadline ]; then
    xdotool mouseup 1
    fail "the main window stayed at $main_x,$main_y (waited ${STEP_TIMEOUT}s)"
  fi
  offset=$((offset + 4))
  xdotool mousemove "$((main_x + 600 + offset))" "$((main_y + 10 + offset))"
  sleep "$POLL"
done
xdotool mouseup 1

# ---- The shortcut ---------------------------------------------------------------------
# Behaviour "auto": from the focused main window the shortcut minimises it,
# and the focus watcher brings the dot; pressed again it puts the assistant
# away, and once more it brings the pill.

step "shortcut from the main window: the dot at the screen edge"
# The drag above may leave the window manager's focus elsewhere on a busy
# machine; this step is about the shortcut, so the main window is put in front.
wait_for "$STEP_TIMEOUT" "the main window is not in front" brought_to_front "$main"
xdotool key ctrl+alt+space
wait_for "$STEP_TIMEOUT" "the main window was not minimised" is_unmapped "$main"
wait_for "$STEP_TIMEOUT" "no dot: $(geometry "$assistant") $(map_state "$assistant")" is_mapped "$assistant"
wait_for "$STEP_TIMEOUT" "the dot is at $(geometry "$assistant")" has_geometry "$assistant" "$((screen_w - 34)) 88 34 56"
wait_for "$STEP_TIMEOUT" "the assistant page was not laid out as the dot" title_has "$assistant" "view=34x56"
wait_for "$STEP_TIMEOUT" "the dot was not drawn" drawn_at "$assistant" 12 12
sleep "$SETTLE"
import -window "$assistant" "$artifacts/desktop-assistant-dot.png"

step "shortcut again: the assistant goes"
xdotool key ctrl+alt+space
wait_for "$STEP_TIMEOUT" "the assistant stayed" is_unmapped "$assistant"

step "shortcut once more: the pill"
xdotool key ctrl+alt+space
wait_for "$STEP_TIMEOUT" "no pill" is_mapped "$assistant"
wait_for "$STEP_TIMEOUT" "the pill is at $(geometry "$assistant")" has_geometry "$assistant" "$((screen_w - 384)) 88 372 72"
wait_for "$STEP_TIMEOUT" "the assistant page was not laid out as the pill" title_has "$assistant" "view=372x72"
wait_for "$STEP_TIMEOUT" "the pill was not drawn" drawn_at "$assistant" 300 36
sleep "$SETTLE"
import -window "$assistant" "$artifacts/desktop-assistant-pill.png"

# ---- Second launch ------------------------------------------------------------------------

step "second launch"
second_status=0
timeout "$STEP_TIMEOUT" "$exe" >"$scratch/second.out" 2>"$scratch/second.err" || second_status=$?
[ "$second_status" = 0 ] || fail "the second launch ended with $second_status: $(cat "$scratch/second.err")"
wait_for "$STEP_TIMEOUT" "the main window did not come back" is_mapped "$main"
wait_for "$STEP_TIMEOUT" "the main window is not in front" is_active "$main"
wait_for "$STEP_TIMEOUT" "the assistant was not put away" is_unmapped "$assistant"
process_gone "$app_pid" && fail "the first instance ended"

# ---- Closing -------------------------------------------------------------------------------

step "closing the main window ends the program"
# The window manager's close key sends the window its close request.
xdotool key alt+F4
wait_for "$STEP_TIMEOUT" "the program did not end" process_gone "$app_pid"
exit_status=0
wait "$app_pid" || exit_status=$?
app_pid=""
[ "$exit_status" = 0 ] || fail "the program ended with $exit_status"
if grep -v '^focus: ' "$scratch/tolvane.err" | grep -q .; then
  echo "--- tolvane's error stream:"
  cat "$scratch/tolvane.err"
fi
echo "PASSED"
