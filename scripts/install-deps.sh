#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test.
# Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build ccache pkg-config g++ juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # running and testing: display, audio server, hosts, sound and picture tools
    xvfb xauth x11-utils x11-apps xdotool imagemagick jackd2 jack-tools jalv lilv-utils sox
    # sanitizers and fuzzing
    clang-14 libclang-rt-14-dev
    # an emulated older processor for the engine's baseline build; the Debian package
    qemu-user dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # jackd2 asks about real-time priority; the tests run it without.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections 2>/dev/null || true
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
