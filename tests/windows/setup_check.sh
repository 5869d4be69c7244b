#!/usr/bin/env bash
# The Windows installer as a user runs it, silently (/S), in a Wine prefix of its own: for
# everyone (an administrator's default) under Program Files, then for the user alone
# (/CurrentUser) under their programs folder. Each time it installs the files the zip holds, the
# Start-menu entry and the entry in the Uninstall key; the programs run from there; and the
# uninstaller, as silent, leaves the prefix as it was.
#   setup_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1 dir=$2
source "$root/tests/windows/window.sh"
source "$root/tests/windows/package_files.sh"
setup=$("$root/scripts/package" --windows-setup "$dir")
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
wineboot --init </dev/null >/dev/null 2>&1
wineserver -w
status=0
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumetry'

# What is in the prefix but for Windows' own folder and the temporary files (where the
# uninstaller runs a copy of itself, which Windows removes at the next start), and what the
# registry holds under the uninstall key and the program's name.
snapshot() {
  (cd "$WINEPREFIX" && find drive_c -path drive_c/windows -prune -o -path '*/Temp' -prune -o -print | sort)
  local hive
  for hive in HKLM HKCU; do
    wine reg query "$hive\\$uninstall_key" 2>/dev/null | tr -d '\r' || true
    wine reg query "$hive\\Software\\Lumetry" 2>/dev/null | tr -d '\r' || true
  done
}

# check MODE HIVE INSTALLED_DIR START_MENU_DIR [OPTIONS]
check() {
  local mode=$1 hive=$2 installed=$3 menu=$4
  shift 4
  snapshot >"$work/before"
  if ! wine "$setup" /S "$@" >"$work/setup.log" 2>&1; then
    echo "setup_check: $mode: the installer failed" >&2
    cat "$work/setup.log" >&2
    status=1
    return
  fi
  local top=$WINEPREFIX/drive_c/$installed
  package_files_check "$top" || status=1
  [ -f "$top/uninstall.exe" ] || { echo "setup_check: $mode: no uninstall.exe" >&2; status=1; }
  [ -f "$WINEPREFIX/drive_c/$menu/Lumetry.lnk" ] ||
    { echo "setup_check: $mode: no Start-menu entry in $menu" >&2; status=1; }
  local entry
  entry=$(wine reg query "$hive\\$uninstall_key" 2>/dev/null | tr -d '\r' || true)
  for value in "DisplayName    REG_SZ    Lumetry" "DisplayVersion    REG_SZ    $version" \
    'UninstallString    REG_SZ    "C:\'"${installed//\//\\}"'\uninstall.exe"' \
    'QuietUninstallString    REG_SZ    "C:\'"${installed//\//\\}"'\uninstall.exe"'; do
    grep -qF "$value" <<<"$entry" ||
      { echo "setup_check: $mode: the uninstall entry lacks '$value':" >&2; echo "$entry" >&2; status=1; }
  done
  local said
  said=$(wine "$top/lumetry-cli.exe" --version 2>/dev/null | tr -d '\r')
  [ "$said" = "lumetry-cli $version" ] ||
    { echo "setup_check: $mode: the installed lumetry-cli.exe said '$said'" >&2; status=1; }
  window_opens "$top/lumetry.exe" "$work/lumetry.log" || status=1

  # The uninstaller runs a copy of itself from the temporary folder and returns at once.
  wine "$top/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || true
  local _
  for _ in $(seq 60); do
    [ -e "$top" ] || break
    sleep 1
  done
  wineserver -w
  snapshot >"$work/after"
  if ! diff "$work/before" "$work/after" >&2; then
    echo "setup_check: $mode: the uninstaller left the above behind" >&2
    status=1
  fi
  echo "setup_check: $mode: installed in C:/$installed and uninstalled" >&2
}

version=$(sed -n 's/^project(Lumetry VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
check "for everyone" HKLM "Program Files/Lumetry" \
  "ProgramData/Microsoft/Windows/Start Menu/Programs"
check "for the user" HKCU "users/$(id -un)/AppData/Local/Programs/Lumetry" \
  "users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" /CurrentUser
echo "setup_check: $(basename "$setup"), $(du -k "$setup" | cut -f1) KiB" >&2
exit $status
