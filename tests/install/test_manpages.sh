# The manual pages render without warnings, and kelp.1 documents every option
# of the option string and every environment variable kelp reads.
# Usage: test_manpages.sh <source dir> <build dir>
src=$1
build=$2
. "$(dirname "$0")/lib.sh"

pages=("$build/dist/kelp.1" "$build/dist/kelp-report.1")

for page in "${pages[@]}"; do
    out=$(groff -man -ww -z "$page" 2>&1)
    check "groff -ww -z $page: $out" [ $? -eq 0 -a -z "$out" ]
    if command -v mandoc >/dev/null; then
        out=$(mandoc -T lint -W warning "$page" 2>&1)
        check "mandoc -T lint $page: $out" [ $? -eq 0 -a -z "$out" ]
    else
        echo "note: mandoc not installed, lint skipped for $page"
    fi
done

# The letters of getopt's option string, as the program has it.
optstring=$(sed -n 's/^static const char optstring\[\] = "\([^"]*\)";.*/\1/p' "$src/src/main/options.cpp")
check "option string found in src/main/options.cpp" [ -n "$optstring" ]
letters=$(printf '%s' "$optstring" | tr -d ':' | fold -w1)

# Options named in the heading line of an item (.TP) of the OPTIONS section.
documented_options()
{
    awk '/^\.SH /{ in_opts = ($2 == "OPTIONS") } in_opts && heading { print } { heading = ($0 ~ /^\.TP/) }' "$1" |
        grep -o '\\-.' | cut -c3 | sort -u
}

# Letters of the option string without an item of their own in the page.
undocumented()
{
    local have
    have=$(documented_options "$1")
    for l in $letters; do
        grep -qxF -- "$l" <<<"$have" || printf '%s ' "-$l"
    done
}

missing=$(undocumented "$build/dist/kelp.1")
check "options missing from kelp.1: $missing" [ -z "$missing" ]

# The check itself finds an option whose item was removed.
sed '/^\.B \\-Z$/d' "$build/dist/kelp.1" >"$scratch/no-Z.1"
missing=$(undocumented "$scratch/no-Z.1")
check "a page without -Z is caught (got '$missing')" [ "$missing" = "-Z " ]

# Every key of the key table has an item of the KEYS section (the blank is
# the item "space").
keys=$(grep -oE "\{'.', key_" "$src/src/screen/keys.cpp" | cut -c3 | sed 's/^ $/space/')
check "key table found in src/screen/keys.cpp" [ -n "$keys" ]
key_items=$(awk '/^\.SH /{ in_keys = ($2 == "KEYS") } in_keys && heading { print } { heading = ($0 ~ /^\.TP/) }' \
    "$build/dist/kelp.1" | sed 's/^\.[A-Z]* //; s/"//g; s/,//g; s/\\-/-/g' | tr ' ' '\n' | grep -v '^$')
while IFS= read -r k; do
    check "key '$k' documented in kelp.1" grep -qxF -- "$k" <<<"$key_items"
done <<<"$keys"

# Environment variables kelp reads, each with an item of the ENVIRONMENT section.
envs=$(grep -rhoE '(secure_)?getenv\("[A-Z_0-9%d]+"\)|"KELPCMD%d"' "$src/src" | grep -oE '"[A-Z_0-9%d]+"' |
    tr -d '"' | sed 's/%d/0/' | sort -u)
check "getenv names found in src" [ -n "$envs" ]
env_items=$(awk '/^\.SH /{ in_env = ($2 == "ENVIRONMENT") } in_env && heading { print } { heading = ($0 ~ /^\.TP/) }' \
    "$build/dist/kelp.1")
for e in $envs; do
    check "environment variable $e documented in kelp.1" grep -qw -- "$e" <<<"$env_items"
done

# The pages carry the version kelp -V prints.
version=$(source_version "$src")
check "kelp -V prints $version" [ "$("$build/kelp" -V)" = "kelp verion $version" ]
for page in "${pages[@]}"; do
    check "$page names kelp $version" grep -q "^\.TH .*\"kelp $version\"" "$page"
done

finish
