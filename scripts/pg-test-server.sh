#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the log's tests (Debian's postgresql
# package), on a Unix socket in a temporary folder, run by a user other
# than root (the server refuses root; as root, the `postgres` user).
#   pg-test-server.sh start DIR   make and start a cluster; DIR gets
#                                 `conninfo`, `pgpass` (its password, for
#                                 PGPASSFILE) and `cluster` (its folder)
#   pg-test-server.sh halt DIR    stop it, keeping its data
#   pg-test-server.sh resume DIR  start it again
#   pg-test-server.sh stop DIR    stop it and remove it
set -euo pipefail

command=${1:?usage: pg-test-server.sh start|halt|resume|stop DIR}
dir=${2:?usage: pg-test-server.sh start|halt|resume|stop DIR}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "pg-test-server.sh: no PostgreSQL server (apt-get install postgresql)" >&2; exit 1; }

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  user=postgres
  id "$user" >/dev/null 2>&1 || user=nobody
  as_server=(runuser -u "$user" --)
fi

pg_ctl() { "${as_server[@]}" "$bin/pg_ctl" "$@"; }

start_cluster() {
  local cluster=$1
  pg_ctl -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$cluster' -c port=5432 \
        -c max_connections=200 -c shared_buffers=32MB" start >/dev/null
}

case $command in
  start)
    "$0" stop "$dir" 2>/dev/null || true
    mkdir -p "$dir"
    cluster=$(mktemp -d /tmp/iicadj-pg.XXXXXX)
    chmod 755 "$cluster"
    password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
    printf '%s\n' "$password" >"$cluster/password"
    [ ${#as_server[@]} -gt 0 ] && chown "$user" "$cluster" "$cluster/password"
    "${as_server[@]}" "$bin/initdb" -D "$cluster/data" -U iicadj --pwfile="$cluster/password" \
      --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >"$cluster/initdb.log" 2>&1 ||
      { cat "$cluster/initdb.log" >&2; exit 1; }
    rm "$cluster/password"
    start_cluster "$cluster"
    printf '%s\n' "$cluster" >"$dir/cluster"
    printf 'host=%s port=5432 user=iicadj dbname=postgres\n' "$cluster" >"$dir/conninfo"
    (umask 077 && printf '*:*:*:iicadj:%s\n' "$password" >"$dir/pgpass")
    ;;
  halt)
    pg_ctl -D "$(cat "$dir/cluster")/data" -m fast -w stop >/dev/null
    ;;
  resume)
    start_cluster "$(cat "$dir/cluster")"
    ;;
  stop)
    [ -f "$dir/cluster" ] || exit 0
    cluster=$(cat "$dir/cluster")
    pg_ctl -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$cluster"
    rm -f "$dir/cluster" "$dir/conninfo" "$dir/pgpass"
    ;;
  *)
    echo "pg-test-server.sh: unknown command $command" >&2
    exit 2
    ;;
esac
