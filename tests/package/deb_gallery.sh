#!/usr/bin/env bash
# deb_gallery.sh DEB PHOTO: the package holds what an install needs, and the lumetry-cli
# unpacked from it makes a gallery of two copies of PHOTO (a JPEG) with the system's libraries.
set -euo pipefail
deb=$1 photo=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in usr/bin/lumetry-cli usr/bin/lumetry \
  usr/share/man/man1/lumetry-cli.1.gz usr/share/man/man1/lumetry.1.gz \
  usr/share/bash-completion/completions/lumetry-cli \
  usr/share/applications/io.github.lumetry.Lumetry.desktop \
  usr/share/metainfo/io.github.lumetry.Lumetry.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/io.github.lumetry.Lumetry.svg \
  usr/share/icons/hicolor/48x48/apps/io.github.lumetry.Lumetry.png \
  usr/share/doc/lumetry/guide.html usr/share/doc/lumetry/copyright \
  usr/share/doc/lumetry/changelog.Debian.gz; do
  grep -qxF "./$path" <<<"$contents" || fail "$deb lacks /$path"
done
# Depends is computed from the binaries: the JPEG codec and Qt must be in it.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libjpeg62-turbo libqt6widgets6; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
cli=$work/root/usr/bin/lumetry-cli
for page in "$work"/root/usr/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$page is not a valid gzip file"
done

mkdir "$work/photos"
cp "$photo" "$work/photos/one.jpg"
cp "$photo" "$work/photos/two.jpg"
status=0
"$cli" --quiet "$work/photos" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "lumetry-cli exited with $status: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "lumetry-cli complained: $(cat "$work/err")"
grep -qxF "$work/photos/index.html" "$work/out" || fail "no page path in the report: $(cat "$work/out")"
for name in one.jpg two.jpg; do
  grep -qF "$name" "$work/photos/index.html" || fail "index.html does not show $name"
  for size in medium small; do
    copy=$work/photos/$size/$name
    [ -s "$copy" ] || fail "no $size copy of $name"
    [ "$(head -c 2 "$copy" | od -An -tx1 | tr -d ' ')" = ffd8 ] || fail "$size/$name is not a JPEG"
  done
done
echo "ok: $deb installs both programs and its lumetry-cli made a gallery"
