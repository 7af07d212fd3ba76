#!/usr/bin/env bash
# Installs what is missing, builds the launcher in its demo configuration and
# runs it against a signed demo channel that nginx serves on 127.0.0.1, so
# that it works without the maker's servers and no request leaves this
# computer (see scripts/demo-lib.sh). Arguments go to the launcher.
#
#   bash scripts/run.sh                 build, serve, start the launcher
#   bash scripts/run.sh publish-newer   (while it runs) publish every app's newer release
#   bash scripts/run.sh publish-first   publish the first releases again
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-lib.sh

case "${1:-}" in
  publish-newer | publish-first)
    [ -x "$DEMO_GENERATOR" ] || { echo "run 'bash scripts/run.sh' first" >&2; exit 1; }
    if [ "$1" = publish-newer ]; then demo_generate 2; else demo_generate 1; fi
    echo "In the launcher, choose File > \"Refresh catalog\" (Ctrl+R) or press \"Refresh\" to see it."
    exit 0
    ;;
esac

bash scripts/install-deps.sh
demo_build
# Made at the first run, signed afresh at every run.
demo_generate "$(demo_release)"
demo_serve
demo_environment

python3 - "$DEMO/www/demo.json" "$HOME" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
r = d["user_repository"]
print(f"""
Orvik demo: signed channel at {d['base']} (the {('first', 'newer')[d['release'] - 1]} release of every app).
  Add the demo repository in Settings > Repositories:
    address    {r['url']}
    public key {r['public_key']}
  Publish the newer releases:  bash scripts/run.sh publish-newer
  The launcher's home folder:  {sys.argv[2]}
""")
EOF

status=0
"$DEMO_LAUNCHER" "$@" || status=$?
exit "$status"
