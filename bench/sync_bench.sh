#!/usr/bin/env bash
# The sync against vdirsyncer, both on one Radicale on 127.0.0.1 in the same
# run: the first push of N addresses into an empty collection, the pull of
# that collection into an empty store (vdirsyncer: into an empty folder),
# and a sync with nothing changed, with the requests it sent (Radicale's
# log). Velmor's addresses come from N generated vCards (--import);
# vdirsyncer pushes the same addresses as --export vcard3 wrote them.
#   bash bench/sync_bench.sh <velmor program> [N]
# VELMOR_SYNC_BENCH_NO_VDIR_PUSH=1 leaves out vdirsyncer's push (the longest
# part: Radicale takes each PUT more slowly as the collection grows).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: bash bench/sync_bench.sh <velmor program> [addresses]" >&2
  exit 2
fi
program=$(realpath "$1")
n=${2:-10000}
for tool in radicale vdirsyncer curl python3; do
  command -v "$tool" >/dev/null || { echo "bench/sync_bench.sh: $tool is missing (./dev.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-sync-bench.XXXXXX")
radicale_pid=
cleanup() {
  [ -n "$radicale_pid" ] && kill "$radicale_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "anna:geheim" >"$work/users"
cat >"$work/config" <<EOF
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/users
htpasswd_encryption = plain
delay = 0
[rights]
type = owner_only
[storage]
filesystem_folder = $work/collections
[web]
type = none
[logging]
level = info
EOF
radicale --config "$work/config" >"$work/radicale.log" 2>&1 &
radicale_pid=$!
origin=http://127.0.0.1:$port
for _ in $(seq 100); do curl -s -o /dev/null "$origin/" && break; sleep 0.1; done
mkcol() {
  curl -s -f -o /dev/null -u anna:geheim -X MKCOL -H 'Content-Type: application/xml' --data \
    '<?xml version="1.0"?><D:mkcol xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype></D:prop></D:set></D:mkcol>' \
    "$origin/anna/$1/"
}
mkcol velmor
mkcol vdir
printf 'machine 127.0.0.1 login anna password geheim\n' >"$work/netrc"
chmod 600 "$work/netrc"
export NETRC=$work/netrc

python3 - "$n" >"$work/adressen.vcf" <<'EOF'
import random, sys
random.seed(7)
surnames = ["Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann"]
given = ["Anna", "Hans", "Jürgen", "Maria", "Peter", "Sabine", "Klaus", "Ute", "Jörg", "Eva"]
towns = [("10115", "Berlin"), ("20095", "Hamburg"), ("80331", "München"), ("50667", "Köln"), ("60311", "Frankfurt")]
for i in range(int(sys.argv[1])):
    s, g = random.choice(surnames) + str(i), random.choice(given)
    plz, ort = random.choice(towns)
    sys.stdout.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%s;%s;;;\r\nFN:%s %s\r\n" % (s, g, g, s))
    sys.stdout.write("TEL;TYPE=HOME:030 %07d\r\nEMAIL:%s@example.org\r\n" % (i, "p%d" % i))
    sys.stdout.write("ADR:;;Hauptstraße %d;%s;;%s;\r\nNOTE:Karte %d\\nzweite Zeile\r\nEND:VCARD\r\n" % (i % 200, ort, plz, i))
EOF

seconds() {   # runs the command quietly; its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>>"$work/errors" || { echo "bench/sync_bench.sh: failed: $*" >&2; tail -5 "$work/errors" >&2; exit 1; }
  end=$(date +%s.%N)
  python3 -c "print('%.2f' % ($end - $start))"
}
requests() { grep -c ' request for ' "$work/radicale.log" || true; }

mkdir "$work/a" "$work/b"
cp "$program" "$work/a/velmor"
cp "$program" "$work/b/velmor"
(cd "$work/a" && ./velmor --import ../adressen.vcf >/dev/null 2>&1)
mkdir "$work/cards"
(cd "$work/a" && ./velmor --export vcard3 "$work/cards/" >/dev/null 2>&1)

cd "$work/a"
velmor_push=$(seconds ./velmor --sync "$origin/anna/velmor/")
before=$(requests)
velmor_same=$(seconds ./velmor --sync)
velmor_same_requests=$(( $(requests) - before ))
cd "$work/b"
velmor_pull=$(seconds ./velmor --sync "$origin/anna/velmor/")

vdir_config() {   # name, collection, folder
  mkdir -p "$3" "$work/status-$1"
  cat >"$work/vdirsyncer-$1" <<EOF
[general]
status_path = "$work/status-$1/"
[pair p]
a = "server"
b = "folder"
collections = null
[storage server]
type = "carddav"
url = "$2"
username = "anna"
password = "geheim"
[storage folder]
type = "filesystem"
path = "$3/"
fileext = ".vcf"
EOF
  printf 'y\ny\ny\ny\n' | vdirsyncer -c "$work/vdirsyncer-$1" discover >/dev/null 2>&1 || true
}
vdir_config push "$origin/anna/vdir/" "$work/cards"
vdir_config pull "$origin/anna/velmor/" "$work/pulled"
vdir_push=-
[ "${VELMOR_SYNC_BENCH_NO_VDIR_PUSH:-0}" = 1 ] || vdir_push=$(seconds vdirsyncer -c "$work/vdirsyncer-push" sync)
vdir_pull=$(seconds vdirsyncer -c "$work/vdirsyncer-pull" sync)
before=$(requests)
vdir_same=$(seconds vdirsyncer -c "$work/vdirsyncer-pull" sync)
vdir_same_requests=$(( $(requests) - before ))

ratio() { if [ "$2" = - ]; then echo -; else python3 -c "print('%.2f' % ($1 / $2))"; fi; }
echo "Sync of $n addresses with Radicale $(radicale --version 2>/dev/null) on 127.0.0.1, vdirsyncer $(vdirsyncer --version 2>/dev/null | awk '{print $NF}')"
printf '%-28s %10s %12s %8s\n' "" "velmor" "vdirsyncer" "ratio"
unit() { if [ "$1" = - ]; then echo -; else echo "$1s"; fi; }
printf '%-28s %10s %12s %8s\n' "first push" "$(unit "$velmor_push")" "$(unit "$vdir_push")" "$(ratio "$velmor_push" "$vdir_push")"
printf '%-28s %9ss %11ss %8s\n' "pull into an empty side" "$velmor_pull" "$vdir_pull" "$(ratio "$velmor_pull" "$vdir_pull")"
printf '%-28s %9ss %11ss %8s\n' "nothing changed" "$velmor_same" "$vdir_same" "$(ratio "$velmor_same" "$vdir_same")"
printf '%-28s %10s %12s\n' "  requests sent" "$velmor_same_requests" "$vdir_same_requests"
