# Private MariaDB server for the tests and the demo: its own data folder,
# loopback only, never the system's configuration. Source this file, then
#   mariadb_start DIR     starts a fresh server under DIR and exports VIREYA_TEST_DB_*
#   mariadb_stop          stops it (safe to call twice)
#   mariadb_serve DIR PORT  runs the server of DIR in place of the calling shell,
#                         on the data it holds (scripts/soak restarts it so)

MARIADB_TEST_PASSWORD=vireya-test

# A free loopback port that no test process holds: tests reserve theirs with a
# lock on /tmp/vireya-test-port-N.lock (tests/fixtures/UnusedPort.cpp).
mariadb_free_port() {
  python3 -c '
import fcntl, socket
for attempt in range(100):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
    try:
        with open(f"/tmp/vireya-test-port-{port}.lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        break
    except OSError:
        pass
print(port)'
}

mariadb_start() {
  local dir=$1
  local data=$dir/data
  MARIADB_DIR=$dir
  MARIADB_SOCKET=$dir/mysqld.sock
  mkdir -p "$dir"
  local user_opt=()
  [[ $(id -u) -eq 0 ]] && user_opt=(--user=root)
  # Always a fresh server: no state from an earlier run can leak into this one.
  rm -rf "$data" "$dir/tmp"
  # Own temporary folder: parallel installs must not share scratch files in /tmp.
  mkdir -p "$dir/tmp"
  mariadb-install-db --no-defaults --datadir="$data" --tmpdir="$dir/tmp" "${user_opt[@]}" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
      echo "mariadb: install-db failed, see $dir/install.log" >&2; return 1; }
  MARIADB_PORT=$(mariadb_free_port)
  mariadb_serve "$dir" "$MARIADB_PORT" &
  MARIADB_PID=$!
  local i
  for i in $(seq 1 150); do
    if mariadb --no-defaults -uroot --socket="$MARIADB_SOCKET" -e 'select 1' >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$MARIADB_PID" 2>/dev/null; then
      echo "mariadb: server did not start, see $dir/error.log" >&2; MARIADB_PID=; return 1
    fi
    sleep 0.2
  done
  mariadb_root_accounts "$MARIADB_SOCKET" || return 1
  mariadb_export 127.0.0.1 "$MARIADB_PORT" "$MARIADB_SOCKET"
}

# A password for root so that tests use real credentials over TCP.
mariadb_root_accounts() {
  mariadb --no-defaults -uroot --socket="$1" -e \
    "ALTER USER 'root'@'localhost' IDENTIFIED BY '$MARIADB_TEST_PASSWORD'; \
     CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$MARIADB_TEST_PASSWORD'; \
     GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;"
}

# The server's address for the tests: mariadb_export HOST PORT SOCKET.
mariadb_export() {
  export VIREYA_TEST_DB_HOST=$1
  export VIREYA_TEST_DB_PORT=$2
  export VIREYA_TEST_DB_SOCKET=$3
  export VIREYA_TEST_DB_USER=root
  export VIREYA_TEST_DB_PASSWORD=$MARIADB_TEST_PASSWORD
}

mariadb_serve() {
  local dir=$1 port=$2 user_opt=()
  [[ $(id -u) -eq 0 ]] && user_opt=(--user=root)
  exec mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$dir/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 "${user_opt[@]}" --skip-log-bin --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/error.log" --innodb-buffer-pool-size=64M --max-connections=500
}

# Runs the mariadb client against the private server.
mariadb_client() {
  mariadb --no-defaults -uroot -p"$VIREYA_TEST_DB_PASSWORD" --socket="$MARIADB_SOCKET" "$@"
}

mariadb_stop() {
  [[ -n ${MARIADB_PID:-} ]] || return 0
  kill "$MARIADB_PID" 2>/dev/null || true
  mariadb_reap "$MARIADB_PID" 10
  MARIADB_PID=
}

# Waits up to SECONDS for a server told to stop, then kills it: mariadb_reap PID SECONDS.
mariadb_reap() {
  local pid=$1 i
  for i in $(seq 1 $(($2 * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
