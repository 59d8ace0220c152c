#!/usr/bin/env bash
# The packages as a user gets them: tools/package writes the three from the build trees (and fails
# on any lintian error); every binary in each package is built for that package's architecture,
# and every plug-in library in them passes the deliverable's form check (glibc 2.27 at most); the
# amd64 one, unpacked, lists and renders with its own library.
# Usage: package_test.sh SCRATCH_DIR VERSION (the project's). Exits 77 (skipped) when the ARM
# build trees or the packaging tools are missing.
set -euo pipefail
scratch=$1
version=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol lintian help2man; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (tools/install-deps)"; exit 77; }
done
for preset in native armhf aarch64; do
    if [ ! -x "$source_dir/build/$preset/tools/render/tavimor-render" ]; then
        echo "skipped: build/$preset has no tavimor-render; tools/build-all builds every target"
        exit 77
    fi
done

rm -rf "$scratch"
mkdir -p "$scratch"
"$source_dir/tools/package" --no-build --output "$scratch/packages"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# arch, the class and machine readelf reports, CMake's name of the processor
expectations=(
    "amd64|ELF64|Advanced Micro Devices X86-64|x86_64"
    "armhf|ELF32|ARM|arm"
    "arm64|ELF64|AArch64|aarch64"
)
for expectation in "${expectations[@]}"; do
    IFS='|' read -r arch class machine processor <<<"$expectation"
    deb=$scratch/packages/tavimor_${version}_$arch.deb
    root=$scratch/root-$arch
    dpkg -x "$deb" "$root"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$arch: Architecture field"
    for file in usr/lib/vst/tavimor.so usr/lib/clap/tavimor.clap usr/bin/tavimor-render usr/share/man/man1/tavimor-render.1.gz \
        usr/lib/lv2/tavimor.lv2/tavimor.so usr/lib/lv2/tavimor.lv2/manifest.ttl \
        usr/lib/lv2/tavimor.lv2/tavimor.ttl usr/lib/lv2/tavimor.lv2/presets.ttl \
        usr/share/doc/tavimor/copyright usr/share/doc/tavimor/changelog.gz; do
        [ -f "$root/$file" ] || fail "$arch: no /$file"
    done
    while IFS= read -r -d '' file; do
        [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
        header=$(readelf -h "$file")
        got_class=$(sed -n 's/^ *Class: *//p' <<<"$header")
        got_machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
        if [ "$got_class" != "$class" ] || [ "$got_machine" != "$machine" ]; then
            fail "$arch: ${file#"$root"} is $got_class $got_machine, expected $class $machine"
        fi
        if [ "$arch" = armhf ] && ! grep -q 'hard-float ABI' <<<"$header"; then
            fail "armhf: ${file#"$root"} is not built for the hard-float ABI"
        fi
    done < <(find "$root" -type f -print0)
    # Every plug-in library as packaged: its one export, what it needs, the glibc it asks for.
    while IFS= read -r -d '' library; do
        export=VSTPluginMain
        [[ $library == */lv2/* ]] && export=lv2_descriptor
        [[ $library == */clap/* ]] && export=clap_entry
        cmake -DLIBRARY="$library" -DPROCESSOR="$processor" -DEXPORT="$export" \
            -P "$source_dir/tests/deliverable/check_form.cmake" || fail "$arch: ${library#"$root"}"
    done < <(find "$root/usr/lib/vst" "$root/usr/lib/lv2" "$root/usr/lib/clap" \
        \( -name '*.so' -o -name '*.clap' \) -print0 2>/dev/null)
done

# The unpacked amd64 tool with the unpacked library, away from the build tree.
root=$scratch/root-amd64
render=$root/usr/bin/tavimor-render
plugin=$root/usr/lib/vst/tavimor.so
cd "$scratch"
[ "$("$render" --version)" = "tavimor-render $version" ] || fail "--version: $("$render" --version)"
if list=$("$render" --list --plugin "$plugin"); then
    grep -q 'Programs:' <<<"$list" || fail "--list shows no programs: $list"
else
    fail "--list --plugin $plugin failed"
fi
if "$render" --plugin "$plugin" --demo "$scratch/demo" >/dev/null &&
    "$render" --plugin "$plugin" --program "Jet Flanger" "$scratch/demo/dry.wav" "$scratch/jet.wav"; then
    [ -s "$scratch/jet.wav" ] || fail "the render wrote nothing"
    ! cmp -s "$scratch/demo/dry.wav" "$scratch/jet.wav" || fail "the render is the dry input"
else
    fail "rendering with the unpacked tool and library failed"
fi

[ $failures -eq 0 ] || exit 1
echo "packages: $(cd "$scratch/packages" && ls ./*.deb | tr '\n' ' ')"
