# shellcheck shell=bash
# Sourced by scripts/windows: the Windows libraries, what each is built from and needs, and how
# it is built. Every one is static (a lumetry-cli.exe needs no DLL beside it) and installs into
# $PREFIX, but Qt: the desktop program's, shared (its DLLs go beside lumetry.exe, so that anyone
# may swap them for their own build, as its LGPL wants), in $PREFIX/qt. A recipe runs in the
# unpacked Debian source, with its log in $WINDOWS_DIR/logs.

WINDOWS_HOST=x86_64-w64-mingw32
WINDOWS_CC=$WINDOWS_HOST-gcc-posix
WINDOWS_CXX=$WINDOWS_HOST-g++-posix
WINDOWS_AR=$WINDOWS_HOST-ar

# library → Debian source package.
declare -A LIB_SOURCE=(
  [aom]=aom [avif]=libavif [de265]=libde265 [heif]=libheif [raw]=libraw
  [zlib]=zlib [jpeg]=libjpeg-turbo [png]=libpng1.6 [tiff]=tiff [gif]=giflib [webp]=libwebp
  [lcms2]=lcms2 [openjpeg]=openjpeg2 [xxhash]=xxhash [mng]=libmng [expat]=expat [exiv2]=exiv2
  [toml]=tomlplusplus [cli11]=cli11 [stb]=libstb [gtest]=googletest [qt]=qt6-base
)
# library → the libraries it is built against.
declare -A LIB_NEEDS=(
  [avif]=aom [heif]=de265 [raw]="jpeg lcms2 zlib" [png]=zlib [tiff]="zlib jpeg"
  [mng]="zlib jpeg lcms2" [exiv2]="expat zlib" [qt]="zlib png"
)
# library → the libraries it waits for and uses when they built, and does without if not.
declare -A LIB_WANTS=([heif]=aom)
# The order they start in: the longest first, so that the short ones fill the cores beside it.
LIB_ORDER=(qt aom de265 expat zlib jpeg lcms2 exiv2 heif raw avif webp tiff png openjpeg mng gif
  xxhash gtest cli11 toml stb)
# A photo format whose library does not build is left out (and said loudly) rather than
# stopping the Windows build; the others are needed by the core.
LIB_OPTIONAL=" aom avif de265 heif raw "
mapfile -t WINDOWS_SOURCES < <(printf "%s\n" "${LIB_SOURCE[@]}" | sort -u)

# --- helpers for the recipes -------------------------------------------------------------------

# cmake_library [OPTIONS]: the usual CMake build of the source in ${CMAKE_SOURCE:-.}.
cmake_library() {
  cmake -S "${CMAKE_SOURCE:-.}" -B _build -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" -DLUMETRY_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include \
    -DCMAKE_INSTALL_BINDIR=bin -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF "$@"
  cmake --build _build --parallel "$JOBS"
  cmake --install _build
}

