# The demo plant, all on this machine: a private MariaDB with sql/schema.sql
# and sql/demo.sql, two serial lines of linked pseudo-terminals with
# vireya-devsim playing the field devices, and a home folder whose vireya.INI
# points at them. Source after scripts/lib/mariadb.sh, then
#   demo_start DEMO_DIR BUILD_DIR   starts it all; the home folder is DEMO_DIR/home
#   demo_stop                       stops what demo_start started, server included
# DEMO_PIDS lists the processes started, for the caller's own additions.

demo_start() {
  local demo=$1 build=$2
  DEMO_HOME=$demo/home
  DEMO_PIDS=()
  mkdir -p "$DEMO_HOME"
  echo "demo: starting a private MariaDB under $demo/mariadb"
  mariadb_start "$demo/mariadb"
  mariadb_client < sql/schema.sql
  mariadb_client vireya < sql/demo.sql

  # One linked pair per serial line: the service opens one end, the simulator the other.
  local line i
  for line in 1 2; do
    rm -f "$demo/line$line" "$demo/line$line-devices"
    socat pty,raw,echo=0,link="$demo/line$line" pty,raw,echo=0,link="$demo/line$line-devices" &
    DEMO_PIDS+=($!)
  done
  for i in $(seq 1 50); do
    [[ -e $demo/line1-devices && -e $demo/line2-devices ]] && break
    sleep 0.1
  done
  for line in 1 2; do
    "$build/tools/devsim/vireya-devsim" --port "$demo/line$line-devices" \
      --map tools/devsim/demo-line$line.map --writes "$demo/line$line-writes.txt" --speed 57600 &
    DEMO_PIDS+=($!)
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
Comp=127.0.0.1:$VIREYA_TEST_DB_PORT
Login=root
ServiceName=vireya-demo-none
StartTime=0
INI
  printf '%s\n' "$VIREYA_TEST_DB_PASSWORD" |
    "$build/src/shell/vireya" --home "$DEMO_HOME" --set-password >/dev/null
}

demo_stop() {
  local pid
  for pid in "${DEMO_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${DEMO_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  DEMO_PIDS=()
  mariadb_stop
}
