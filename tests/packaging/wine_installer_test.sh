#!/usr/bin/env bash
# The Windows installer under Wine, run silently as a user would run it from a script: the
# program it ships, the entry under installed apps and the Start-menu shortcut for a per-user and
# a per-machine install, installing over an installed copy, an uninstall refused while the
# program runs, and nothing of it left after the uninstall, in the prefix or in the home folder.
#   wine_installer_test.sh INSTALLER
# Runs in the prefix named by WINEPREFIX (scripts/test windows makes one for the run).
set -euo pipefail

installer=$(realpath "$1")
: "${WINEPREFIX:?WINEPREFIX is not set}"
export WINEDEBUG=-all LC_ALL=C.UTF-8
title='台灣銀行 即期賣出匯率'
# The icon's background colour (packaging/quillmere.svg) as an opaque X11 icon pixel.
icon_colour=$((0xff0f766e))
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\quillmere'
version=$(basename "$installer" | sed -n 's/^quillmere-\(.*\)-win64\.exe$/\1/p')

source "$(dirname "$0")/script_support.sh"
started=$work/started
touch "$started"
on_exit() { wineserver -k 2>/dev/null || true; }
# wine_run ARGS...: a Wine command with no display, to the end of every process it started (an
# uninstaller copies itself away and runs the copy).
wine_run() {
  local status=0
  env -u DISPLAY wine "$@" >>"$work/wine.log" 2>&1 || status=$?
  wineserver -w
  return "$status"
}
# key_values ROOT: the uninstall entry's values as NAME=VALUE lines, or nothing without one.
key_values() {
  env -u DISPLAY wine reg export "$1\\$key" 'C:\key.reg' /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16LE -t UTF-8 "$WINEPREFIX/drive_c/key.reg" | tr -d '\r' |
    sed -n 's/^"\([^"]*\)"=\(.*\)$/\1=\2/p'
  rm -f "$WINEPREFIX/drive_c/key.reg"
}
value() { sed -n "s/^$1=//p" <<<"$2"; }
unix_path() { realpath -m "$(env -u DISPLAY winepath -u "$1" 2>/dev/null)"; }
# Every shortcut of both Start menus, as paths under C:.
shortcuts() {
  (cd "$WINEPREFIX/drive_c" && find ProgramData users -path '*/Start Menu/*' -name '*.lnk' | sort)
}
# uninstaller_running: the copy of itself that an uninstaller runs, in this prefix.
uninstaller_running() {
  local pid
  for pid in $(pgrep -f 'nsu.*\.tmp.Un\.exe' || true); do
    grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && return 0
  done
  return 1
}

