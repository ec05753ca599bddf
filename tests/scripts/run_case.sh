#!/usr/bin/env bash
# Runs one script case through velkor-cli and compares what it did with
# the expected files beside it.
#
#   run_case.sh VELKOR_CLI DIR/NAME.vks
#
# The files of a case (only NAME.vks and NAME.out are required):
#   NAME.vks      the script; copied into a fresh scratch directory, which
#                 is the current directory of the run
#   NAME.out      the expected standard output, exactly
#   NAME.status   the expected exit status; else a first line
#                 "@rem status: N" in the script; else 0
#   NAME.args     the arguments instead of the default "NAME.vks" (one
#                 line, split like a shell command line)
#   NAME.answers  handed over with --answers NAME.answers
#   NAME.stdin    standard input (otherwise /dev/null)
#   NAME.err      the expected standard error, exactly (otherwise unchecked)
#   NAME.signal   "SIGNAL LINE": sends SIGNAL (INT, TERM, HUP) once LINE
#                 has appeared on standard output; without NAME.stdin the
#                 standard input is then a pipe that stays open and silent
#   NAME.files/   copied into the scratch directory before the run
#   NAME.expect/  every file in it must exist in the scratch directory
#                 afterwards with the same bytes
# In every one of them @WORK@ stands for the scratch directory and @CASE@
# for the directory of the case. VELKOR_WINDIR points at the scratch
# directory, so profiles written by a case stay there. The program runs
# without a controlling terminal, so it never waits for answers typed at
# the terminal the tests were started from.
set -u
export LC_ALL=C

cli=$1
case_file=$2
case_dir=$(cd "$(dirname "$case_file")" && pwd)
name=$(basename "$case_file" .vks)
base=$case_dir/$name
work=$(mktemp -d "${TMPDIR:-/tmp}/velkor-case-XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)

substitute() { sed -e "s|@WORK@|$work|g" -e "s|@CASE@|$case_dir|g" "$1"; }

[ -d "$base.files" ] && cp -R "$base.files/." "$work/"
substitute "$base.vks" > "$work/$name.vks"

args=("$name.vks")
if [ -f "$base.args" ]; then
    eval "args=($(substitute "$base.args"))"
fi
if [ -f "$base.answers" ]; then
    substitute "$base.answers" > "$work/$name.answers"
    args=(--answers "$name.answers" "${args[@]}")
fi
stdin=/dev/null
if [ -f "$base.stdin" ]; then
    substitute "$base.stdin" > "$work/.stdin"
    stdin=$work/.stdin
fi

expected_status=0
if [ -f "$base.status" ]; then
    expected_status=$(tr -d ' \r\n' < "$base.status")
elif head -n 1 "$base.vks" | grep -q '^@rem status: *[0-9]'; then
    expected_status=$(head -n 1 "$base.vks" | sed 's/^@rem status: *\([0-9]*\).*/\1/')
fi

out=$work/.stdout
err=$work/.stderr
cd "$work" || exit 1
export VELKOR_WINDIR=$work
if [ -f "$base.signal" ]; then
    read -r signal marker < "$base.signal"
    holder=
    if [ ! -f "$base.stdin" ]; then
        stdin=$work/.hold
        mkfifo "$stdin"
        sleep 30 > "$stdin" 2>/dev/null &
        holder=$!
    fi
    timeout 30 setsid "$cli" "${args[@]}" < "$stdin" > "$out" 2> "$err" &
    pid=$!
    for _ in $(seq 1 1000); do
        grep -qxF -- "$marker" "$out" 2>/dev/null && break
        sleep 0.01
    done
    # The runner's timeout wraps the program: signal the program itself.
    child=$(pgrep -P "$pid" | head -n 1)
    kill -s "$signal" "${child:-$pid}"
    wait "$pid"
    status=$?
    [ -n "$holder" ] && kill "$holder" 2>/dev/null
else
    timeout 30 setsid "$cli" "${args[@]}" < "$stdin" > "$out" 2> "$err"
    status=$?
fi

failed=0
if ! diff -u --label expected --label actual <(substitute "$base.out") "$out"; then
    echo "standard output differs (above)"
    failed=1
fi
if [ -f "$base.err" ] && ! diff -u --label expected --label actual <(substitute "$base.err") "$err"; then
    echo "standard error differs (above)"
    failed=1
fi
if [ "$status" != "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
if [ -d "$base.expect" ]; then
    while IFS= read -r -d '' f; do
        rel=${f#"$base.expect/"}
        if ! cmp -s "$f" "$work/$rel"; then
            echo "file $rel differs from $name.expect/$rel"
            failed=1
        fi
    done < <(find "$base.expect" -type f -print0)
fi
if [ $failed -ne 0 ]; then
    echo "--- standard error:"
    cat "$err"
fi
exit $failed
