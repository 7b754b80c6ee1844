# Key r shows the machine details pad: the fixture's kernel version and processor
# lines, uname, and the release texts this machine's commands print; r hides it.
. "$(dirname "$0")/lib.sh"
start_kelp 120 50
wait_for "$WELCOME" || fail "no welcome banner"

tm send-keys -t t r
wait_for ' Linux and Processor Details ' 5 || fail "r did not show the pad"
has() { screen | grep -qF -- "$1" || fail "missing: $1"; }
has 'Linux: Linux version 6.1.0-18-powerpc64 (debian-kernel@lists.debian.org)'
has 'Build: (gcc-12 (Debian 12.2.0-14) 12.2.0, GNU ld (GNU Binutils for Debian) 2.40)'
has "Release  : $(uname -r)"
has 'cpuinfo: cpu  : ppc64 (architected), altivec supported'
has 'cpuinfo: clock  : 2750.000000MHz'
has 'cpuinfo: revision : 2.2 (pvr 004e 0202)'
has 'cpuinfo: machine  : CHRP Corvane,9009-42A'
screen | grep -qE 'phys/virt CPUs: *-?[0-9]+  logical CPU \(SMT\):  4' || fail "no CPU counts row"
has "Machine  : $(uname -m)"
has "Nodename : $(uname -n)"

first=$(cat /etc/*ease 2>/dev/null | head -n 1 | cut -c 1-68)
has "/etc/*ease[1]: ${first:-not found}"
lsb=$(/usr/bin/lsb_release -idrc 2>/dev/null | head -n 1 | cut -f 1)
has "lsb_release: ${lsb:-not found}"

tm send-keys -t t r
wait_gone ' Linux and Processor Details ' 5 || fail "r did not hide the pad"
echo "ok"
