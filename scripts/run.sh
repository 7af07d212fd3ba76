#!/usr/bin/env bash
# Installs what is missing, builds the launcher in its demo configuration and
# runs it against a signed demo channel that nginx serves on 127.0.0.1, so
# that it works without the maker's servers and no request leaves this
# computer (see scripts/demo-lib.sh). Arguments go to the launcher.
#
#   bash scripts/run.sh                 build, serve, start the launcher
#   bash scripts/run.sh generic         the same with the generic program, which reads the
#                                       demo's release-information feed and source-hosting
#                                       release documents instead of the signed channel
#   bash scripts/run.sh publish-newer   (while either runs) publish every app's newer release
#   bash scripts/run.sh publish-first   publish the first releases again (a restart keeps
#                                       whichever the site holds)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-lib.sh

# Where the program that runs refreshes its catalog; each names it its own way.
BRANDED_REFRESH="In the launcher, choose File > \"Refresh catalog\" (Ctrl+R) or press \"Refresh\" to see it."
GENERIC_REFRESH="In the generic program, press \"Check for updates\" (the ⟳ button at the top right) to see it."

case "${1:-}" in
  publish-newer | publish-first)
    [ -x "$DEMO_GENERATOR" ] || { echo "run 'bash scripts/run.sh' first" >&2; exit 1; }
    if [ "$1" = publish-newer ]; then demo_generate 2; else demo_generate 1; fi
    # The program the last start of this script ran.
    case "$(cat "$DEMO/program" 2>/dev/null || true)" in
      generic) echo "$GENERIC_REFRESH" ;;
      branded) echo "$BRANDED_REFRESH" ;;
      *) printf '%s\n%s\n' "$BRANDED_REFRESH" "$GENERIC_REFRESH" ;;
    esac
    exit 0
    ;;
esac

launcher="$DEMO_LAUNCHER"
program=branded
if [ "${1:-}" = generic ]; then
  shift
  launcher="$DEMO_GENERIC_LAUNCHER"
  program=generic
  # Its own home folder: the two programs keep the same records, and an app
  # that one installed would show as installed in the other.
  export KELVANE_DEMO_HOME="${KELVANE_DEMO_HOME:-$DEMO/home-generic}"
fi

bash scripts/install-deps.sh
demo_build kelvane-launcher-generic
# Made at the first run, signed afresh at every run (it prints how to add
# the demo repository).
echo
demo_generate
demo_serve
demo_environment
cat <<EOF
  The demo's server:           $DEMO_BASE
  Publish the newer releases:  bash scripts/run.sh publish-newer
  And the first ones again:    bash scripts/run.sh publish-first
  The launcher's home folder:  $HOME

EOF

printf '%s\n' "$program" >"$DEMO/program"
status=0
"$launcher" "$@" || status=$?
exit "$status"
