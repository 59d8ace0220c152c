# shellcheck shell=bash
# The Debian archive apt already uses here: the first Debian mirror in the system's sources, read
# at run time so no host is written into the tree. Sourced by the checks that build Debian roots.
mirror() {
    local uri
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
        2>/dev/null | sed -n -e 's|^deb \(\[[^]]*\] \)\{0,1\}\(https\{0,1\}://[^ ]*/debian/\{0,1\}\) .*|\2|p' \
        -e 's|^URIs: *\(https\{0,1\}://[^ ]*/debian/\{0,1\}\)$|\1|p' | head -n 1)
    [ -n "$uri" ] || { echo "no Debian mirror in apt's sources" >&2; return 1; }
    echo "$uri"
}