# ninja_archive LIB.a "FLAGS" SOURCES...: compiles the sources in parallel into one archive, for
# the libraries whose own build (a Linux makefile, or autotools absent from the source) does not
# cross-compile.
ninja_archive() {
  local archive=$1 flags=$2 source compiler
  shift 2
  {
    echo "rule cc"
    echo "  command = \$compiler $flags -c \$in -o \$out"
    echo "rule ar"
    echo "  command = rm -f \$out && $WINDOWS_AR rcs \$out \$in"
    for source in "$@"; do
      compiler=$WINDOWS_CC
      [[ $source == *.cpp ]] && compiler=$WINDOWS_CXX
      echo "build _objects/${source//\//_}.o: cc $source"
      echo "  compiler = $compiler"
    done
    echo "build $archive: ar $(for source in "$@"; do printf '_objects/%s.o ' "${source//\//_}"; done)"
  } >build.ninja
  ninja -j "$JOBS" "$archive"
}

# write_pc NAME VERSION CFLAGS LIBS [LIBS.PRIVATE [REQUIRES.PRIVATE]]
write_pc() {
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for Windows, static
Version: $2
Cflags: -I\${includedir} $3
Libs: -L\${libdir} ${4:-}
Libs.private: ${5:-}
Requires.private: ${6:-}
EOF
}

# link_group LIB DEPENDENCIES...: lib/libLIB.a becomes a linker script that takes the library's
# objects together with the static libraries it needs. CMake's Find modules (TIFF) and a bare
# find_library (mng) know no dependencies, so the project's link line may name them too early
# for a single-pass linker.
link_group() {
  local lib=$1 members=() dep
  shift
  mv "$PREFIX/lib/lib$lib.a" "$PREFIX/lib/lib$lib-objects.a"
  members+=("$PREFIX/lib/lib$lib-objects.a")
  for dep in "$@"; do members+=("$PREFIX/lib/lib$dep.a"); done
  echo "GROUP ( ${members[*]} )" >"$PREFIX/lib/lib$lib.a"
}

# add_to_pc NAME FIELD TEXT: appends TEXT to the .pc file's FIELD (adding the field if missing).
add_to_pc() {
  local pc=$PREFIX/lib/pkgconfig/$1.pc
  if grep -q "^$2:" "$pc"; then
    sed -i "s|^$2:.*|& $3|" "$pc"
  else
    echo "$2: $3" >>"$pc"
  fi
}

# --- the recipes: build_LIBRARY sets NOTES for the table ---------------------------------------

build_zlib() {
  # Debian's zlib source has neither win32/ makefile nor a CMake build that names libz.a.
  ninja_archive libz.a "-O2 -I." adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c \
    gzread.c gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  install -D -m644 -t "$PREFIX/include" zlib.h zconf.h
  install -D -m644 -t "$PREFIX/lib" libz.a
  write_pc zlib "$UPSTREAM" "" -lz
}

build_jpeg() {
  # The libjpeg 6b API, as Debian's libjpeg62-turbo, with the SIMD code (nasm).
  # Its own GNUInstallDirs takes relative folders as relative to the source.
  cmake_library -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_JPEG8=OFF -DWITH_TURBOJPEG=ON \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DCMAKE_INSTALL_INCLUDEDIR="$PREFIX/include"
  NOTES="jpeg 6b API, SIMD, turbojpeg"
}

build_png() {
  cmake_library -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_tiff() {
  cmake_library -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Dpixarlog=ON \
    -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dtiff-opengl=OFF
  link_group tiff jpeg z
  NOTES="zlib, jpeg, old-jpeg, pixarlog; without jbig, lerc, lzma, zstd, webp, libdeflate"
}

build_gif() {
  ninja_archive libgif.a "-O2 -I." dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c \
    gif_hash.c openbsd-reallocarray.c quantize.c
  install -D -m644 -t "$PREFIX/include" gif_lib.h
  install -D -m644 -t "$PREFIX/lib" libgif.a
}

build_webp() {
  cmake_library -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
    -DWEBP_BUILD_LIBWEBPMUX=ON
  NOTES="webp, webpdemux, webpmux"
}

build_lcms2() {
  # Its own build is autotools; its sources need no configuration.
  ninja_archive liblcms2.a "-O2 -Iinclude" src/*.c
  install -D -m644 -t "$PREFIX/include" include/lcms2.h include/lcms2_plugin.h
  install -D -m644 -t "$PREFIX/lib" liblcms2.a
  write_pc lcms2 "$UPSTREAM" "" -llcms2
}

build_openjpeg() {
  cmake_library -DBUILD_CODEC=OFF -DBUILD_STATIC_LIBS=ON
  # Without OPJ_STATIC its header declares every function as imported from a DLL.
  sed -i 's|^Cflags:.*|& -DOPJ_STATIC|' "$PREFIX/lib/pkgconfig/libopenjp2.pc"
  NOTES="Cflags carry -DOPJ_STATIC"
}

build_xxhash() {
  CMAKE_SOURCE=cmake_unofficial cmake_library -DXXHASH_BUILD_XXHSUM=OFF
}

build_mng() {
  # Debian builds it with a Linux makefile; the same sources and its full colour management.
  ninja_archive libmng.a "-O2 -I. -I$PREFIX/include -DMNG_FULL_CMS" libmng_*.c
  install -D -m644 -t "$PREFIX/include" libmng.h libmng_conf.h libmng_types.h
  install -D -m644 -t "$PREFIX/lib" libmng.a
  link_group mng jpeg lcms2 z
  write_pc libmng "$UPSTREAM" "" -lmng
  NOTES="full CMS (lcms2), jpeg, zlib"
}

build_expat() {
  # Debian's security patches test "XML_DTD == 1", as its autotools build defines it; the CMake
  # build defines it empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' expat/expat_config.h.cmake
  CMAKE_SOURCE=expat cmake_library -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
}

build_exiv2() {
  # As Debian builds it (BMFF on for HEIF, AVIF and CR3 metadata), without the network,
  # translations, the exiv2 program or samples.
  cmake_library -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_BMFF=ON \
    -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF \
    -DEXIV2_ENABLE_VIDEO=OFF -DEXIV2_ENABLE_PRINTUCS2=ON -DEXIV2_ENABLE_LENSDATA=ON \
    -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF \
    -DEXIV2_BUILD_DOC=OFF -DEXIV2_TEAM_WARNINGS_AS_ERRORS=OFF -DEXIV2_ENABLE_WIN_UNICODE=OFF
  # Its .pc names neither the XMP toolkit's archive nor what exiv2lib links on MinGW, and its
  # header declares DLL imports unless exiv2lib_STATIC is defined.
  add_to_pc exiv2 Cflags -Dexiv2lib_STATIC
  add_to_pc exiv2 Libs.private "-lexiv2-xmp -lpsapi -lws2_32 -lshell32"
  add_to_pc exiv2 Requires.private "expat zlib"
  NOTES="XMP (expat), PNG (zlib), BMFF; no NLS, network or iconv; Cflags carry -Dexiv2lib_STATIC"
}

build_raw() {
  # Its autotools build is not generated in the source (configure.ac only); these are the
  # sources of its libraw_r, with Debian's features (jpeg for lossy DNG, lcms2, zlib).
  local sources
  sources=$(sed -n '/^lib_libraw_a_SOURCES/,/^$/p' Makefile.am | tr -d '\\' | tr ' \t' '\n\n' | grep '\.cpp$')
  # shellcheck disable=SC2086
  ninja_archive lib/libraw_r.a "-O2 -w -I. -I$PREFIX/include -DLIBRAW_NODLL -DUSE_JPEG -DUSE_ZLIB -DUSE_LCMS2" $sources
  install -D -m644 -t "$PREFIX/include/libraw" libraw/*.h
  install -D -m644 -t "$PREFIX/lib" lib/libraw_r.a
  write_pc libraw_r "$UPSTREAM" "-I\${includedir}/libraw -DLIBRAW_NODLL" "-lraw_r" "-lws2_32" \
    "lcms2 libjpeg zlib"
  NOTES="thread-safe libraw_r with jpeg, lcms2, zlib, no OpenMP; Cflags carry -DLIBRAW_NODLL"
}

build_de265() {
  cmake_library -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
  NOTES="decoder library only"
}

build_heif() {
  # The photos' AVIF files are read through libheif too, with aom's decoder where it built.
  local av1=OFF
  [ -f "$PREFIX/lib/libaom.a" ] && av1=ON
  cmake_library -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_X265=OFF -DWITH_DAV1D=OFF \
    -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=$av1 -DWITH_AOM_DECODER_PLUGIN=OFF -DWITH_SvtEnc=OFF \
    -DWITH_RAV1E=OFF -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DWITH_FUZZERS=OFF \
    -DENABLE_PLUGIN_LOADING=OFF
  NOTES="decodes HEIC (libde265)"
  if [ $av1 = ON ]; then NOTES+=" and AVIF (aom)"; else NOTES+=", not AVIF: aom did not build"; fi
  NOTES+="; no encoders, no plugins"
}

build_aom() {
  # The AV1 encoder and decoder libavif uses, with their SIMD code (nasm); no programs.
  cmake_library -DENABLE_DOCS=0 -DENABLE_EXAMPLES=0 -DENABLE_TESTS=0 -DENABLE_TOOLS=0 \
    -DENABLE_TESTDATA=0 -DCONFIG_AV1_ENCODER=1 -DCONFIG_AV1_DECODER=1 -DENABLE_NASM=1
  NOTES="encoder and decoder, SIMD"
}

build_avif() {
  cmake_library -DAVIF_CODEC_AOM=ON -DAVIF_CODEC_AOM_ENCODE=ON -DAVIF_CODEC_AOM_DECODE=ON \
    -DAVIF_BUILD_APPS=OFF -DAVIF_BUILD_TESTS=OFF -DAVIF_BUILD_EXAMPLES=OFF -DAVIF_ENABLE_WERROR=OFF
  # A static libavif's .pc does not name its codec.
  add_to_pc libavif Requires.private aom
  NOTES="aom encoder and decoder, no libyuv"
}

build_toml() {
  # Header-only. When the mirror lacks the source, Debian's -dev package has the same headers.
  if [ ! -f include/toml++/toml.h ]; then
    apt-get download "libtomlplusplus-dev=$VERSION"
    dpkg-deb -x libtomlplusplus-dev_*.deb deb
    mkdir -p include && cp -r deb/usr/include/toml++ include/
    NOTES="headers from the binary package (source not on the mirror)"
  fi
  mkdir -p "$PREFIX/include" && cp -r include/toml++ "$PREFIX/include/"
  write_pc tomlplusplus "$UPSTREAM" ""
  NOTES=${NOTES:-header-only}
}

build_cli11() {
  cmake_library -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF \
    -DCLI11_SINGLE_FILE=OFF -DCLI11_PRECOMPILED=OFF -DCLI11_INSTALL=ON
  NOTES="header-only"
}

build_stb() {
  install -D -m644 -t "$PREFIX/include/stb" ./*.h
  NOTES="header-only, include/stb"
}

build_qt() {
  # The desktop program's modules (Core, Gui, Widgets, Concurrent), Test for the tests that
  # drive its window, and the windows platform and style plugins, no more: about 1,100 seconds
  # of processor time, ten minutes on two cores. The tools that run during the build (moc, rcc,
  # uic) are Debian's own of the same version, qt6-base-dev-tools.
  # Debian's source lacks the Wintab headers (tablet events) and its MinGW-w64 the newer
  # DirectWrite ones. zlib and libpng are the prefix's; the DLLs carry their C and C++ runtime
  # (-static), as lumetry.exe does.
  cmake -S . -B _build -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" -DLUMETRY_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX/qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_SHARED_LINKER_FLAGS="-static -fstack-protector-strong" \
    -DCMAKE_MODULE_LINKER_FLAGS="-static -fstack-protector-strong" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF -DQT_GENERATE_SBOM=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_concurrent=ON \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
    -DFEATURE_testlib=ON -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF -DFEATURE_harfbuzz=ON \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_zlib=ON -DFEATURE_system_zlib=ON -DFEATURE_png=ON -DFEATURE_system_png=ON \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_icu=OFF \
    -DFEATURE_sql_sqlite=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF
  cmake --build _build --parallel "$JOBS"
  cmake --install _build
  NOTES="shared Core, Gui, Widgets, Concurrent, Test; windows platform and style plugins (prefix/qt)"
}

build_gtest() {
  cmake_library -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  NOTES="gtest, gmock"
}

# --- one library, and all of them ---------------------------------------------------------------

# windows_keep_terms SOURCE: once a library is installed, its source and build tree go (Qt's
# alone would keep 1.3 GB), but for the terms the packages ship: debian/copyright, and the licence
# texts of a source that has them (Qt's LICENSES/).
windows_keep_terms() {
  local src=$1
  find "$src" -mindepth 1 -maxdepth 1 ! -name debian ! -name LICENSES -exec rm -rf {} +
  [ -d "$src/debian" ] && find "$src/debian" -mindepth 1 -maxdepth 1 ! -name copyright -exec rm -rf {} +
  return 0
}

# windows_library NAME VERSION: unpacks NAME's source with Debian's patches and builds it; on
# success writes its row of the table to $WINDOWS_DIR/done/NAME.
windows_library() {
  local name=$1 started
  VERSION=$2
  # Upstream's version: no epoch, no Debian revision, no repacking suffix.
  UPSTREAM=${VERSION#*:}
  UPSTREAM=${UPSTREAM%-*}
  UPSTREAM=${UPSTREAM%%[+~]*}
  UPSTREAM=${UPSTREAM%.dfsg}
  NOTES=
  JOBS=$(nproc)
  started=$(date +%s)
  set -x
  local src=$WINDOWS_DIR/src/$name dsc
  rm -rf "$src"
  dsc=$(cd "$WINDOWS_DIR/.." && apt-get source --print-uris "${LIB_SOURCE[$name]}" 2>/dev/null |
    sed -n "s/^'[^']*' \([^ ]*\.dsc\) .*/\1/p")
  if ! dpkg-source -x "$WINDOWS_CACHE/sources/$dsc" "$src"; then
    [ "$name" = toml ] || return 1
    mkdir -p "$src"
  fi
  cd "$src"
  "build_$name"
  set +x
  windows_keep_terms "$src"
  # The processor time of the compilers too (the second line of times): with the libraries built
  # side by side, it tells what a machine with fewer cores will wait for.
  local cpu
  times >"$WINDOWS_DIR/logs/$name.times"  # here, not in a subshell, which has no children
  cpu=$(sed -n 2p "$WINDOWS_DIR/logs/$name.times" | awk '{ gsub(/[ms]/, " "); print int($1 * 60 + $2 + $3 * 60 + $4) }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "${LIB_SOURCE[$name]}" "$VERSION" \
    $(($(date +%s) - started)) "$cpu" "$NOTES" >"$WINDOWS_DIR/done/$name"
}

# windows_build_all: builds every library not built yet, each as soon as what it needs is
# there, several at once; then writes the table.
windows_build_all() {
  local versions=$1 lib need started=$(date +%s) finished rc waiting pid
  declare -A state=() version=() lib_of=()
  mkdir -p "$WINDOWS_DIR"/{logs,done,src} "$PREFIX"
  for lib in "${LIB_ORDER[@]}"; do
    version[$lib]=$(awk -v p="${LIB_SOURCE[$lib]}" '$1 == p {print $2}' <<<"$versions")
    state[$lib]=waiting
    if [ -f "$WINDOWS_DIR/done/$lib" ]; then
      state[$lib]=done
      [ "$(cut -f4 "$WINDOWS_DIR/done/$lib")" = missing ] && state[$lib]=missing
    fi
    if [ -z "${version[$lib]}" ]; then
      state[$lib]=missing
      printf '%s\t%s\t-\tmissing\t-\tno source package\n' "$lib" "${LIB_SOURCE[$lib]}" >"$WINDOWS_DIR/done/$lib"
    fi
  done
  # Our own process groups, so that a failure can stop exactly the builds still running.
  trap 'for pid in "${!lib_of[@]}"; do kill -- -"$pid" 2>/dev/null; done' EXIT
  while :; do
    for lib in "${LIB_ORDER[@]}"; do
      [ "${state[$lib]}" = waiting ] || continue
      waiting=
      for need in ${LIB_WANTS[$lib]:-}; do
        case ${state[$need]} in done | missing) ;; *) waiting=1 ;; esac
      done
      for need in ${LIB_NEEDS[$lib]:-}; do
        case ${state[$need]} in
        done) ;;
        missing)
          state[$lib]=missing
          printf '%s\t%s\t%s\tmissing\t-\tneeds %s\n' "$lib" "${LIB_SOURCE[$lib]}" "${version[$lib]}" \
            "$need" >"$WINDOWS_DIR/done/$lib"
          ;;
        *) waiting=1 ;;
        esac
      done
      [ "${state[$lib]}" = waiting ] && [ -z "$waiting" ] || continue
      say "building $lib ${version[$lib]}"
      WINDOWS_DIR=$WINDOWS_DIR PREFIX=$PREFIX WINDOWS_CACHE=$WINDOWS_CACHE \
        setsid "$LUMETRY_ROOT/scripts/windows" _library "$lib" "${version[$lib]}" \
        </dev/null >"$WINDOWS_DIR/logs/$lib.log" 2>&1 &
      lib_of[$!]=$lib
      state[$lib]=running
    done
    [ ${#lib_of[@]} -eq 0 ] && break
    rc=0 finished=
    # A build that ended while others were being started has left bash's job table (its status
    # is kept apart), and `wait -n` no longer reports it: such a one is waited for by its pid.
    for pid in "${!lib_of[@]}"; do
      kill -0 "$pid" 2>/dev/null && continue
      wait "$pid" || rc=$?
      finished=$pid
      break
    done
    if [ -z "$finished" ]; then
      wait -n -p finished "${!lib_of[@]}" 2>/dev/null || rc=$?
      [ -n "$finished" ] || continue  # it was one of those: the next round finds it
    fi
    lib=${lib_of[$finished]}
    unset "lib_of[$finished]"
    if [ "$rc" -eq 0 ]; then
      state[$lib]=done
      continue
    fi
    tail -n 40 "$WINDOWS_DIR/logs/$lib.log" >&2
    if [[ $LIB_OPTIONAL == *" $lib "* ]]; then
      say "WARNING: $lib failed to build (above, and in $WINDOWS_DIR/logs/$lib.log); going on without it"
      state[$lib]=missing
      printf '%s\t%s\t%s\tmissing\t-\tfailed to build\n' "$lib" "${LIB_SOURCE[$lib]}" "${version[$lib]}" \
        >"$WINDOWS_DIR/done/$lib"
    else
      say "$lib failed to build; its log's end is above, all of it in $WINDOWS_DIR/logs/$lib.log"
      return 1
    fi
  done
  trap - EXIT
  # DLLs and import libraries that a build made beside its static archive must never be linked.
  rm -f "$PREFIX"/lib/*.dll.a "$PREFIX"/bin/*.dll
  {
    printf 'library\tsource package\tversion\tseconds\tcpu seconds\tnotes\n'
    for lib in "${LIB_ORDER[@]}"; do cat "$WINDOWS_DIR/done/$lib"; done
  } >"$PREFIX/build-times.tsv"
  awk -F'\t' '{printf "  %-9s %-14s %-30s %7s %11s  %s\n", $1, $2, $3, $4, $5, $6}' "$PREFIX/build-times.tsv" >&2
  say "the Windows libraries took $(($(date +%s) - started)) s on $(nproc) cores"
}
