#!/usr/bin/env bash
# Installs what is missing, builds the launcher in its demo configuration and
# runs it against a signed demo channel that nginx serves on 127.0.0.1, so
# that it works without the maker's servers and no request leaves this
# computer. Keys and the TLS certificates are made here at the first run
# (in build-demo/demo/, never committed). Arguments go to the launcher.
#
#   bash scripts/run.sh                 build, serve, start the launcher
#   bash scripts/run.sh publish-newer   (while it runs) publish every app's newer release
#   bash scripts/run.sh publish-first   publish the first releases again
#
# KELVANE_DEMO_PORT (default 47613) is the server's port; KELVANE_DEMO_HOME
# (default build-demo/demo/home) is the home folder the launcher runs with,
# so the demo's apps and settings stay out of yours.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${BUILD_DIR:-build-demo}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
PORT="${KELVANE_DEMO_PORT:-47613}"
BASE="https://127.0.0.1:$PORT"
DEMO="$BUILD_DIR/demo"
GENERATOR="$BUILD_DIR/tools/demo-channel/kelvane-demo-channel"

generate() {
  "$GENERATOR" --root "$DEMO/www" --base "$BASE" --keys "$DEMO/keys" --release "$1"
}

case "${1:-}" in
  publish-newer | publish-first)
    [ -x "$GENERATOR" ] || { echo "run 'bash scripts/run.sh' first" >&2; exit 1; }
    if [ "$1" = publish-newer ]; then generate 2; else generate 1; fi
    echo "Choose \"Check for updates\" in the launcher to see it."
    exit 0
    ;;
esac

bash scripts/install-deps.sh

# ---- keys and certificates, made once
mkdir -p "$DEMO/keys" "$DEMO/tls"
chmod 700 "$DEMO/keys"
if [ ! -f "$DEMO/keys/builtin.pem" ]; then
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$DEMO/keys/builtin.pem" 2>/dev/null
fi
# The built-in key is the uncompressed P-256 point in Base64; its id is the
# first 16 hex digits of the SHA-256 of that text.
PUBLIC_KEY=$(openssl pkey -in "$DEMO/keys/builtin.pem" -pubout -outform DER | tail -c 65 | base64 -w0)
KEY_ID=$(printf '%s' "$PUBLIC_KEY" | sha256sum | cut -c1-16)
if [ ! -f "$DEMO/tls/server.pem" ]; then
  (
    cd "$DEMO/tls"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
      -subj "/CN=Orvik demo certificate authority" >/dev/null 2>&1
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >ext.cnf
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
      -days 825 -extfile ext.cnf >/dev/null 2>&1
  )
fi

# ---- the demo build: every address the launcher contacts is this server
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF \
  -DKELVANE_DOWNLOAD_BASE="$BASE" \
  -DKELVANE_FEED_URL="$BASE/feed/launcher.json" \
  -DKELVANE_WEBSITE="$BASE" \
  -DKELVANE_GITHUB_API="$BASE/github-api" \
  -DKELVANE_GITHUB_WEB="$BASE/github" \
  -DKELVANE_TAMSEL_DOWNLOAD_PAGE="$BASE/tamsel/" \
  -DKELVANE_BUILTIN_PUBLIC_KEY="$PUBLIC_KEY" \
  -DKELVANE_BUILTIN_KEY_ID="$KEY_ID" \
  -DKELVANE_TLS_CA_FILE="$DEMO/tls/ca.pem" >/dev/null
cmake --build "$BUILD_DIR" --target kelvane-launcher kelvane-demo-channel

# ---- the channel: made at the first run, signed afresh at every run
release=1
if [ -f "$DEMO/www/demo.json" ]; then
  release=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["release"])' "$DEMO/www/demo.json")
fi
generate "$release"

# ---- nginx on 127.0.0.1 with a private configuration, stopped when we end
NGINX="$DEMO/nginx"
mkdir -p "$NGINX/tmp"
rm -f "$NGINX/nginx.pid"
cat >"$NGINX/nginx.conf" <<EOF
daemon off; master_process off; worker_processes 1;
error_log $NGINX/error.log; pid $NGINX/nginx.pid;
events { worker_connections 256; }
http {
  access_log $NGINX/access.log; default_type application/octet-stream;
  client_body_temp_path $NGINX/tmp; proxy_temp_path $NGINX/tmp; fastcgi_temp_path $NGINX/tmp;
  uwsgi_temp_path $NGINX/tmp; scgi_temp_path $NGINX/tmp;
  types { text/html html; image/svg+xml svg; application/json json; }
  server {
    listen 127.0.0.1:$PORT ssl;
    ssl_certificate $DEMO/tls/server.pem; ssl_certificate_key $DEMO/tls/server.key;
    root $DEMO/www;
  }
}
EOF
nginx -e "$NGINX/error.log" -p "$NGINX" -c "$NGINX/nginx.conf" &
NGINX_PID=$!
trap 'kill "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -f "$NGINX/nginx.pid" ] && break
  kill -0 "$NGINX_PID" 2>/dev/null || break
  sleep 0.05
done
if [ ! -f "$NGINX/nginx.pid" ]; then
  echo "nginx could not serve the demo on 127.0.0.1:$PORT (is the port taken? set KELVANE_DEMO_PORT):" >&2
  tail -n 3 "$NGINX/error.log" >&2 || true
  exit 1
fi

# ---- the launcher: its own home folder; anything not on this computer goes
# to a loopback port where nothing listens
REAL_HOME="$HOME"
export HOME="${KELVANE_DEMO_HOME:-$DEMO/home}"
mkdir -p "$HOME"
if [ -z "${XAUTHORITY:-}" ] && [ -f "$REAL_HOME/.Xauthority" ]; then export XAUTHORITY="$REAL_HOME/.Xauthority"; fi
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
export ALL_PROXY="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9" HTTP_PROXY="http://127.0.0.1:9"
export NO_PROXY="127.0.0.1,localhost" no_proxy="127.0.0.1,localhost"

python3 - "$DEMO/www/demo.json" "$HOME" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
r = d["user_repository"]
print(f"""
Orvik demo: signed channel at {d['base']} (release {d['release']} of every app).
  Add the demo repository in Settings > Repositories:
    address    {r['url']}
    public key {r['public_key']}
  Publish the newer releases:  bash scripts/run.sh publish-newer
  The launcher's home folder:  {sys.argv[2]}
""")
EOF

status=0
"$BUILD_DIR/apps/kelvane-launcher/kelvane-launcher" "$@" || status=$?
exit "$status"
