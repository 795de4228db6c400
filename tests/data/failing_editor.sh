#!/bin/sh
# An outside editor that goes wrong, for the editor tests. "$1" says what it
# does to the file it is given (named last, "$2"), in place:
#   segv   keeps the first 10 bytes and dies by SIGSEGV
#   fail   empties it and exits with status 1
#   empty  empties it and exits normally
case "$1" in
  segv) truncate -s 10 "$2"; kill -SEGV $$ ;;
  fail) : > "$2"; exit 1 ;;
  empty) : > "$2" ;;
esac
