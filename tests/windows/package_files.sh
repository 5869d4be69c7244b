# shellcheck shell=bash
# Sourced by the checks of the zip and of the installer: what the Windows download holds.
# package_files_check TOP: TOP has the programs, Qt's DLLs and plugins, the guide, the README and
# one licence for every library inside; each program and DLL needs only Windows' own DLLs and
# those beside it.
package_files_check() {
  local top=$1 status=0 file library binary dll
  for file in lumetry.exe lumetry-cli.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
    platforms/qwindows.dll styles/qwindowsvistastyle.dll doc/guide.html \
    doc/images/responsive-desktop.png README.md licences/lumetry.txt licences/lightbox2.txt \
    licences/photoswipe.txt licences/gcc-runtime.txt licences/mingw-w64-runtime.txt \
    licences/qt-lgpl-3.0.txt licences/qt-gpl-3.0.txt; do
    [ -s "$top/$file" ] || { echo "package_files: $file is missing" >&2; status=1; }
  done
  for library in aom avif de265 exiv2 expat gif heif jpeg lcms2 mng openjpeg png raw tiff webp \
    xxhash zlib toml cli11 stb qt; do
    [ -s "$top/licences/$library.txt" ] || { echo "package_files: no licence for $library" >&2; status=1; }
  done
  while read -r binary; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\tDLL Name: //p'); do
      [ -f "$top/$dll" ] && continue
      case ${dll,,} in
      kernel32.dll | msvcrt.dll | advapi32.dll | shell32.dll | psapi.dll | ws2_32.dll | user32.dll | \
        ole32.dll | oleaut32.dll | gdi32.dll | comdlg32.dll | comctl32.dll | imm32.dll | winmm.dll | version.dll | \
        userenv.dll | netapi32.dll | mpr.dll | authz.dll | dwmapi.dll | uxtheme.dll | d3d9.dll | \
        d3d11.dll | dxgi.dll | shcore.dll | shlwapi.dll | wtsapi32.dll | api-ms-win-*.dll) ;;
      *)
        echo "package_files: ${binary#"$top"/} needs $dll, which is neither Windows' nor beside it" >&2
        status=1
        ;;
      esac
    done
  done < <(find "$top" -name '*.exe' -o -name '*.dll')
  return $status
}
