# The demo plant, all on this machine: a private MariaDB with sql/schema.sql,
# sql/demo.sql and eight hours of minute rows (sql/demo-history.sql), two
# serial lines of linked pseudo-terminals with vireya-devsim playing the field
# devices, and a home folder whose vireya.INI
# points at them. Source after scripts/lib/mariadb.sh (and galera.sh), then
#   demo_start DEMO_DIR BUILD_DIR [cluster]
#                                   starts it all; the home folder is DEMO_DIR/home;
#                                   with `cluster` the database is a three-node
#                                   Galera cluster, and Comp lists its nodes
#   demo_stop                       stops what demo_start started, servers included
# DEMO_PIDS lists the processes started, for the caller's own additions.

demo_start() {
  local demo=$1 build=$2 database=${3:-}
  local comp
  DEMO_HOME=$demo/home
  DEMO_PIDS=()
  mkdir -p "$DEMO_HOME"
  if [[ $database == cluster ]]; then
    echo "demo: starting a three-node Galera cluster under $demo/cluster"
    galera_start "$demo/cluster"
    comp=$VIREYA_TEST_CLUSTER
  else
    echo "demo: starting a private MariaDB under $demo/mariadb"
    mariadb_start "$demo/mariadb"
    comp=127.0.0.1:$VIREYA_TEST_DB_PORT
  fi
  mariadb_client < sql/schema.sql
  mariadb_client vireya < sql/demo.sql
  mariadb_client vireya < sql/demo-history.sql

  # One linked pair per serial line: the service opens one end, the simulator
  # the other. A line whose socat ends (an unplugged adapter, for trying the
  # service's reopen) comes back at the same paths 5 s later, with its simulator.
  local line i
  for line in 1 2; do
    demo_serve_line "$demo" "$build" "$line" &
    DEMO_PIDS+=($!)
  done
  for i in $(seq 1 50); do
    [[ -e $demo/line1 && -e $demo/line2 ]] && break
    sleep 0.1
  done

  cat > "$DEMO_HOME/vireya.INI" <<INI
[main]
JUMO_PortName=$demo/line1
JUMO_PortSpeed=57600
TRM_PortName=$demo/line2
TRM_PortSpeed=57600
AutoStart=1
ShowEmulTab=1
[MySQL]
Comp=$comp
Login=root
ServiceName=vireya-demo-none
StartTime=0
INI
  printf '%s\n' "$VIREYA_TEST_DB_PASSWORD" |
    "$build/src/shell/vireya" --home "$DEMO_HOME" --set-password >/dev/null
}

# One line: a linked pair of pseudo-terminals with the simulator on its device
# end. A line whose socat ends comes back 5 s later, and not before the file
# DEMO_DIR/lineN.unplugged is gone; a simulator that ends while its line stays
# comes back once DEMO_DIR/lineN.silent is gone. The current processes' ids
# are in DEMO_DIR/lineN.socat.pid and lineN.devsim.pid. (scripts/soak makes
# its outages with these.)
demo_serve_line() {
  local demo=$1 build=$2 line=$3 link i
  trap 'kill $(jobs -p) 2>/dev/null; exit 0' TERM INT
  while true; do
    demo_wait_while "$demo/line$line.unplugged"
    socat pty,raw,echo=0,link="$demo/line$line" pty,raw,echo=0,link="$demo/line$line-devices" &
    link=$!
    demo_note_pid "$link" "$demo/line$line.socat.pid"
    for i in $(seq 1 50); do [[ -e $demo/line$line-devices ]] && break; sleep 0.1; done
    demo_serve_devices "$demo" "$build" "$line" "$link" &
    wait "$link" || true
    wait || true
    echo "demo: line $line unplugged; it comes back in 5 s"
    sleep 5 &
    wait $! || true
  done
}

# The simulator of a line, for as long as the line's socat ($4) runs.
demo_serve_devices() {
  local demo=$1 build=$2 line=$3 link=$4 devsim
  trap 'kill $(jobs -p) 2>/dev/null; exit 0' TERM INT
  while kill -0 "$link" 2>/dev/null; do
    "$build/tools/devsim/vireya-devsim" --port "$demo/line$line-devices" \
      --map tools/devsim/demo-line$line.map --writes "$demo/line$line-writes.txt" --speed 57600 &
    devsim=$!
    demo_note_pid "$devsim" "$demo/line$line.devsim.pid"
    wait "$devsim" || true
    demo_wait_while "$demo/line$line.silent"
  done
}

# Replaced in one step, so that a reader never finds the file empty.
demo_note_pid() {
  echo "$1" > "$2.new"
  mv "$2.new" "$2"
}

demo_wait_while() {
  while [[ -e $1 ]]; do
    sleep 0.2 &
    wait $! || true
  done
}

demo_stop() {
  local pid
  for pid in "${DEMO_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${DEMO_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  DEMO_PIDS=()
  mariadb_stop
  if declare -F galera_stop >/dev/null; then galera_stop; fi
}
