#!/usr/bin/env bash
# Builds the Debian package build/zirlin-verb_<version>_<arch>.deb from the Release
# build (building what is missing): the app and the render tool in /usr/bin with
# manual pages, a desktop entry and icon, the VST3 in /usr/lib/vst3, the LV2 in
# /usr/lib/lv2, copyright and licences. Prints the package's path.
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZIRLIN_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" --target ZirlinVerb_Standalone ZirlinVerb_VST3 ZirlinVerb_LV2 zirlin-verb-render >&2

version=$(sed -n 's/^project(zirlin-verb VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
work="$build/package"
stage="$work/zirlin-verb"
deb="$build/zirlin-verb_${version}_${arch}.deb"
rm -rf "$work" "$deb"
mkdir -p "$stage/DEBIAN"

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

# What Debian's packaging helpers would do: binaries without symbols, plug-in
# libraries not executable, manual pages and changelog compressed.
mapfile -t binaries < <(find "$stage/usr" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print | sort)
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${binaries[@]}"
find "$stage" -type d -exec chmod 755 {} +
find "$stage/usr" -type f -exec chmod 644 {} +
chmod 755 "$stage"/usr/bin/*
gzip -9n "$stage"/usr/share/man/man1/*.1
gzip -9n <"$root/packaging/changelog" >"$stage/usr/share/doc/zirlin-verb/changelog.gz"

# Library dependencies, from what the binaries link. The framework opens the X11
# libraries (for windows) and JACK at run time: recommended, not found by this.
mkdir -p "$work/debian"
printf 'Source: zirlin-verb\n\nPackage: zirlin-verb\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

cat >"$stage/DEBIAN/control" <<EOF
Package: zirlin-verb
Version: $version
Architecture: $arch
Maintainer: Seed 495c1be5 maintainers <maintainers@users.noreply.c-seed-495c1be5.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Recommends: libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, libjack-jackd2-0 | libjack0
Section: sound
Priority: optional
Description: stereo reverb whose tail sings with synthetic bird song
 A stereo reverb whose tail is seeded with synthetic bird song that follows
 the pitch, level and onsets of the incoming sound. Seven ink-drawn knobs
 (space, decay, tone, birds, chatter, sensitivity, mix) sit beside an animated
 drawing of ink dots that moves with what the effect hears.
 .
 This package holds the standalone application (JACK or ALSA), the VST3 and
 LV2 plug-ins for audio workstations, and zirlin-verb-render, which runs the
 effect over WAV, AIFF and FLAC files.
EOF
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >&2
echo "$deb"
