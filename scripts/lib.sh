# Shared by scripts/run and scripts/test: install what a fresh Debian 12 lacks, then configure and build.
set -euo pipefail

LUMETRY_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the project builds and links against, plus what its tests use.
LUMETRY_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libgif-dev liblcms2-dev
  libopenjp2-7-dev libmng-dev libstb-dev libraw-dev libheif-dev libwebp-dev libavif-dev libxxhash-dev libtomlplusplus-dev
  libexiv2-dev
  libcli11-dev qt6-base-dev libgtest-dev libbenchmark-dev
  libx11-dev xvfb xauth
)

lumetry_install_missing() {
  local missing=() pkg
  for pkg in "${LUMETRY_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "lumetry: installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Node.js and npm for the browser test. Debian's npm is installed only where no node is on the
# PATH: beside a Node.js from elsewhere it would break that one.
lumetry_install_node() {
  command -v node >/dev/null && command -v npm >/dev/null && return 0
  if command -v node >/dev/null; then
    echo "lumetry: node is on the PATH without npm; install npm for that Node.js" >&2
    return 1
  fi
  lumetry_install_missing nodejs npm
}

# lumetry_build DIR [cmake options...] [-- build options...]: quiet when it works, the build's own
# output when not.
lumetry_build() {
  local dir=$1 configure=() build=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift && build=("$@")
  mkdir -p "$dir"
  if ! { cmake -S "$LUMETRY_ROOT" -B "$dir" -G Ninja "${configure[@]}" &&
    cmake --build "$dir" --parallel "$(nproc)" "${build[@]}"; } >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "lumetry: the build failed; its output is above and in $dir/build.log" >&2
    return 1
  fi
}
