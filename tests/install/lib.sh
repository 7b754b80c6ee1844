# Shared by the install and package checks: counting, failing, skipping.
set -u
passed=0
failed=0

fail()
{
    echo "FAIL: $*"
    failed=$((failed + 1))
}

# check <what> <command...>: the command must succeed.
check()
{
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        fail "$what"
    fi
}

# skip <reason>: ctest shows the test as skipped (exit 77) with the reason.
skip()
{
    echo "SKIP: $*"
    exit 77
}

finish()
{
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# The version kelp -V prints comes from one place, include/kelp/kelp.h.
source_version()
{
    sed -n 's/^#define KELP_VERSION "\([^"]*\)".*/\1/p' "$1/include/kelp/kelp.h"
}

scratch=$(mktemp -d /tmp/kelp-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