# check_installed MODE ROOT: one install of MODE (CurrentUser, AllUsers) with its entry under
# ROOT (HKCU, HKLM) and its shortcut, and no entry of the other mode.
check_installed() {
  local mode=$1 root=$2 other=HKLM
  [ "$root" = HKLM ] && other=HKCU
  local values
  values=$(key_values "$root")
  [ -n "$values" ] || fail "$mode: no uninstall entry under $root"
  [ -z "$(key_values "$other")" ] || fail "$mode: an uninstall entry under $other too"
  local location dir
  location=$(value InstallLocation "$values" | sed 's/^"\(.*\)"$/\1/; s/\\\\/\\/g')
  dir=$(unix_path "$location")
  [ -f "$dir/quillmere.exe" ] || fail "$mode: no quillmere.exe in the InstallLocation $location"
  local expected
  for expected in "DisplayName=\"$title\"" "DisplayVersion=\"$version\"" \
    "DisplayIcon=\"${location//\\/\\\\}\\\\quillmere.exe,0\"" \
    'Publisher="quillmere maintainers"' NoModify=dword:00000001 NoRepair=dword:00000001; do
    grep -qxF "$expected" <<<"$values" || fail "$mode: no $expected in $root; the entry holds:
$values"
  done
  grep -q "^UninstallString=.*Uninstall.exe.* /$mode\"\$" <<<"$values" ||
    fail "$mode: the UninstallString does not run the uninstaller in its mode"
  # Windows shows EstimatedSize (in KiB) as the app's size: within a KiB per file of the real one.
  local estimated actual files
  estimated=$((16#$(value EstimatedSize "$values" | sed 's/^dword://')))
  actual=$(($(find "$dir" -type f -printf '%s+')0))
  actual=$((actual / 1024))
  files=$(find "$dir" -type f | wc -l)
  [ $((estimated - actual)) -le "$files" ] && [ $((actual - estimated)) -le "$files" ] ||
    fail "$mode: EstimatedSize is $estimated KiB, the folder holds $actual KiB"
  local menu
  menu=$(shortcuts)
  [ "$(grep -c . <<<"$menu")" -eq 1 ] && grep -q "/Programs/$title.lnk\$" <<<"$menu" ||
    fail "$mode: the Start menus should hold the one shortcut '$title.lnk', not:
$menu"
  if [ "$mode" = CurrentUser ]; then
    grep -q '^users/' <<<"$menu" || fail "a per-user install put its shortcut in every user's menu"
  else
    grep -q '^ProgramData/' <<<"$menu" || fail "a per-machine install put its shortcut in one user's menu"
  fi
  installed_dir=$dir
}
check_removed() {
  [ -z "$(key_values HKCU)" ] && [ -z "$(key_values HKLM)" ] || fail "$1: an uninstall entry is left"
  [ -z "$(shortcuts)" ] || fail "$1: shortcuts are left: $(shortcuts)"
  [ ! -e "$installed_dir" ] || fail "$1: $installed_dir is left: $(ls -A "$installed_dir")"
}

echo "== per-user install"
wine_run "$installer" /S /CurrentUser || fail "the per-user install failed"
check_installed CurrentUser HKCU
case "$installed_dir" in
  "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/quillmere) ;;
  *) fail "the per-user install is in $installed_dir, not the user's own programs folder" ;;
esac

echo "== the program it installed"
[ -n "$version" ] || fail "cannot read the version from $(basename "$installer")"
exe=$installed_dir/quillmere.exe
x86_64-w64-mingw32-nm "$exe" 2>&1 | grep -q 'no symbols' || fail "the shipped program is not stripped"
strings_of() { wrestool -x --raw -t16 "$1" | iconv -c -f UTF-16LE -t UTF-8 | tr '\0' '\n'; }
version_info=$(strings_of "$exe")
installer_info=$(strings_of "$installer")
for text in "$title" "Bank of Taiwan Spot Selling Rates" "©" "$version"; do
  grep -qF "$text" <<<"$version_info" || fail "the program's version information lacks '$text'"
  grep -qF "$text" <<<"$installer_info" || fail "the installer's version information lacks '$text'"
done
wrestool -x --raw -t24 "$exe" | grep -q 'requestedExecutionLevel level="asInvoker"' ||
  fail "the program's manifest does not ask to run as invoker"
for f in LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  [ -s "$installed_dir/$f" ] || fail "no $f beside the program"
done
# Every library the program is linked from has its notice: those of its build, and the runtime
# that the toolchain links in with -static.
link=$(awk '/^build quillmere.exe:/ { found = 1 } found && /LINK_LIBRARIES/ { print; exit }' \
  "$(dirname "$installer")/build.ninja")
[ -n "$link" ] || fail "no link line of quillmere.exe in the installer's build folder"
for lib in $(grep -o 'deps/lib/lib[^ ]*\.a' <<<"$link" | sed 's:.*/::' | sort -u) \
  libstdc++.a libgcc.a libwinpthread.a libmingwex.a; do
  grep -qF "$lib" "$installed_dir/THIRD-PARTY-NOTICES.txt" || fail "the notices do not name $lib"
done
cp "$exe" "$work/shipped.exe"

echo "== installing over it"
echo 'an older program' >"$exe"
wine_run "$installer" /S /CurrentUser || fail "installing over an installed copy failed"
check_installed CurrentUser HKCU
cmp -s "$exe" "$work/shipped.exe" || fail "installing over an installed copy did not replace it"

echo "== uninstalling while the program runs"
start_xvfb
display=$xvfb_display
# Wine's desktop process is bound to the display it started on: the program starts a new one.
wineserver -k 2>/dev/null || true
DISPLAY=$display wine "$installed_dir/quillmere.exe" >"$work/program.log" 2>&1 &
disown
window=
for _ in $(seq 300); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { cat "$work/program.log"; fail "the installed program's window did not appear within 60 s"; }
# The window's icon (what the taskbar button and title bar show) is the program's own.
icon=$(DISPLAY=$display xprop -id "$window" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON |
  sed 's/^[^=]*=//' | tr -d ' ' | tr ',' '\n')
own=$(grep -cx "$icon_colour" <<<"$icon" || true)
[ "$own" -gt 200 ] || fail "the window's icon is not the program's ($own pixels of its colour)"
uninstaller=$installed_dir/Uninstall.exe
status=0
DISPLAY=$display wine "$uninstaller" /S /CurrentUser "_?=$(env -u DISPLAY winepath -w "$installed_dir")" \
  >>"$work/wine.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the uninstaller reported success while the program ran"
# As Windows' Settings run it: the uninstaller runs a copy of itself and ends at once.
DISPLAY=$display wine "$uninstaller" /S /CurrentUser >>"$work/wine.log" 2>&1 || true
sleep 1
for _ in $(seq 150); do
  uninstaller_running || break
  sleep 0.2
done
[ -f "$installed_dir/quillmere.exe" ] || fail "the uninstaller removed the running program"
[ -n "$(key_values HKCU)" ] || fail "the uninstaller removed the entry of a program it left"
wineserver -k
kill "$xvfb_pid"
wait 2>/dev/null || true
xvfb_pid=

echo "== per-user uninstall"
wine_run "$uninstaller" /S /CurrentUser || fail "the uninstaller failed"
check_removed "per-user uninstall"

echo "== per-machine install"
wine_run "$installer" /S /AllUsers || fail "the per-machine install failed"
check_installed AllUsers HKLM
[ "$installed_dir" = "$WINEPREFIX/drive_c/Program Files/quillmere" ] ||
  fail "the per-machine install is in $installed_dir, not Program Files"
wine_run "$installed_dir/Uninstall.exe" /S /AllUsers || fail "the uninstaller failed"
check_removed "per-machine uninstall"

echo "== the home folder"
# Wine's menu builder would copy each shortcut into the desktop's menus, with its icons, and
# leave the icons behind when the shortcut goes.
left=$(find "$HOME/.local/share/applications" "$HOME/.config/menus" \
  "$HOME/.local/share/desktop-directories" "$HOME/.local/share/icons" "$HOME/.local/share/mime" \
  -newer "$started" \( -name '*quillmere*' -o -name "*$title*" \) 2>/dev/null || true)
[ -z "$left" ] || fail "the installs under Wine left files in the home folder:
$left"
echo "installer, entries and uninstall as expected"
