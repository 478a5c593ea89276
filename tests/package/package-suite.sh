#!/usr/bin/env bash
# The package suite as one test, so that the package is on the system only while
# this runs: builds it (scripts/package.sh), checks it with lintian, installs it
# with apt, runs the checks of the installed files (SUITE, a test executable) and
# purges it, failing if any of its files is left. A failure or an interrupt at
# any step purges it too. Needs root.
#   package-suite.sh SUITE [gtest arguments...]
set -euo pipefail
suite=$1
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' zirlin-verb 2>/dev/null | grep -q 'ok installed'; }
purge() { dpkg-query -W zirlin-verb >/dev/null 2>&1 || return 0; apt-get purge -y -qq zirlin-verb >/dev/null; }

# Left installed by a run that was killed outright.
if installed; then
    echo "zirlin-verb was installed already: purging it first" >&2
    purge
fi

deb=$("$root/scripts/package.sh")
lintian --fail-on error "$deb"

files=$(mktemp)
trap 'purge || true; rm -f "$files"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
apt-get install -y -qq --no-install-recommends "$deb" >"$files" 2>&1 || { cat "$files" >&2; exit 1; }
dpkg-query -L zirlin-verb >"$files"

status=0
"$suite" "$@" || status=$?

purge
while read -r path; do
    # Folders the system shares (/usr, /usr/share/man...) stay.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == *zirlin* ]]; }; then
        echo "left behind: $path" >&2
        status=1
    fi
done <"$files"
if dpkg-query -W zirlin-verb >/dev/null 2>&1; then
    echo "zirlin-verb is still known to dpkg after its purge" >&2
    status=1
fi
exit $status
