#!/usr/bin/env bash
# The desktop program's sources compile for Windows: Qt 6 for Windows is no Debian package, so
# each source of src/app and src/form is checked by the Windows compiler against the host's Qt 6
# headers, which are the same for every system but for a few platform lines. Nothing is linked.
#   desktop_sources.sh COMPILER SOURCE_DIR
set -euo pipefail
compiler=$1 src=$2
qt=$(env -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_PATH -u PKG_CONFIG_SYSROOT_DIR pkg-config --variable=includedir Qt6Core 2>/dev/null || true)
[ -n "$qt" ] && [ -d "$qt/QtWidgets" ] || { echo "desktop_sources: no Qt 6 headers here" >&2; exit 0; }
status=0
for source in "$src"/app/*.cpp "$src"/form/*.cpp; do
  if ! "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$src" \
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" \
    -DLUMETRY_VERSION='"0"' -DLUMETRY_DOCDIR_FROM_BINDIR='"doc"' -DLUMETRY_SOURCE_DOCDIR='"doc"' \
    "$source"; then
    echo "desktop_sources: $source does not compile for Windows" >&2
    status=1
  fi
done
exit $status
