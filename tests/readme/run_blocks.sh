#!/usr/bin/env bash
# Runs every shell block of README.md marked as runnable, as a reader would after a native build:
# from the top folder, with tavimor-render on PATH. A marked block is a fenced sh block right after
# a line "<!-- runnable: NAME -->". Each block runs on its own with bash -euo pipefail in a scratch
# copy of the top folder: the tracked entries are links into the source tree, build/native is the
# build under test, HOME is the scratch's own, and in.wav, in.flac and mine.state are there. What a
# block writes stays in the scratch; a write through a link into the source tree fails the test.
#
#   run_blocks.sh SOURCE_DIR BUILD_DIR SCRATCH
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: run_blocks.sh SOURCE_DIR BUILD_DIR SCRATCH" >&2; exit 2; }
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
scratch=$3
readme=$src/README.md

rm -rf "$scratch"
mkdir -p "$scratch/blocks" "$scratch/top/build" "$scratch/top/home"

# The blocks, one file each, and their names and lines.
names=()
lines=()
awk -v out="$scratch/blocks" '
    pending && /^```sh[[:space:]]*$/ { inside = 1; pending = 0; n++; printf "%s\t%d\n", name, NR; next }
    pending { printf "marker without an sh block\t%d\n", marker; pending = 0 }
    inside && /^```[[:space:]]*$/ { inside = 0; next }
    inside { print > (out "/" n ".sh"); next }
    /^<!-- runnable: .* -->[[:space:]]*$/ {
        name = $0; sub(/^<!-- runnable: /, "", name); sub(/ -->[[:space:]]*$/, "", name)
        pending = 1; marker = NR
    }
    END { if (inside) printf "unclosed block\t%d\n", NR }
' "$readme" >"$scratch/index" || exit 1
while IFS=$'\t' read -r name line; do
    case $name in
    "marker without an sh block" | "unclosed block")
        echo "README.md:$line: $name" >&2
        exit 1
        ;;
    esac
    names+=("$name")
    lines+=("$line")
done <"$scratch/index"
if [ ${#names[@]} -eq 0 ]; then
    echo "README.md has no block marked <!-- runnable: NAME -->" >&2
    exit 1
fi

# The top folder: what git tracks there (everything but build and out without git).
top=$scratch/top
if entries=$(git -C "$src" ls-files 2>/dev/null) && [ -n "$entries" ]; then
    entries=$(cut -d/ -f1 <<<"$entries" | sort -u)
else
    entries=$(cd "$src" && ls -A | grep -vx -e build -e out -e .git)
fi
linked=()
while read -r entry; do
    [ -e "$src/$entry" ] || continue
    ln -s "$src/$entry" "$top/$entry"
    linked+=("$src/$entry")
done <<<"$entries"
ln -s "$build" "$top/build/native"

export PATH=$build/tools/render:$PATH
export HOME=$top/home
unset LV2_PATH VST_PATH CLAP_PATH VST3_PATH
export XDG_CACHE_HOME=$HOME/.cache XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share

# The inputs the examples name: half a second of a stereo sine, and the same as FLAC and a state.
(
    cd "$top" &&
        perl -e '
            my $d = pack("s<*", map { int(8000 * sin($_ * 0.0575)) } 1 .. 2 * 24000);
            print "RIFF", pack("V", 36 + length $d), "WAVEfmt ",
                pack("VvvVVvv", 16, 1, 2, 48000, 192000, 4, 16), "data", pack("V", length $d), $d' \
            >in.wav &&
        tavimor-render --tail 0 in.wav in.flac &&
        tavimor-render --tail 0 --program "Jet Flanger" --save-state mine.state in.wav fixture.wav &&
        rm fixture.wav
) || { echo "could not make the inputs" >&2; exit 1; }

stamp=$scratch/stamp
touch "$stamp"
sleep 1 # a file written in the same second as the stamp would pass for older

failed=()
for i in "${!names[@]}"; do
    n=$((i + 1))
    work=$scratch/run/$n
    mkdir -p "$scratch/run"
    cp -a "$top" "$work"
    echo "== ${names[$i]} (README.md:${lines[$i]})"
    if (cd "$work" && HOME=$work/home XDG_CACHE_HOME=$work/home/.cache \
        XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
        bash -euo pipefail "$scratch/blocks/$n.sh") >"$scratch/run/$n.log" 2>&1 </dev/null; then
        echo "ok"
    else
        status=$?
        sed 's/^/    /' "$scratch/run/$n.log"
        echo "FAILED with status $status: ${names[$i]} (README.md:${lines[$i]})"
        failed+=("${names[$i]}")
    fi
done

# Nothing written into the source tree through the links.
written=$(find "${linked[@]}" -newer "$stamp" \( -type f -o -type l \) -print 2>/dev/null)
if [ -n "$written" ]; then
    echo "the blocks wrote into the source tree:"
    sed 's/^/    /' <<<"$written"
    failed+=("(writes into the source tree)")
fi

if [ ${#failed[@]} -ne 0 ]; then
    printf 'failed: %s\n' "${failed[@]}"
    exit 1
fi
rm -rf "$scratch"
echo "every runnable block of README.md ran"
