#!/usr/bin/env bash
# The real program's smoke test, run on a virtual X server: `tremolark` starts against the
# local stand-in, shows its window titled "Moss Wren's Tremolark", exits with 0 once that
# window is closed, leaves no process behind, prints no Qt warning, and starts no thread of
# its own (the libraries' threads are listed). The session bus is the caller's: CTest runs it
# in a desktop session of its own and with none at all.
#   smoke.sh TREMOLARK DEVSERVER WINDOW_PROBE THREAD_CENSUS PORT
set -uo pipefail
program=$1 devserver=$2 probe=$3 census_library=$4 port=$5
title="Moss Wren's Tremolark"

work=$(mktemp -d)
server=""
app=""
cleanup() {
  [[ -n $app ]] && kill -9 "$app" 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke: $*" >&2; echo "--- program's standard error:" >&2; cat "$work/stderr" >&2; exit 1; }

# The program is built to find the stand-in on this port. When one already answers there
# (scripts/run, or another checkout's smoke test) the program talks to that one instead.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "smoke: a stand-in already answers on port $port; using it"
else
  "$devserver" --port "$port" >"$work/devserver.log" 2>&1 &
  server=$!
  for _ in $(seq 1 400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$work/devserver.log" >&2; echo "smoke: the stand-in did not start" >&2; exit 1; }
    sleep 0.05
  done
fi

# Qt's own warnings carry their type; the program's debug lines stay as they are.
export QT_MESSAGE_PATTERN='[%{type}] %{message}'
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# A session of its own, so that anything it starts can be found afterwards; every thread it
# starts is recorded with who started it (thread_census.cpp).
census=$work/threads
THREAD_CENSUS_LOG=$census THREAD_CENSUS_OWN="$(basename "$program"):app.so" LD_PRELOAD=$census_library \
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
  setsid "$program" >"$work/stdout" 2>"$work/stderr" &
app=$!

"$probe" "$title" 60 --close >/dev/null || fail "its window did not appear, or did not close when asked"

# The program ends by itself once its window is closed.
for _ in $(seq 1 600); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$app" 2>/dev/null; then
  fail "still running 30 s after its window was closed"
fi
wait "$app"
status=$?
app_pid=$app
app=""
[[ $status -eq 0 ]] || fail "exited with $status"

if leftovers=$(pgrep -s "$app_pid"); then
  fail "left processes behind: $(ps -o pid=,args= -p "${leftovers//$'\n'/,}")"
fi
if grep -E '^\[(warning|critical|fatal)\]' "$work/stderr" >/dev/null; then
  fail "printed Qt warnings"
fi
# Qt reads X events on a thread of its own, so a census that saw nothing was not listening.
[[ -s $census ]] || fail "the thread census recorded no thread at all"
if grep '^own ' "$census" >&2; then
  fail "its own code started the threads above"
fi
echo "smoke: threads started by libraries, by the code that asked for them:"
cut -d' ' -f2- "$census" | sort | uniq -c
echo "smoke: \"$title\" opened, closed and exited with 0, without Qt warnings or threads of its own"
