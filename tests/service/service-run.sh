#!/usr/bin/env bash
# The controller service prepares a new embedded database, finds it ready a second time, and runs
# until it is told to stop.
set -euo pipefail
service=$1
data=$(mktemp -d /tmp/kordservice.XXXXXX)
trap 'rm -rf "$data"' EXIT
export KORD_DATA_DIR=$data KORD_REGISTRY=$data/registry.ini
"$service" --prepare
test -s "$data/Tessornet.db"
test "$(stat -c %a "$data/service-credentials")" = 600
test "$(stat -c %a "$data/admin-password")" = 600
test "$(stat -c %a "$data/Tessornet.db")" = 640
"$service" --prepare
# The model's root was created and recorded in the new database.
test "$(sqlite3 "$data/Tessornet.db" 'SELECT COUNT(*) FROM RootObjectId')" = 1
"$service" & pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
echo "KordService ran and stopped cleanly"
