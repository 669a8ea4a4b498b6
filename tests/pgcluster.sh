#!/usr/bin/env bash
# A private PostgreSQL cluster for the note service's tests.
#   pgcluster.sh start STATEDIR   initdb in a fresh temporary folder, start it on a free
#                                 loopback port, write STATEDIR/pg.env (PG_URL=...)
#   pgcluster.sh stop STATEDIR    stop it and remove the temporary folder
# The cluster runs as an unprivileged user (postgres, else nobody) when started as root,
# listens on 127.0.0.1 only and takes password logins only.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
env_file="$state/pg.env"

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[[ -x "$bindir/initdb" ]] || { echo "pgcluster: PostgreSQL is not installed" >&2; exit 1; }

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u "$PG_OWNER" -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    [[ -f "$env_file" ]] || return 0
    # shellcheck disable=SC1090
    source "$env_file"
    if [[ -n "${PG_DIR:-}" && -d "$PG_DIR/data" ]]; then
        as_owner "$bindir/pg_ctl" -D "$PG_DIR/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
    fi
    [[ -n "${PG_DIR:-}" && "$PG_DIR" == /tmp/kelpo-pg.* ]] && rm -rf "$PG_DIR"
    rm -f "$env_file"
}

case "$action" in
stop)
    stop_cluster
    echo "pgcluster: stopped"
    ;;
start)
    mkdir -p "$state"
    stop_cluster # a cluster left over from an interrupted run
    PG_OWNER=$(id -un)
    if [[ $(id -u) -eq 0 ]]; then
        PG_OWNER=postgres
        id postgres >/dev/null 2>&1 || PG_OWNER=nobody
    fi
    PG_DIR=$(mktemp -d /tmp/kelpo-pg.XXXXXXXX)
    password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    printf '%s\n' "$password" >"$PG_DIR/pwfile"
    [[ $(id -u) -eq 0 ]] && chown -R "$PG_OWNER" "$PG_DIR"
    chmod 700 "$PG_DIR"
    as_owner "$bindir/initdb" -D "$PG_DIR/data" -U kelpo --pwfile="$PG_DIR/pwfile" \
        --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 \
        || { cat "$PG_DIR/initdb.log" >&2; exit 1; }
    rm -f "$PG_DIR/pwfile"
    started=""
    for _ in $(seq 30); do
        port=$((20000 + RANDOM % 40000))
        if as_owner "$bindir/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 60 \
            -o "-p $port -k $PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
            start >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    if [[ -z "$started" ]]; then
        cat "$PG_DIR/server.log" >&2 || true
        rm -rf "$PG_DIR"
        echo "pgcluster: the cluster did not start" >&2
        exit 1
    fi
    {
        echo "PG_DIR=$PG_DIR"
        echo "PG_OWNER=$PG_OWNER"
        echo "PG_URL=postgresql://kelpo:$password@127.0.0.1:$port/postgres"
    } >"$env_file"
    chmod 600 "$env_file"
    echo "pgcluster: running on 127.0.0.1:$port in $PG_DIR as $PG_OWNER"
    ;;
*)
    echo "pgcluster: unknown action $action" >&2
    exit 2
    ;;
esac
