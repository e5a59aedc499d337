#!/bin/sh
# Holds a manual page to its program's --help, so that neither drifts from the other: the
# options that --help names are those of the page's OPTIONS section, and the commands that it
# lists, with their arguments, are those of the page's COMMANDS section.
#
# In --help, an option is a word that starts with - or -- and a letter. A command is a line
# indented by two spaces (but not an example, which starts with the program's name): its name,
# then the words after it that are arguments: CAPITALS, [OPTIONAL] or a|b choices.
# In the page, a tag is the line after .TP, written with the font escapes \fB, \fI, \fR and \fP
# only, and \- for a minus sign, e.g.  \fBfault\fR \fIBOARD OP STATUS\fR [\fICALLS\fR]
# Usage: manual_page_matches_help.sh PROGRAM PAGE  (PAGE may be compressed with gzip)
set -eu
program=$1 page=$2
name=$(basename "$program")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" --help >"$work/help" || { echo "$name --help failed"; exit 1; }
tr -s ' \t[](),;|' '\n' <"$work/help" | sed -n 's/^\(--*[A-Za-z][A-Za-z0-9-]*\).*/\1/p' |
  sort -u >"$work/help.options"
awk -v name="$name" '
  /^  [a-z]/ && $1 != name {
    tag = $1
    for (i = 2; i <= NF; i++) {
      if ($i !~ /^\[?[A-Z][A-Z0-9_]*(\|[A-Za-z0-9_]+)*\]?$/ && $i !~ /^[a-z0-9]+(\|[a-z0-9]+)+$/)
        break
      tag = tag " " $i
    }
    print tag
  }' "$work/help" | sort >"$work/help.commands"

case $page in
  *.gz) gzip -dc "$page" >"$work/page" ;;
  *) cp "$page" "$work/page" ;;
esac
awk -v options="$work/page.options" -v commands="$work/page.commands" '
  /^\.SH/ { section = $0; sub(/^\.SH[ \t]+/, "", section); gsub(/"/, "", section); next }
  /^\.TP/ { tag_follows = 1; next }
  tag_follows {
    tag_follows = 0
    if (section != "OPTIONS" && section != "COMMANDS") next
    if (/^\./) {
      printf "line %d: write the tag with font escapes, not a macro: %s\n", NR, $0
      failed = 1
      next
    }
    gsub(/\\f[BIRP]/, ""); gsub(/\\-/, "-")
    if (section == "COMMANDS") {
      $1 = $1  # one space between words
      print > commands
    } else {
      for (i = 1; i <= NF; i++) if ($i ~ /^-/) { sub(/,$/, "", $i); print $i > options }
    }
  }
  END { exit failed }' "$work/page"
touch "$work/page.options" "$work/page.commands"
sort -u -o "$work/page.options" "$work/page.options"
sort -o "$work/page.commands" "$work/page.commands"

status=0
compare() {
  only_help=$(comm -23 "$work/help.$1" "$work/page.$1")
  only_page=$(comm -13 "$work/help.$1" "$work/page.$1")
  if [ -n "$only_help" ]; then
    printf '%s in "%s --help" but not in %s:\n%s\n' "$1" "$name" "$(basename "$page")" "$only_help"
    status=1
  fi
  if [ -n "$only_page" ]; then
    printf '%s in %s but not in "%s --help":\n%s\n' "$1" "$(basename "$page")" "$name" "$only_page"
    status=1
  fi
}
compare options
compare commands
[ $status -ne 0 ] ||
  echo "$(wc -l <"$work/help.options") options, $(wc -l <"$work/help.commands") commands match"
exit $status
