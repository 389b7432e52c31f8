#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback for the tests and the demo:
# one folder per node under DIR (data, socket, logs, my.cnf), ports of its own
# per node (client, group communication, incremental and full state transfer),
# full state transfer by rsync. Never touches the system's configuration.
# With GALERA_TLS=1 every link is encrypted: a CA and a certificate for
# 127.0.0.1 made with openssl under DIR/tls, client TLS on every node with
# require_secure_transport=ON (local sockets stay allowed), replication through
# Galera's socket.ssl options, and the rsync state transfer through stunnel;
# GALERA_TLS_CA names the CA file for the clients. GALERA_PORTS, when set,
# gives the twelve ports to use (client, group communication, incremental and
# full state transfer of node 1, then of node 2 and 3) in place of free ones.
#
# Sourced, it gives
#   galera_start DIR   makes and starts the cluster, exports VIREYA_TEST_DB_*
#                      (node 1) and VIREYA_TEST_CLUSTER (the three nodes as a
#                      server list), MARIADB_SOCKET (node 1, for mariadb_client)
#   galera_stop        stops every node galera_start started (safe to call twice)
# Run as a program, it gives the steps a test takes one at a time:
#   galera.sh configure DIR        folders, ports (DIR/cluster.env), my.cnf, node 1's data
#   galera.sh node DIR N [new]     runs node N in the foreground; `new` starts a new cluster
#   galera.sh ready DIR N          waits until node N is synced with the cluster
#   galera.sh accounts DIR         root accounts of the test server on the cluster (node 1)
#   galera.sh status DIR N NAME    prints a status value of node N (wsrep_ready, ...)
#   galera.sh isolate DIR N 1|0    cuts node N off from the cluster, or lets it rejoin

galera_lib=$(dirname "${BASH_SOURCE[0]}")
source "$galera_lib/mariadb.sh"

GALERA_PROVIDER=/usr/lib/galera/libgalera_smm.so
GALERA_NODES=(1 2 3)
GALERA_PIDS=()

# The packages a node needs: the provider, rsync for state transfer and a
# socket lister the transfer script uses to see its daemon listening.
galera_check_packages() {
  local missing=()
  [[ -r $GALERA_PROVIDER ]] || missing+=(galera-4)
  command -v rsync >/dev/null || missing+=(rsync)
  command -v wsrep_sst_rsync >/dev/null || missing+=(mariadb-server)
  command -v ss >/dev/null || missing+=(iproute2)
  if [[ ${GALERA_TLS:-0} == 1 ]]; then
    command -v openssl >/dev/null || missing+=(openssl)
    command -v stunnel >/dev/null || missing+=(stunnel4)
  fi
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "galera: missing ${missing[*]}; run scripts/setup" >&2
    return 1
  fi
}

# As root the nodes run as the server package's own user: the rsync daemon
# of a state transfer then runs as that user too and may write the data folder
# (a root daemon would switch to "nobody" and could not).
galera_user() {
  if [[ $(id -u) -eq 0 ]]; then echo mysql; else id -un; fi
}

galera_configure() {
  local dir=$1 n user
  galera_check_packages || return 1
  user=$(galera_user)
  rm -rf "$dir"
  mkdir -p "$dir"
  # A test gives the ports it holds for as long as the cluster lives.
  local given=() i=0 kind
  read -r -a given <<<"${GALERA_PORTS:-}"
  {
    for n in "${GALERA_NODES[@]}"; do
      for kind in PORT GCOMM IST SST; do
        echo "GALERA_${kind}_$n=${given[i]:-$(mariadb_free_port)}"
        i=$((i + 1))
      done
    done
  } > "$dir/cluster.env"
  source "$dir/cluster.env"
  local peers=""
  for n in "${GALERA_NODES[@]}"; do
    local gcomm="GALERA_GCOMM_$n"
    peers+="${peers:+,}127.0.0.1:${!gcomm}"
  done
  [[ ${GALERA_TLS:-0} == 1 ]] && { galera_certificates "$dir/tls" || return 1; }
  for n in "${GALERA_NODES[@]}"; do
    mkdir -p "$dir/node$n/data" "$dir/node$n/tmp"
    galera_write_cnf "$dir" "$n" "$peers" "$user"
  done
  [[ $user == "$(id -un)" ]] || chown -R "$user:" "$dir"
  # Node 1 starts the cluster from fresh system tables; the others receive
  # everything by state transfer when they join.
  mariadb-install-db --no-defaults --datadir="$dir/node1/data" --tmpdir="$dir/node1/tmp" \
      --user="$user" --auth-root-authentication-method=normal --skip-test-db \
      >"$dir/node1/install.log" 2>&1 || {
      echo "galera: install-db failed, see $dir/node1/install.log" >&2; return 1; }
}

# A CA and one certificate for 127.0.0.1, the address of every node here.
galera_certificates() {
  local tls=$1
  mkdir -p "$tls"
  (
    cd "$tls"
    printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=vireya cluster CA" \
      -keyout ca.key -out ca.pem &&
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout node.key -out node.csr &&
    openssl x509 -req -in node.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
      -extfile san.ext -out node.pem
  ) >"$tls/openssl.log" 2>&1 || { echo "galera: openssl failed, see $tls/openssl.log" >&2; return 1; }
}

# The TLS lines of a node's my.cnf: [mysqld] options, and the provider's.
galera_tls_cnf() {
  local tls=$1
  cat <<CNF
ssl-ca=$tls/ca.pem
ssl-cert=$tls/node.pem
ssl-key=$tls/node.key
require-secure-transport=ON
CNF
}

