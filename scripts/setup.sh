# Sourced by run and test: installs what a fresh Debian 12 or Ubuntu machine
# lacks, then configures and builds into build/. Quick when nothing changed.

TAVRENA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running the program needs; scripts/run installs these.
tavrena_run_packages=(
  cmake make g++
  qt6-base-dev qt6-qpa-plugins libgl-dev
  qt6-multimedia-dev
  libsndfile1-dev libkissfft-dev pkg-config
  fonts-dejavu-core
)

# What the tests, the benchmarks, CI and scripts/screenshot.sh add;
# scripts/test installs these as well.
tavrena_test_packages=(
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils
  fluidsynth fluid-soundfont-gm
  xvfb xauth xdotool imagemagick x11-utils openbox libxcb1-dev libxcb-damage0-dev pkg-config
  desktop-file-utils appstream dpkg-dev file time
  gammu
)

tavrena_install_missing() { # packages...
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures build/ when it is new, or when it holds another value of an
# option given as -DNAME=VALUE; then builds all that build/ is configured for.
tavrena_build() { # [-DNAME=VALUE...]
  local build="$TAVRENA_ROOT/build"
  local configure=0 option name
  [ -f "$build/CMakeCache.txt" ] || configure=1
  for option in "$@"; do
    name=${option#-D}
    name=${name%%=*}
    grep -qx "$name:[A-Z]*=${option#*=}" "$build/CMakeCache.txt" 2>/dev/null || configure=1
  done
  if [ "$configure" -eq 1 ]; then
    cmake -S "$TAVRENA_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null || return
  fi
  # The filter finding nothing to show is no failure; the build failing is.
  cmake --build "$build" --parallel "$(nproc)" -- --no-print-directory 2>&1 |
    { grep -Ev '^\[ *[0-9]+%\]|^(Consolidate|Scanning)' || true; }
  local statuses=("${PIPESTATUS[@]}")
  [ "${statuses[0]}" -eq 0 ]
}
