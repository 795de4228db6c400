#!/bin/sh
# An outside editor for the compose tests: appends the lines of the file
# named first to the file it is given to edit (named last).
cat "$1" >> "$2"
