#!/usr/bin/env bash
# The packages as a user gets them: tools/package builds every package of debian/control for amd64,
# armhf and arm64 (and fails on any lintian error or warning). Each package holds what its .install
# file names and its copyright and changelog; every binary in it is built for its architecture;
# its Depends covers what dpkg-shlibdeps reports for every binary in it; a plug-in package depends
# on nothing but libc6 at 2.17 at most, and its libraries pass the deliverable's form check; the
# amd64 tool, unpacked, lists and renders with the unpacked library.
# Usage: package_test.sh SCRATCH_DIR VERSION (the project's). Exits 77 (skipped) when the packaging
# tools or the cross compilers are missing.
set -euo pipefail
scratch=$1
version=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in dpkg-buildpackage dh dpkg-shlibdeps lintian qemu-arm \
    arm-linux-gnueabihf-g++ aarch64-linux-gnu-g++; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (tools/install-deps)"; exit 77; }
done

rm -rf "$scratch"
mkdir -p "$scratch"
"$source_dir/tools/package" --output "$scratch/packages"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The source package holds nothing but tracked files (dpkg-source leaves out git's own).
tarball=$(ls "$scratch/packages"/*.tar.*)
stray=$(comm -23 <(tar -tf "$tarball" | sed -n 's#^[^/]*/##p' | grep -v '/$' | grep . | sort) \
    <(cd "$source_dir" && git ls-files | while IFS= read -r file; do [ -e "$file" ] && echo "$file"; done | sort))
[ -z "$stray" ] || fail "the source tarball holds untracked files: $(head -5 <<<"$stray" | tr '\n' ' ')"

# Whether every relation of the Depends field $2 is met by the Depends field $1: the same package,
# at a version at least as high. Alternatives (|) are not used by dpkg-shlibdeps here.
covers() {
    local have=$1 need=$2 relation name wanted found version
    IFS=',' read -ra relations <<<"$need"
    for relation in "${relations[@]}"; do
        read -r name wanted <<<"$relation"
        [ -n "$name" ] || continue
        wanted=$(sed -n 's/^(>= *\(.*\))$/\1/p' <<<"$wanted")
        found=$(tr ',' '\n' <<<"$have" | awk -v n="$name" '$1 == n { print $0; exit }')
        [ -n "$found" ] || { echo "$name"; continue; }
        [ -n "$wanted" ] || continue
        version=$(sed -n 's/.*(>= *\(.*\)).*/\1/p' <<<"$found")
        if [ -z "$version" ] || ! dpkg --compare-versions "$version" ge "$wanted"; then
            echo "$name (>= $wanted)"
        fi
    done
}

# dpkg-shlibdeps reads the source's debian/control from where it runs.
mkdir -p "$scratch/shlibs/debian"
cp "$source_dir/debian/control" "$scratch/shlibs/debian/"
mapfile -t packages < <(sed -n 's/^Package: *//p' "$source_dir/debian/control")

# arch, the class and machine readelf reports, CMake's name of the processor
expectations=(
    "amd64|ELF64|Advanced Micro Devices X86-64|x86_64"
    "armhf|ELF32|ARM|arm"
    "arm64|ELF64|AArch64|aarch64"
)
for expectation in "${expectations[@]}"; do
    IFS='|' read -r arch class machine processor <<<"$expectation"
    for package in "${packages[@]}"; do
        deb=$scratch/packages/${package}_${version}_$arch.deb
        [ -f "$deb" ] || { fail "no $(basename "$deb")"; continue; }
        root=$scratch/root-$arch/$package
        mkdir -p "$root"
        dpkg -x "$deb" "$root"
        [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$package $arch: Architecture field"
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package $arch: Version field"
        for file in "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz" \
            $(sed 's/#.*//' "$source_dir/debian/$package.install"); do
            [ -e "$root/$file" ] || fail "$package $arch: no /$file"
        done

        binaries=()
        while IFS= read -r -d '' file; do
            [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
            binaries+=("$file")
            header=$(readelf -h "$file")
            got_class=$(sed -n 's/^ *Class: *//p' <<<"$header")
            got_machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
            if [ "$got_class" != "$class" ] || [ "$got_machine" != "$machine" ]; then
                fail "$package $arch: ${file#"$root"} is $got_class $got_machine, expected $class $machine"
            fi
            if [ "$arch" = armhf ] && ! grep -q 'hard-float ABI' <<<"$header"; then
                fail "$package $arch: ${file#"$root"} is not built for the hard-float ABI"
            fi
        done < <(find "$root" -type f -print0)
        [ ${#binaries[@]} -gt 0 ] || { fail "$package $arch: no binary"; continue; }

        depends=$(dpkg-deb -f "$deb" Depends)
        needed=$(cd "$scratch/shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null |
            sed -n 's/^shlibs:Depends=//p')
        [ -n "$needed" ] || fail "$package $arch: dpkg-shlibdeps reports nothing"
        missing=$(covers "$depends" "$needed")
        [ -z "$missing" ] || fail "$package $arch: Depends \"$depends\" lacks $(tr '\n' ' ' <<<"$missing")"

        if [ "$package" = tavimor-lv2 ]; then
            # The stereo and the mono plug-in in the one bundle, with every file the manifest names.
            manifest=$root/usr/lib/lv2/tavimor.lv2/manifest.ttl
            [ "$(grep -c '^    a lv2:Plugin ;' "$manifest")" = 2 ] ||
                fail "$arch: the manifest lists not both plug-ins"
            for named in $(sed -n 's/.*rdfs:seeAlso <\([^>]*\)>.*/\1/p' "$manifest" | sort -u); do
                [ -f "$(dirname "$manifest")/$named" ] || fail "$arch: the manifest names $named, not shipped"
            done
        fi
        if [ "$package" = tavimor-render ]; then
            [ "$(dpkg-deb -f "$deb" Recommends)" = tavimor-vst ] || fail "$arch: tavimor-render recommends no tavimor-vst"
            page=$root/usr/share/man/man1/tavimor-render.1.gz
            if [ -f "$page" ]; then
                warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
                [ -z "$warnings" ] || fail "$arch: the manual page warns: $warnings"
                shown=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
                for section in NAME SYNOPSIS DESCRIPTION OPTIONS VALUES 'EXIT STATUS' EXAMPLES FILES; do
                    grep -q "^$section\$" <<<"$shown" || fail "$arch: the manual page has no $section"
                done
                grep -q "Tavimor $version" <<<"$shown" || fail "$arch: the manual page names no version"
                cmp -s "$root/usr/share/doc/tavimor-render/README.md" "$source_dir/packaging/README.md" ||
                    fail "$arch: tavimor-render ships another README than the user's"
            else
                fail "$arch: no manual page"
            fi
            continue
        fi
        # The editor: the one binary with X11 and cairo, which the formats with an editor only
        # recommend, so a headless system installs them without it.
        if [ "$package" = tavimor-editor ]; then
            for library in libx11-6 libcairo2; do
                grep -q "$library" <<<"$depends" || fail "$arch: tavimor-editor does not depend on $library"
            done
            continue
        fi
        case "$package" in
        tavimor-lv2 | tavimor-clap | tavimor-vst3)
            [ "$(dpkg-deb -f "$deb" Recommends)" = tavimor-editor ] ||
                fail "$package $arch: recommends no tavimor-editor"
            grep -q tavimor-editor <<<"$depends" && fail "$package $arch: depends on the editor"
            ;;
        esac
        # A plug-in: libc6 alone, at a version Debian 10 and the oldest boards' systems have.
        libc=$(sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p' <<<"$depends")
        if [ -z "$libc" ] || dpkg --compare-versions "$libc" gt 2.17; then
            fail "$package $arch: Depends \"$depends\", expected libc6 alone, at 2.17 at most"
        fi
        for library in "${binaries[@]}"; do
            # Where the package installs it, not where the scratch tree is.
            installed=${library#"$root"}
            export=VSTPluginMain
            [[ $installed == */lv2/* ]] && export=lv2_descriptor
            [[ $installed == */lv2/*_ui.so ]] && export=lv2ui_descriptor
            [[ $installed == */clap/* ]] && export=clap_entry
            [[ $installed == */vst3/* ]] && export=GetPluginFactory,ModuleEntry,ModuleExit
            cmake -DLIBRARY="$library" -DPROCESSOR="$processor" -DEXPORT="$export" \
                -P "$source_dir/tests/deliverable/check_form.cmake" || fail "$package $arch: $installed"
        done
    done
done

# The unpacked amd64 tool with the unpacked library, away from the build tree.
render=$scratch/root-amd64/tavimor-render/usr/bin/tavimor-render
plugin=$scratch/root-amd64/tavimor-vst/usr/lib/vst/tavimor.so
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
