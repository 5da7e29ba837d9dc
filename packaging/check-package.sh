#!/usr/bin/env bash
# Makes the Debian package from a build tree and checks it as a user meets it: every file in place,
# the unpacked programs running without help from the build tree, lintian content, the manual pages
# rendering, the completion loading. Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/burnix_*.deb)
echo "package: $(basename "$deb")"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in usr/bin/burnix usr/bin/Burnix_AP "usr/$libdir/libBurnix_DLL.so.1" "usr/$libdir/libBurnix_DLL.so" \
    usr/include/burnix/engine.h "usr/$libdir/pkgconfig/burnix.pc" usr/lib/udev/rules.d/60-burnix-writer.rules \
    usr/share/applications/burnix-ap.desktop usr/share/icons/hicolor/256x256/apps/burnix.png \
    usr/share/man/man1/burnix.1.gz usr/share/man/man1/Burnix_AP.1.gz usr/share/bash-completion/completions/burnix \
    usr/share/doc/burnix/copyright usr/share/doc/burnix/changelog.gz; do
    grep -qx "\./$file" <<<"$listing" || { echo "missing from the package: $file"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'fonts-noto-cjk' || { echo "no CJK font among the dependencies"; exit 1; }

# The unpacked tree runs where it lies: no LD_LIBRARY_PATH, no build tree.
dpkg -x "$deb" "$work/root"
root=$work/root/usr
env -u LD_LIBRARY_PATH "$root/bin/burnix" --version | grep -q "engine" || { echo "burnix --version says no engine"; exit 1; }
env -u LD_LIBRARY_PATH BURNIX_SIM_DIR="$work/sim" "$root/bin/burnix" --simulate parts | grep -q TK60-A1
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$root/bin/Burnix_AP" --version | grep -q "1\."
if ldd "$root/bin/burnix" | grep -q "$build"; then echo "burnix still looks into the build tree"; exit 1; fi

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || { echo "lintian found errors"; exit 1; }

for page in burnix Burnix_AP; do
    MANWIDTH=100 man -l "$root/share/man/man1/$page.1.gz" 2>"$work/man.err" | grep -q "NAME" || { echo "$page(1) does not render"; exit 1; }
    if [ -s "$work/man.err" ]; then cat "$work/man.err"; exit 1; fi
done

completion=$root/share/bash-completion/completions/burnix
bash -n "$completion"
words=$(bash -c "source '$completion'; COMP_WORDS=(burnix pro); COMP_CWORD=1; _burnix; echo \"\${COMPREPLY[*]}\"")
[ "$words" = program ] || { echo "completing 'burnix pro' gives '$words'"; exit 1; }
echo "package checked"
