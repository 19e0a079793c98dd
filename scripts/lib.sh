# Shared set-up for the project's scripts: package installation and the build folder.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the program, its tests and its benchmarks build against, all Debian packages.
BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libcurl4-openssl-dev libssl-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libfreetype-dev libfontconfig-dev
  libx11-dev  # the shell asks the X server about held-back clicks
  libxdamage-dev  # scripts/measure-startup: told when a window draws, instead of polling it
  fonts-dejavu-core
  # the accessibility bridge: ATK, atk-bridge, AT-SPI's main-loop glue, D-Bus, GLib
  libatk1.0-dev libatk-bridge2.0-dev libatspi2.0-dev libdbus-1-dev libglib2.0-dev
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl
  xvfb xauth xdotool xclip x11-utils x11-xserver-utils fonts-noto-cjk
  libgl1-mesa-dri desktop-file-utils dpkg-dev file
  lintian appstream man-db  # the package's checks: lintian, the AppStream metadata, the man page
  librsvg2-bin  # draws the icon's PNG sizes when the package is made
  openbox  # the end-to-end tests' window manager: only a manager enforces a window's size hints
  clang-format clang-tidy  # scripts/lint
  # A screen reader's view in the accessibility tests: a private session bus, the accessibility
  # bus launcher and an AT-SPI client.
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  curl  # scripts/measure-startup: a fresh fetch of the sheet, the floor of the time to the rates
)

# The Windows build (scripts/build-windows) and its tests under Wine (scripts/test windows).
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix  # GCC 12 with POSIX threads, so std::thread works
  dpkg-dev xz-utils           # apt-get source and dpkg-source for the libraries' sources
  nsis icoutils               # the installer; the .ico drawn from the SVG
  wine wine64 xvfb xclip x11-utils fonts-noto-cjk
  # What Wine only recommends but these tests need (packages install without recommends):
  # Schannel is built on GnuTLS; the X11 driver loads OpenGL and the X extensions at run time.
  libgnutls30 libgl1 libgl1-mesa-dri libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1
  libxfixes3 libxrender1 libxxf86vm1 fonts-wine
)

# ensure_packages PKG... : installs the packages that are missing, through sudo when not root.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "This script installs its dependencies with apt-get (Debian 12 or Ubuntu)." >&2
    echo "apt-get was not found; install these packages by hand and run it again:" >&2
    echo "  ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt_get ARGS... : apt-get (through sudo when not root). While another package manager holds
# dpkg's lock or the package lists' (as an automatic update does after boot), it says which
# and tries again every APT_LOCK_POLL seconds (5), for up to APT_LOCK_WAIT seconds (600).
apt_get() {
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local waited=0 status out held
  while :; do
    status=0
    out=$("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1) || status=$?
    held=$(printf '%s\n' "$out" | sed -n 's/^E: \(Could not get lock .*\)/\1/p' | head -n 1)
    if [ "$status" -eq 0 ] || [ -z "$held" ] || [ "$waited" -ge "${APT_LOCK_WAIT:-600}" ]; then
      [ -z "$out" ] || printf '%s\n' "$out"
      return "$status"
    fi
    echo "Waiting for the package manager (${waited} s so far): $held"
    sleep "${APT_LOCK_POLL:-5}"
    waited=$((waited + ${APT_LOCK_POLL:-5}))
  done
}

# configure_and_build DIR [cmake options...] : configures DIR with Ninja and builds it.
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir"
}
