#!/usr/bin/env bash
# Makes the Debian package from a build folder, checks it with lintian, unpacks it into a scratch
# root, checks what it installs (desktop entry, software-centre metadata, icons, manual page),
# and starts the installed program in an X server of its own: its window must map
# with the program's title, and the program must exit with status 0 when asked to close.
#   deb_install_test.sh BUILD_DIR CLOSE_WINDOW_HELPER TITLE
set -euo pipefail

# A test never reaches the real bank: where a network namespace can be made, the whole test
# runs in one without a network, so the installed program's download fails at once (its window
# shows the failure). The X server runs in that namespace too, so that its clients reach it by
# its abstract socket; ctest keeps this test apart from the other X tests (see CMakeLists.txt).
if [ -z "${QUILLMERE_DEB_TEST_OFFLINE:-}" ] && unshare --net true 2>/dev/null; then
  export QUILLMERE_DEB_TEST_OFFLINE=1
  exec unshare --net "$0" "$@"
fi

build=$1
close_window=$2
title=$3  # the build's, which the window test holds as written

source "$(dirname "$0")/script_support.sh"
app_pid=
on_exit() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
}

echo "== package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not make the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work/out"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "Depends: $depends"
[ "$(dpkg-deb -f "$deb" Package)" = quillmere ] || fail "the package is not named quillmere"
# Every dynamically linked binary needs the C library: without it, shlibdeps did not run.
grep -Eq '(^|, )libc6 ' <<<"$depends" || fail "no libc6 in Depends: shlibdeps did not run"
grep -q 'fonts-noto-cjk' <<<"$depends" || fail "no CJK font in Depends"
# The program opens libcurl at run time, so nothing but this line makes it a dependency.
grep -Eq '(^|, )libcurl4 ' <<<"$depends" || fail "no libcurl4 in Depends"

echo "== lintian"
# Errors and warnings fail; its informational notes are printed.
lintian --display-info --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' ||
  fail "lintian finds errors or warnings in the package"

echo "== installed tree"
root=$work/root
dpkg -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
desktop=$root/usr/share/applications/quillmere.desktop
[ -f "$desktop" ] || fail "no desktop entry at usr/share/applications/quillmere.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx "Name\[zh_TW\]=$title" "$desktop" || fail "the desktop entry's Name[zh_TW] is not the window title"
for key in Name Comment 'Comment\[zh_TW\]'; do
  grep -q "^$key=." "$desktop" || fail "the desktop entry has no $key"
done
# The software centre's entry: it validates with the desktop entry it launches, and its newest
# release is this package's version, as is the changelog's.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no AppStream metadata in usr/share/metainfo"
appstreamcli validate-tree --no-net "$root" || fail "the AppStream metadata does not validate"
grep -q "<launchable type=\"desktop-id\">quillmere.desktop</launchable>" "${metainfo[0]}" ||
  fail "the AppStream metadata does not launch quillmere.desktop"
newest=$(grep -o '<release version="[^"]*"' "${metainfo[0]}" | head -n 1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "the newest release in the AppStream metadata is $newest, the package $version"
logged=$(zcat "$root/usr/share/doc/quillmere/changelog.gz" | sed -n '1s/^quillmere (\([^)]*\)).*/\1/p')
[ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the package $version"
man_page=$root/usr/share/man/man1/quillmere.1.gz
[ -f "$man_page" ] || fail "no manual page at usr/share/man/man1/quillmere.1.gz"
man -l "$man_page" 2>/dev/null | grep -q "^NAME" || fail "the manual page does not render"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
exe=$root/usr/bin/$exec_name
[ -n "$exec_name" ] && [ -f "$exe" ] && [ -x "$exe" ] ||
  fail "Exec=$exec_name is not a program installed in usr/bin"
# libcurl and the TLS libraries it brings load with the first download, not with the program.
if readelf -d "$exe" | grep -q 'NEEDED.*libcurl'; then fail "the program is linked to libcurl"; fi
# ATK, atk-bridge and GLib come with the program's accessibility module, opened only when
# assistive technology is wanted; shlibdeps sees the module's libraries.
if readelf -d "$exe" | grep -Eq 'NEEDED.*lib(atk|glib|gio|gobject)'; then
  fail "the program is linked to the accessibility libraries"
fi
modules=("$root"/usr/lib/*/quillmere/quillmere-atk-bridge.so)
[ -f "${modules[0]}" ] || fail "no accessibility module at usr/lib/*/quillmere/quillmere-atk-bridge.so"
grep -Eq '(^|, )libatk-bridge2\.0-0' <<<"$depends" || fail "no libatk-bridge2.0-0 in Depends"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -n "$icon" ] || fail "the desktop entry names no icon"
for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no ${size} px icon at ${png#"$root"/}"
  file -b "$png" | grep -q "^PNG image data, $size x $size," ||
    fail "${png#"$root"/} is not a $size x $size PNG: $(file -b "$png")"
done
svg=$root/usr/share/icons/hicolor/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "no scalable icon at ${svg#"$root"/}"
file -b "$svg" | grep -q 'SVG' || fail "${svg#"$root"/} is not an SVG: $(file -b "$svg")"

echo "== window"
start_xvfb
export DISPLAY=$xvfb_display

"$exe" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=
for _ in $(seq 150); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    status=0
    wait "$app_pid" || status=$?
    app_pid=
    cat "$work/app.out" "$work/app.err"
    fail "the installed program exited with status $status before its window mapped"
  fi
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { cat "$work/app.err"; fail "no window titled '$title' mapped within 30 s"; }
echo "window $window: $(xdotool getwindowname "$window")"

"$close_window" "$window" || fail "could not ask the window to close"
for _ in $(seq 50); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$app_pid" 2>/dev/null && fail "the program still runs 10 s after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || { cat "$work/app.err"; fail "the program exited with status $status on close"; }
echo "closed, exit status 0"
