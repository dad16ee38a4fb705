#!/usr/bin/env bash
# Every option and setting a program's --help shows is named in its manual
# page, and every variable of the README's Settings table in vgashow(6).
#   man_pages_test.sh SOURCE_DIR PROGRAM=PAGE...
# PAGE is relative to SOURCE_DIR. Each one missing is a line naming it and
# the page; the status is 1 when any is.
set -uo pipefail
top="$1"
shift
fail=0

# A page's words as they read: groff's \- is a hyphen, font changes go.
plain() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' "$1"; }
# Whether `text` holds `word` as a word of its own (--shot is not --shot-dir).
names() { grep -qE -- "(^|[^A-Za-z0-9_-])$2([^A-Za-z0-9_-]|\$)" <<<"$1"; }
missing() {
  echo "$1 shows $2, which $3 does not name" >&2
  fail=1
}

for pair in "$@"; do
  program="${pair%%=*}"
  page="${pair#*=}"
  name="$(basename "$program")"
  text="$(plain "$top/$page")"
  if ! help="$("$program" --help)"; then
    echo "$name --help failed" >&2
    fail=1
    continue
  fi
  options="$(grep -oE -- '(^|[^A-Za-z0-9_-])--[a-z][a-z0-9-]*' <<<"$help" | sed 's/^[^-]*//' | sort -u)"
  variables="$(grep -oE 'VGASHOW_[A-Z0-9_]+' <<<"$help" | sort -u)"
  [ -n "$options" ] || { echo "$name --help shows no option at all" >&2; fail=1; }
  for word in $options $variables; do
    names "$text" "$word" || missing "$name --help" "$word" "$page"
  done
done

# The Settings section's table: the variables in its first column.
settings="$(sed -n '/^## Settings$/,/^## [^S]/p' "$top/README.md" | grep '^| `' | cut -d'|' -f2 |
  grep -oE '[A-Z][A-Z0-9]*_[A-Z0-9_]+' | sort -u)"
[ -n "$settings" ] || { echo "README.md has no Settings table with variables" >&2; fail=1; }
page_text="$(plain "$top/dist/vgashow.6")"
for word in $settings; do
  names "$page_text" "$word" || missing "README.md's Settings table" "$word" "dist/vgashow.6"
done

[ "$fail" -eq 0 ] && echo "every option and setting is in its manual page"
exit "$fail"
