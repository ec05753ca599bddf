#!/usr/bin/env bash
# A bundle of the desktop program, alone in an empty folder with its script
# gone, shows the script's boxes: run on the display of xvfb-run, its box is
# photographed into artifacts/qt/ (bundle.png, bundle-argument.png, the
# second showing the argument), and answering its two boxes ends it with the status of a run that reached @stop.
#   bundle_gui.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
artifacts=$(cd "$2" && pwd)/artifacts/qt
mkdir -p "$artifacts"
tmp=$(mktemp -d /tmp/velkor-bundle-gui-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/alone"
printf '@msgok "bundled box"\n@msgok @var0\n@stop quit\n' > "$tmp/box.vks"
"$build/velkor-cli" --bundle "$tmp/box.vks" --gui -o "$tmp/boxes" || { echo "FAIL --bundle --gui"; exit 1; }
mv "$tmp/boxes" "$tmp/alone/" && rm "$tmp/box.vks"
cd "$tmp/alone" || exit 1
./boxes one two &
pid=$!
# Waits for a box of the bundle, photographs the screen into
# artifacts/qt/NAME.png and answers the box with a click and Enter.
answer() {
    local box=
    for _ in $(seq 50); do
        box=$(xdotool search --onlyvisible --name '^VKS$' 2>/dev/null | tail -1)
        [ -n "$box" ] && break
        sleep 0.2
    done
    [ -n "$box" ] || { echo "FAIL no box of the bundle appeared ($1)"; kill "$pid"; exit 1; }
    sleep 0.5
    import -window root "$artifacts/$1.png" 2>/dev/null || echo "note: no screenshot (ImageMagick's import)"
    xdotool mousemove --window "$box" 10 10 click 1 2>/dev/null
    sleep 0.2
    xdotool key Return
    # Gone before the next one is looked for.
    for _ in $(seq 25); do
        xdotool search --onlyvisible --name '^VKS$' 2>/dev/null | grep -qx "$box" || break
        sleep 0.2
    done
}
answer bundle          # "bundled box"
answer bundle-argument # @var0: "one two"
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL the bundle did not end after its two boxes"
    kill "$pid"
    exit 1
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "FAIL the bundle ended with $status"; exit 1; }
echo "ok   a desktop bundle shows its boxes (artifacts/qt/bundle.png)"
