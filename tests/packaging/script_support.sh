# Shared by the package tests' scripts (sourced): a scratch folder $work removed at exit, fail,
# and an X server of the test's own. A script defines on_exit to end its own processes first.
work=$(mktemp -d)
xvfb_pid=
on_exit() { :; }
cleanup() {
  on_exit
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# start_xvfb: starts Xvfb on a free display and sets xvfb_display (":N") and xvfb_pid.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb named no display within 10 s"
  xvfb_display=:$(head -n 1 "$work/display")
}
