#!/usr/bin/env bash
# Installs what is missing, builds the app and the plug-ins, and starts the app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target ZirlinVerb_Standalone ZirlinVerb_VST3 ZirlinVerb_LV2
exec "$root/build/ZirlinVerb_artefacts/Release/Standalone/zirlin-verb" "$@"