galera_tls_provider() {
  local tls=$1
  echo ";socket.ssl=YES;socket.ssl_ca=$tls/ca.pem;socket.ssl_cert=$tls/node.pem;socket.ssl_key=$tls/node.key"
}

galera_write_cnf() {
  local dir=$1 n=$2 peers=$3 user=$4
  local node=$dir/node$n
  local port="GALERA_PORT_$n" gcomm="GALERA_GCOMM_$n" ist="GALERA_IST_$n" sst="GALERA_SST_$n"
  local tls_cnf="" tls_provider="" sst_mode=""
  if [[ ${GALERA_TLS:-0} == 1 ]]; then
    tls_cnf=$(galera_tls_cnf "$dir/tls")
    tls_provider=$(galera_tls_provider "$dir/tls")
    sst_mode="ssl-mode=VERIFY_CA"
  fi
  cat > "$node/my.cnf" <<CNF
[mysqld]
datadir=$node/data
tmpdir=$node/tmp
socket=$node/mysqld.sock
pid-file=$node/mysqld.pid
log-error=$node/error.log
port=${!port}
bind-address=127.0.0.1
user=$user
innodb-buffer-pool-size=32M
max-connections=300
binlog-format=ROW
default-storage-engine=InnoDB
innodb-autoinc-lock-mode=2
$tls_cnf
wsrep-on=ON
wsrep-provider=$GALERA_PROVIDER
wsrep-cluster-name=vireya
wsrep-cluster-address=gcomm://$peers
wsrep-node-name=node$n
wsrep-node-address=127.0.0.1:${!gcomm}
wsrep-node-incoming-address=127.0.0.1:${!port}
wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:${!gcomm};ist.recv_addr=127.0.0.1:${!ist};gcache.size=64M$tls_provider
wsrep-sst-method=rsync
wsrep-sst-receive-address=127.0.0.1:${!sst}
[sst]
progress=none
$sst_mode
CNF
}

galera_node() {
  local dir=$1 n=$2 mode=${3:-}
  local args=(--defaults-file="$dir/node$n/my.cnf")
  [[ $mode == new ]] && args+=(--wsrep-new-cluster)
  exec mariadbd "${args[@]}"
}

galera_socket() {
  echo "$1/node$2/mysqld.sock"
}

# One status value of node N; before `accounts` root has no password yet.
galera_status() {
  local socket
  socket=$(galera_socket "$1" "$2")
  mariadb --no-defaults -uroot -p"$MARIADB_TEST_PASSWORD" --socket="$socket" -N -B \
      -e "show status like '$3'" 2>/dev/null ||
    mariadb --no-defaults -uroot --socket="$socket" -N -B -e "show status like '$3'" 2>/dev/null
}

# The node answers, belongs to the primary component and has caught up.
galera_ready() {
  local dir=$1 n=$2 i
  for i in $(seq 1 900); do
    [[ $(galera_status "$dir" "$n" wsrep_local_state_comment || true) == *Synced ]] && return 0
    sleep 0.2
  done
  echo "galera: node $n did not join the cluster, see $dir/node$n/error.log" >&2
  return 1
}

# Cuts node N off from the others (1) or lets it rejoin (0): the provider's
# own switch, so the node keeps running and answering, but outside the
# cluster's primary component.
galera_isolate() {
  mariadb --no-defaults -uroot -p"$MARIADB_TEST_PASSWORD" --socket="$(galera_socket "$1" "$2")" \
    -e "SET GLOBAL wsrep_provider_options = 'gmcast.isolate=$3'"
}

galera_accounts() {
  mariadb_root_accounts "$(galera_socket "$1" 1)"
}

galera_start() {
  local dir=$1 n
  GALERA_DIR=$dir
  GALERA_PIDS=()
  galera_configure "$dir" || return 1
  source "$dir/cluster.env"
  for n in "${GALERA_NODES[@]}"; do
    if [[ $n -eq 1 ]]; then
      (galera_node "$dir" 1 new) >"$dir/node1/console.log" 2>&1 &
    else
      (galera_node "$dir" "$n") >"$dir/node$n/console.log" 2>&1 &
    fi
    GALERA_PIDS+=($!)
    galera_ready "$dir" "$n" || return 1
    [[ $n -eq 1 ]] && { galera_accounts "$dir" || return 1; }
  done
  local list=""
  for n in "${GALERA_NODES[@]}"; do
    local port="GALERA_PORT_$n"
    list+="${list:+,}127.0.0.1:${!port}"
  done
  MARIADB_SOCKET=$(galera_socket "$dir" 1)
  mariadb_export 127.0.0.1 "$GALERA_PORT_1" "$MARIADB_SOCKET"
  export VIREYA_TEST_CLUSTER=$list
  GALERA_TLS_CA=""
  [[ ${GALERA_TLS:-0} == 1 ]] && GALERA_TLS_CA=$dir/tls/ca.pem
  export GALERA_TLS_CA
}

galera_stop() {
  local pid
  for pid in "${GALERA_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${GALERA_PIDS[@]}"; do mariadb_reap "$pid" 30; done
  GALERA_PIDS=()
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  command=${1:-}
  case $command in
    configure) galera_configure "$2" ;;
    node) galera_node "$2" "$3" "${4:-}" ;;
    ready) galera_ready "$2" "$3" ;;
    accounts) galera_accounts "$2" ;;
    status) galera_status "$2" "$3" "$4" | cut -f2 ;;
    isolate) galera_isolate "$2" "$3" "$4" ;;
    *) echo "usage: galera.sh configure|node|ready|accounts|status|isolate DIR [N] [new|NAME|0|1]" >&2
       exit 2 ;;
  esac
fi
