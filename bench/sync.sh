#!/bin/sh
# 300 runs of the program named by the first argument, each waited for.
i=0
while [ $i -lt 300 ]; do
  "$1"
  i=$((i + 1))
done
