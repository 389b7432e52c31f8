# The demo plant, all on this machine: a private MariaDB with sql/schema.sql,
# sql/demo.sql and eight hours of minute rows (sql/demo-history.sql), two
# serial lines of linked pseudo-terminals with vireya-devsim playing the field
# devices, and a home folder whose vireya.INI
# points at them. Source after scripts/lib/mariadb.sh (and galera.sh), then
#   demo_start DEMO_DIR BUILD_DIR [cluster] [PLANTS]
#                                   starts it all; the home folder is DEMO_DIR/home;
#                                   with `cluster` the database is a three-node
#                                   Galera cluster with TLS, and Comp lists its
#                                   nodes; with PLANTS above 1 each plant has a
#                                   folder DEMO_DIR/plantN (home, lines) and a
#                                   database plant_N of its own (DEMO_HOMES)
#   demo_stop                       stops what demo_start started, servers included
# DEMO_PIDS lists the processes started, for the caller's own additions.

demo_start() {
  local demo=$1 build=$2 database=${3:-} plants=${4:-1}
  local comp p
  DEMO_PIDS=()
  DEMO_HOMES=()
  DEMO_TLS_CA=""
  if [[ $database == cluster ]]; then
    echo "demo: starting a three-node Galera cluster with TLS under $demo/cluster"
    GALERA_TLS=1 galera_start "$demo/cluster"
    comp=$VIREYA_TEST_CLUSTER
    DEMO_TLS_CA=$GALERA_TLS_CA
  else
    echo "demo: starting a private MariaDB under $demo/mariadb"
    mariadb_start "$demo/mariadb"
    comp=127.0.0.1:$VIREYA_TEST_DB_PORT
  fi
  for p in $(seq 1 "$plants"); do
    demo_plant "$demo" "$build" "$comp" "$p" "$plants"
  done
  DEMO_HOME=${DEMO_HOMES[0]}
}

# One plant: its folder (DEMO_DIR itself when it is the only one, else
# DEMO_DIR/plantN), its database (vireya, or plant_N) with the service's own
# least-privilege account, its two lines and its home folder.
demo_plant() {
  local demo=$1 build=$2 comp=$3 p=$4 plants=$5
  local dir=$demo name=vireya login=vireya_service host line i
  if [[ $plants -gt 1 ]]; then
    dir=$demo/plant$p name=plant_$p login=vireya_$p
  fi
  local home=$dir/home password="demo-$login"
  mkdir -p "$home"
  DEMO_HOMES+=("$home")
  scripts/create-plant-db "$name" | mariadb_client
  mariadb_client "$name" < sql/demo.sql
  mariadb_client "$name" < sql/demo-history.sql
  for host in localhost 127.0.0.1; do
    mariadb_client -e "CREATE USER '$login'@'$host' IDENTIFIED BY '$password'"
    scripts/create-plant-db "$name" --grants "$login@$host" | mariadb_client
  done

  # One linked pair per serial line: the service opens one end, the simulator
  # the other. A line whose socat ends (an unplugged adapter, for trying the
  # service's reopen) comes back at the same paths 5 s later, with its simulator.
  for line in 1 2; do
    demo_serve_line "$dir" "$build" "$line" &
    DEMO_PIDS+=($!)
  done
  for i in $(seq 1 50); do
    [[ -e $dir/line1 && -e $dir/line2 ]] && break
    sleep 0.1
  done

  cat > "$home/vireya.INI" <<INI
[main]
JUMO_PortName=$dir/line1
JUMO_PortSpeed=57600
TRM_PortName=$dir/line2
TRM_PortSpeed=57600
AutoStart=1
ShowEmulTab=1
[MySQL]
Comp=$comp
Login=$login
Database=$name
ServiceName=vireya-demo-none
StartTime=0
INI
  if [[ -n $DEMO_TLS_CA ]]; then
    printf 'Tls=verify\nTlsCa=%s\n' "$DEMO_TLS_CA" >> "$home/vireya.INI"
  fi
  printf '%s\n' "$password" | "$build/src/shell/vireya" --home "$home" --set-password >/dev/null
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
