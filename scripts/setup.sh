#!/usr/bin/env bash
# Checks for what kelp needs to build and test; installs what is missing when run as root.
set -u
missing=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }

have_cmd g++                               || missing+=(g++)
have_cmd cmake                             || missing+=(cmake)
have_cmd make                              || missing+=(make)
have_file /usr/include/curses.h            || missing+=(libncurses-dev)
have_file /usr/include/gtest/gtest.h       || missing+=(libgtest-dev)
have_file /usr/include/benchmark/benchmark.h || missing+=(libbenchmark-dev)
have_cmd tmux                              || missing+=(tmux)
have_cmd rrdtool                           || missing+=(rrdtool)
# The per-disk service times are checked against iostat.
have_cmd iostat                            || missing+=(sysstat)
# Manual pages, the Debian package and the service units.
have_cmd groff                             || missing+=(groff-base)
have_cmd mandoc                            || missing+=(mandoc)
have_cmd lintian                           || missing+=(lintian)
have_cmd dpkg-shlibdeps                    || missing+=(dpkg-dev)
have_cmd file                              || missing+=(file)
have_cmd systemd-analyze                   || missing+=(systemd)
# kelp-report's checks: a real browser, the time-series tools, the textfile collector
have_cmd python3                           || missing+=(python3)
have_cmd chromium                          || missing+=(chromium)
have_cmd promtool                          || missing+=(prometheus)
have_cmd prometheus-node-exporter          || missing+=(prometheus-node-exporter)
# The charting library kelp-report builds into its pages; strace to watch the browser stay offline
have_file /usr/share/javascript/dygraphs/dygraph.min.js || missing+=(libjs-dygraphs)
have_cmd strace                            || missing+=(strace)
have_file /usr/share/terminfo/x/xterm-256color || have_file /lib/terminfo/x/xterm-256color || missing+=(ncurses-base)
# The tests' own FUSE file system whose status query hangs while told to.
have_cmd pkg-config                        || missing+=(pkg-config)
have_file /usr/include/fuse3/fuse.h        || missing+=(libfuse3-dev)
have_cmd fusermount3                       || missing+=(fuse3)

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
    echo "setup: apt-get install failed for: ${missing[*]}" >&2
    exit 1
  }
else
  echo "setup: missing packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
