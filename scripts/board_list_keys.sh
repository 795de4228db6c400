#!/usr/bin/env bash
# Prints a log's board list as the key lines of a network's board-list
# section of the settings file ("<key>=" with CR LF, CP932), so that a
# settings file written by a script knows the boards of that log:
#   scripts/board_list_keys.sh PELTO_LOGDUMP LOGFILE
# Every byte of a board name is written in the escaped key form ("~" and
# two hex digits after a leading "~"), which keeps leading blanks and any
# byte whole.
set -euo pipefail
dump=${1:?usage: board_list_keys.sh PELTO_LOGDUMP LOGFILE}
log=${2:?usage: board_list_keys.sh PELTO_LOGDUMP LOGFILE}
"$dump" "$log" | LC_ALL=C perl -ne '
  next unless /^newboard\t(.*)$/;
  (my $name = $1) =~ s/%([0-9A-F]{2})/chr(hex($1))/ge;
  print "~", join("", map { sprintf("~%02X", ord) } split(//, $name)), "=\r\n";'
