# Shared by scripts/run.sh and the demo benchmarks (sourced, not run): the
# demo build, its signed channel, nginx serving it on 127.0.0.1 and the
# environment the launcher runs in. Keys and certificates are made at the
# first run, in $DEMO (build-demo/demo), never committed.
#
# KELVANE_DEMO_PORT (default 47613) is the server's port; KELVANE_DEMO_HOME
# (default $DEMO/home) is the home folder the launcher runs with, so the
# demo's apps and settings stay out of yours. KELVANE_DEMO_CMAKE_ARGS adds
# arguments to the demo build's configuration (a compiler cache, flags), and
# CMake's own CMAKE_BUILD_PARALLEL_LEVEL limits its parallel jobs.

DEMO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-build-demo}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$DEMO_ROOT/$BUILD_DIR" ;; esac
DEMO_PORT="${KELVANE_DEMO_PORT:-47613}"
DEMO_BASE="https://127.0.0.1:$DEMO_PORT"
DEMO="$BUILD_DIR/demo"
DEMO_GENERATOR="$BUILD_DIR/tools/demo-channel/kelvane-demo-channel"
DEMO_LAUNCHER="$BUILD_DIR/apps/kelvane-launcher/kelvane-launcher"
DEMO_GENERIC_LAUNCHER="$BUILD_DIR/apps/kelvane-launcher/kelvane-launcher-generic"

# Writes (or signs afresh) release $1 of every demo app, or without $1 the
# release the channel holds (1 before the first run); extra arguments go to
# the generator.
demo_generate() {
  local release=()
  if [ $# -gt 0 ]; then
    release=(--release "$1")
    shift
  fi
  "$DEMO_GENERATOR" --root "$DEMO/www" --base "$DEMO_BASE" --keys "$DEMO/keys" "${release[@]}" "$@"
}

# Keys, certificates, the demo build (extra arguments name more targets). The
# demo's apps get features and pictures (tools/demo-channel/details.json); the
# generator draws the pictures into the site.
demo_build() {
  mkdir -p "$DEMO/keys" "$DEMO/tls"
  chmod 700 "$DEMO/keys"
  if [ ! -f "$DEMO/keys/builtin.pem" ]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$DEMO/keys/builtin.pem" 2>/dev/null
  fi
  # The generic program checks its apps' code signatures; the generator signs
  # them with this key, and the codesign stand-in trusts its public half
  # (demo_environment), as a Mac trusts Apple's anchor.
  if [ ! -f "$DEMO/keys/codesign.pem" ]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$DEMO/keys/codesign.pem" 2>/dev/null
  fi
  openssl pkey -in "$DEMO/keys/codesign.pem" -pubout -out "$DEMO/keys/codesign-anchor.pem"
  # The built-in key is the uncompressed P-256 point in Base64; its id is the
  # first 16 hex digits of the SHA-256 of that text.
  local public_key key_id
  public_key=$(openssl pkey -in "$DEMO/keys/builtin.pem" -pubout -outform DER | tail -c 65 | base64 -w0)
  key_id=$(printf '%s' "$public_key" | sha256sum | cut -c1-16)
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
  # Every address the launcher contacts is this server.
  local configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release
    -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF
    -DKELVANE_DOWNLOAD_BASE="$DEMO_BASE"
    -DKELVANE_FEED_HOST="127.0.0.1:$DEMO_PORT"
    -DKELVANE_WEBSITE="$DEMO_BASE"
    -DKELVANE_GITHUB_API="$DEMO_BASE/github-api"
    -DKELVANE_GITHUB_WEB="$DEMO_BASE/github"
    -DKELVANE_TAMSEL_DOWNLOAD_PAGE="$DEMO_BASE/tamsel/"
    -DKELVANE_PICTURE_BASE="$DEMO_BASE" -DKELVANE_PICTURE_FOLDER=pictures
    -DKELVANE_PRODUCT_DETAILS="$DEMO_ROOT/tools/demo-channel/details.json"
    -DKELVANE_BUILTIN_PUBLIC_KEY="$public_key"
    -DKELVANE_BUILTIN_KEY_ID="$key_id"
    -DKELVANE_TLS_CA_FILE="$DEMO/tls/ca.pem" ${KELVANE_DEMO_CMAKE_ARGS:-})
  # A configure costs many seconds even when nothing changed, so it runs only
  # when these arguments differ from the last ones or the cache changed since;
  # ninja re-runs it by itself when a CMake file changes.
  local stamp="$BUILD_DIR/demo-configure.args"
  if [ ! -f "$BUILD_DIR/build.ninja" ] || [ ! -f "$stamp" ] || [ "$BUILD_DIR/CMakeCache.txt" -nt "$stamp" ] ||
    [ "$(printf '%s\n' "${configure[@]}")" != "$(cat "$stamp")" ]; then
    rm -f "$stamp"
    cmake -S "$DEMO_ROOT" -B "$BUILD_DIR" "${configure[@]}" >/dev/null
    printf '%s\n' "${configure[@]}" >"$stamp"
  fi
  cmake --build "$BUILD_DIR" --target kelvane-launcher kelvane-demo-channel "$@"
}

