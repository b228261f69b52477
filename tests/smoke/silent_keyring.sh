#!/usr/bin/env bash
# The real program opens its window at once while the credential store does not answer: on
# its session bus the Secret Service never comes up (its start hangs, as a keyring that waits
# for a password nobody types), and the window is on screen before the program has heard
# from the store who was signed in. Nothing is asked of the network before that.
#   silent_keyring.sh TREMOLARK WINDOW_PROBE
set -uo pipefail
program=$1 probe=$2
title="Moss Wren's Tremolark"

work=$(mktemp -d)
cleanup() {
  [[ -s $work/keyring.pid ]] && kill "$(cat "$work/keyring.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/services" "$work/runtime"
cat >"$work/services/org.freedesktop.secrets.service" <<EOF
[D-BUS Service]
Name=org.freedesktop.secrets
Exec=/bin/sh -c 'echo \$\$ >$work/keyring.pid; exec sleep 600'
EOF
cat >"$work/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <limit name="service_start_timeout">600000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

export XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM
# shellcheck disable=SC2016
dbus-run-session --config-file="$work/bus.conf" -- bash -c '
  "$1" >"$3/stdout" 2>"$3/stderr" &
  app=$!
  "$2" "$4" 60 >/dev/null
  shown=$?
  cp "$3/stderr" "$3/at-window"
  # The store is asked once the window is up; on a busy machine its activation may come later.
  for _ in $(seq 200); do [[ -s $3/keyring.pid ]] && break; sleep 0.1; done
  kill "$app"; wait "$app"
  exit $shown' _ "$program" "$probe" "$work" "$title"
shown=$?

fail() { echo "silent keyring: $*" >&2; echo "--- program's standard error:" >&2; cat "$work/stderr" >&2; exit 1; }
[[ $shown -eq 0 ]] || fail "its window did not appear"
grep -q 'SplashScreen: Initialized' "$work/at-window" || fail "no splash screen was made"
if grep -q 'AuthProvider: Current user' "$work/at-window"; then
  fail "the window waited for the credential store"
fi
[[ -s $work/keyring.pid ]] || fail "the program never asked the Secret Service"
echo "silent keyring: \"$title\" opened while the Secret Service had not answered"
