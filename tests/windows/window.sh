# shellcheck shell=bash
# Sourced by the Windows tests that start the desktop program under Wine on xvfb-run's X server.

# window_prefix: the Wine prefix in $WINEPREFIX, made if missing, with Wine's fonts. The
# desktop program's tests have one of their own: one Wine server serves one X display, and the
# prefix the other tests share may have one that serves none, or another test's. Each test stops
# the server there when it starts and when it ends (window_prefix_done), as the next one has an
# X server of its own.
window_prefix() {
  wineserver -k 2>/dev/null || true
  if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
    WINEDLLOVERRIDES=mscoree,mshtml= wineboot --init </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  local font
  for font in /usr/share/wine/fonts/*.ttf; do
    [ -e "$font" ] || continue
    [ -e "$WINEPREFIX/drive_c/windows/Fonts/${font##*/}" ] ||
      cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
}

window_prefix_done() {
  wineserver -k 2>/dev/null || true
}

# window_opens EXE LOG: EXE starts, shows a window titled "Lumetry" within two minutes, and ends
# cleanly when asked to close it (as its close button asks); its output goes to LOG. Says what
# went wrong and returns 1 otherwise.
window_opens() {
  local exe=$1 log=$2 pid window
  wine "$exe" >"$log" 2>&1 &
  pid=$!
  if ! window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Lumetry$' | head -n 1) ||
    [ -z "$window" ]; then
    echo "$exe: no window titled Lumetry came up; the windows shown:" >&2
    xdotool search --onlyvisible --name . getwindowname %@ >&2 || true
    cat "$log" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  echo "$exe: shows its window, titled '$(xdotool getwindowname "$window")'" >&2
  # taskkill without /f asks the program's windows to close.
  wine taskkill /im "$(basename "$exe")" >/dev/null 2>&1 || true
  local _
  for _ in $(seq 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$exe: did not close when asked" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  if ! wait "$pid"; then
    echo "$exe: ended with a failure" >&2
    cat "$log" >&2
    return 1
  fi
}
