#!/usr/bin/env bash
# CPU per frame of interactive kelp beside `top -d 1`, both in tmux on a
# private server, both drawing once a second, measured from the time on CPU
# in /proc/<pid>/schedstat over the same stretch.
#   bench/frame_cost.sh [SECONDS] [KELP] [KEYS]
# KEYS are kelp's start-up keys (default cmdnt: CPU, memory, disk graphs,
# network, top processes). Needs tmux and top (procps).
set -u
secs=${1:-60}
kelp=${2:-build/kelp}
keys=${3:-cmdnt}
kelp=$(cd "$(dirname "$kelp")" && pwd)/$(basename "$kelp")
sock=kelp-frame-$$
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1' EXIT

tm new-session -d -s k -x 200 -y 80 "env KELP=$keys TERM=xterm-256color '$kelp' -s 1" \; \
    new-session -d -s t -x 200 -y 80 "env TERM=xterm-256color top -d 1"
sleep 4   # past start-up and the first frames
kpid=$(tm display -p -t k '#{pane_pid}')
tpid=$(tm display -p -t t '#{pane_pid}')
oncpu() { awk '{print $1}' "/proc/$1/schedstat"; }
k0=$(oncpu "$kpid") t0=$(oncpu "$tpid") w0=$(date +%s.%N)
sleep "$secs"
k1=$(oncpu "$kpid") t1=$(oncpu "$tpid") w1=$(date +%s.%N)
nproc=$(ls /proc | grep -c '^[0-9]')
awk -v k=$((k1 - k0)) -v t=$((t1 - t0)) -v w0="$w0" -v w1="$w1" -v n="$nproc" -v keys="$keys" 'BEGIN {
    frames = w1 - w0   # one frame a second each
    printf "%d processes, %.0f s, about %.0f frames each\n", n, w1 - w0, frames
    printf "%-22s %10s\n", "command", "ms/frame"
    printf "%-22s %10.3f\n", "kelp -s 1 (" keys ")", k / 1e6 / frames
    printf "%-22s %10.3f\n", "top -d 1", t / 1e6 / frames
    printf "ratio kelp/top %.2f\n", (t > 0 ? k / t : 0)
}'
