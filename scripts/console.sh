#!/usr/bin/env bash
# Builds the console and the development server, starts the development server on a free
# loopback port and opens the console against it in this terminal, as the shell's job (Ctrl-Z
# and fg work as for the console run directly). The server is stopped when the console ends,
# however it ends. Arguments go to the console, for example
#   scripts/console.sh --timeout 5
# The server requires a password that the script makes up for each run (TARVISH_REQUIREPASS, when
# set, instead); it reaches the server and the console through their environments, never a
# command line, so the console opens at its command prompt. With TARVISH_CONSOLE_BUILD_DIR set,
# the programs already built there are used instead of building them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ -n "${TARVISH_CONSOLE_BUILD_DIR:-}" ]]; then
  # A build directory that already holds both programs (the script's own test uses this).
  build="$TARVISH_CONSOLE_BUILD_DIR"
else
  build="$root/build/console"
  echo "Building TarvishClient and tarvish-devserver in build/console ..." >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DTARVISH_BUILD_TESTS=OFF -DTARVISH_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" --target TarvishClient tarvish-devserver \
    -j "${TARVISH_BUILD_JOBS:-$(nproc)}" >/dev/null
fi

password="${TARVISH_REQUIREPASS:-}"
if [[ -z "$password" ]]; then
  password="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
fi

# The server writes the port it listens on as its first line.
output="$(mktemp -t tarvish-devserver.XXXXXX)"
server_pid=""
stop_server() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -f "$output"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

TARVISH_DEVSERVER_PASSWORD="$password" "$build/devserver/tarvish-devserver" --port 0 \
  >"$output" 2>&1 </dev/null &
server_pid=$!

port=""
for _ in $(seq 200); do
  port="$(head -n 1 "$output")"
  [[ "$port" =~ ^[0-9]+$ ]] && break
  port=""
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ -z "$port" ]]; then
  echo "The development server did not start:" >&2
  cat "$output" >&2
  exit 1
fi

# The console takes this process's place (exec), so it is the shell's foreground job itself:
# Ctrl-Z stops it and `fg` continues it, as when it is run directly. A watcher stops the server
# once the console has ended, however it ended: it reads a pipe whose writing end only the
# console holds (as descriptor 3), so the end of that pipe is the end of the console. The
# watcher ignores the terminal's signals, which reach the whole job, so that it outlives the
# console to clean up.
watch_console() {
  trap '' INT QUIT HUP TERM TSTP
  cat >/dev/null
  stop_server
}
exec 3> >(watch_console)
trap - EXIT INT TERM HUP
TARVISH_PASSWORD="$password" exec "$build/cli/TarvishClient" --host 127.0.0.1 --port "$port" "$@"
