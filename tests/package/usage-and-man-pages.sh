#!/usr/bin/env bash
# Every program prints its usage for --help (and -h) on standard output with
# status 0 and nothing on standard error, in a bare environment without a
# display; each option the usage names is named by the program's man page,
# and the pages format without a warning.
# usage: usage-and-man-pages.sh PROGRAM_DIR BUILD_DIR SOURCE_DIR
set -euo pipefail
program_dir="$1"
build_dir="$2"
source_dir="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# check <binary> <man page, or - for none>
check() {
  local binary="$1" page="$2" name flag out status opt
  name="$(basename "$binary")"
  for flag in --help -h; do
    status=0
    env -i PATH=/usr/bin:/bin HOME="$work" "$binary" "$flag" > "$work/out" 2> "$work/err" < /dev/null || status=$?
    [ "$status" = 0 ] || fail "$name $flag ends with status $status"
    [ ! -s "$work/err" ] || fail "$name $flag writes on standard error: $(head -c 300 "$work/err")"
    grep -q "^usage: $name" "$work/out" || fail "$name $flag prints no usage on standard output"
  done
  [ "$page" != - ] || return 0
  [ -z "$(groff -k -t -man -Tutf8 -ww -z "$page" 2>&1)" ] ||
    fail "$(basename "$page") formats with warnings: $(groff -k -t -man -Tutf8 -ww -z "$page" 2>&1 | head -3)"
  # The page's words with roff's escapes taken out.
  sed -E 's/\\-/-/g; s/\\f[BIRP]//g' "$page" > "$work/page"
  # Options: a word of one or two dashes and a letter, after a space, "[",
  # "|" or the line's start.
  grep -oE '(^|[][ |])--?[a-z][a-z0-9-]*' "$work/out" | sed -E 's/^[][ |]//' | sort -u > "$work/options"
  [ -s "$work/options" ] || fail "$name's usage names no option"
  while IFS= read -r opt; do
    grep -Eq -- "(^|[^a-z0-9-])${opt}([^a-z0-9-]|$)" "$work/page" || fail "$(basename "$page") does not name $name's $opt"
  done < "$work/options"
}

check "$program_dir/mugsmith" "$source_dir/packaging/man/mugsmith.1"
check "$program_dir/mugsmith-clipboard" -
check "$build_dir/mugsmith-compose" "$source_dir/packaging/man/mugsmith-compose.1"
check "$build_dir/mugsmith-site" "$source_dir/packaging/man/mugsmith-site.1"
[ "$failures" = 0 ] || exit 1
echo "usage and man pages: ok"