# Without a master process nginx can take a signal just before it blocks
# waiting for events and sleep on with it noted: the signal is sent again
# until it ends, and after five seconds it is killed.
demo_stop_nginx() {
  [ -n "${DEMO_NGINX_PID:-}" ] || return 0
  local _
  for _ in $(seq 50); do
    kill "$DEMO_NGINX_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$DEMO_NGINX_PID" 2>/dev/null || true
  wait "$DEMO_NGINX_PID" 2>/dev/null || true
}

# nginx on 127.0.0.1 with a private configuration; stopped when the calling
# shell ends.
demo_serve() {
  local conf="$DEMO/nginx"
  mkdir -p "$conf/tmp"
  rm -f "$conf/nginx.pid"
  cat >"$conf/nginx.conf" <<EOF
daemon off; master_process off; worker_processes 1;
error_log $conf/error.log; pid $conf/nginx.pid;
events { worker_connections 256; }
http {
  access_log $conf/access.log; default_type application/octet-stream;
  client_body_temp_path $conf/tmp; proxy_temp_path $conf/tmp; fastcgi_temp_path $conf/tmp;
  uwsgi_temp_path $conf/tmp; scgi_temp_path $conf/tmp;
  types { text/html html; image/svg+xml svg; image/jpeg jpg; application/json json; }
  server {
    listen 127.0.0.1:$DEMO_PORT ssl;
    ssl_certificate $DEMO/tls/server.pem; ssl_certificate_key $DEMO/tls/server.key;
    root $DEMO/www;
  }
}
EOF
  nginx -e "$conf/error.log" -p "$conf" -c "$conf/nginx.conf" &
  DEMO_NGINX_PID=$!
  trap demo_stop_nginx EXIT
  local _
  for _ in $(seq 100); do
    [ -f "$conf/nginx.pid" ] && break
    kill -0 "$DEMO_NGINX_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -f "$conf/nginx.pid" ]; then
    echo "nginx could not serve the demo on 127.0.0.1:$DEMO_PORT (is the port taken? set KELVANE_DEMO_PORT):" >&2
    tail -n 3 "$conf/error.log" >&2 || true
    return 1
  fi
  demo_wait_answering
}

# Returns once the demo's server answers an HTTPS request at its address
# (any HTTP status will do), so that a launcher started next finds it at
# its first check instead of failing every card until a manual refresh.
# Gives up after ten seconds, saying so.
demo_wait_answering() {
  local until=$((SECONDS + 10))
  while :; do
    if curl --silent --output /dev/null --max-time 2 --noproxy '*' --cacert "$DEMO/tls/ca.pem" "$DEMO_BASE/"; then
      return 0
    fi
    if [ -n "${DEMO_NGINX_PID:-}" ] && ! kill -0 "$DEMO_NGINX_PID" 2>/dev/null; then break; fi
    [ "$SECONDS" -lt "$until" ] || break
    sleep 0.2
  done
  echo "The demo's server did not answer at $DEMO_BASE within 10 seconds, so the launcher is not started." >&2
  echo "nginx's log is $DEMO/nginx/error.log; KELVANE_DEMO_PORT chooses another port." >&2
  return 1
}

# A private X server for the benchmarks, in English and without a session
# bus; it, nginx and the scratch folder $1 go when the calling shell ends.
demo_display() {
  local work="$1" _
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
  DEMO_XVFB_PID=$!
  DEMO_SCRATCH="$work"
  trap 'kill "$DEMO_XVFB_PID" 2>/dev/null; demo_stop_nginx; wait 2>/dev/null || true; rm -rf "$DEMO_SCRATCH"' EXIT
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n 1 "$work/display")"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent" LANG=en_US.UTF-8 LANGUAGE=en
}

# The launcher's environment: its own home folder; anything not on this
# computer goes to a loopback port where nothing listens. The desktop's own
# settings (whether it animates) stay the user's: the launcher only reads
# them, through the user's configuration folder.
demo_environment() {
  local real_home="$HOME"
  local real_config="${XDG_CONFIG_HOME:-$real_home/.config}"
  export HOME="${KELVANE_DEMO_HOME:-$DEMO/home}"
  mkdir -p "$HOME"
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$real_home/.Xauthority" ]; then export XAUTHORITY="$real_home/.Xauthority"; fi
  unset XDG_DATA_HOME XDG_CACHE_HOME
  export XDG_CONFIG_HOME="$real_config"
  export ALL_PROXY="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9" HTTP_PROXY="http://127.0.0.1:9"
  export NO_PROXY="127.0.0.1,localhost" no_proxy="127.0.0.1,localhost"
  export KELVANE_CODESIGN_ANCHOR="$DEMO/keys/codesign-anchor.pem"
}
