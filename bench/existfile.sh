#!/bin/sh
# 20 000 tests of the path named by the first argument.
i=0
while [ $i -lt 20000 ]; do
  test -e "$1"
  i=$((i + 1))
done
test -e "$1" && echo true || echo false
