#!/bin/sh
# A plug-in library runs on processors without the wide build's instructions (NEON on 32-bit ARM,
# AVX on x86-64), so those may only sit in the effect's wide build (namespace tavimor_wide), which
# createPlugin reaches only where the processor has them. Any other function with one (an inline
# function both builds emitted, where the linker kept the wide copy; a static initialiser) would
# stop the library on such a processor.
#   check_wide_build.sh arm|x86_64 OBJDUMP LIBRARY
set -eu
arch=$1
objdump=$2
library=$3

"$objdump" -d --no-show-raw-insn -C "$library" | awk -v arch="$arch" '
    # A function starts at "<address> <name>:".
    /^[0-9a-f]+ <.*>:$/ {
        name = substr($0, index($0, "<") + 1)
        name = substr(name, 1, length(name) - 2)
        next
    }
    /^ +[0-9a-f]+:\t/ {
        split($0, field, "\t")
        mnemonic = field[2]
        operands = field[3]
        sub(/[ \t]*@.*$/, "", operands)
        wide = 0
        if (arch == "x86_64") {
            # Every VEX-encoded instruction belongs to AVX: its mnemonic begins with v (verr and verw
            # are the only others).
            if (mnemonic ~ /^v/ && mnemonic !~ /^ver[rw]/) wide = 1
            if (operands ~ /%[yz]mm/) wide = 1
        } else {
            wide = neon(mnemonic, operands)
        }
        if (!wide) next
        # Where objdump cannot demangle a name (some with lambdas deep in their template
        # arguments), the mangled form names the namespace as 12tavimor_wide.
        if (name ~ /tavimor_wide::/ || name ~ /^_ZN?[^0-9]*12tavimor_wide/) {
            inside++
        } else if (!(name in reported)) {
            reported[name] = 1
            print "wide instruction outside the wide build: " name ": " mnemonic " " operands
            outside++
        }
    }
    function neon(mnemonic, operands,    base, found) {
        base = mnemonic
        sub(/\..*$/, "", base)
        found = 0
        # q registers and d16-d31 exist only with NEON (the port assumes VFP with d0-d15).
        if (operands ~ /(^|[ ,{])(q[0-9]+|d(1[6-9]|2[0-9]|3[01]))([^0-9a-z_]|$)/) found = 1
        # Single-precision or integer data types on d registers: NEON (VFP uses s registers for
        # them, and d registers only for .f64).
        if (mnemonic ~ /^v[a-z0-9]+\.(f32|[ispu](8|16|32|64)|8|16)/ && mnemonic !~ /f64/ &&
            operands ~ /(^|[ ,{])d[0-9]+([^0-9a-z_]|$)/) found = 1
        if (base ~ /^v(ld[1-4]|st[1-4]|dup|bsl|bit|bif|and|orr|eor|bic|orn|ext|zip|uzp|trn|rev(16|32|64)|tb[lx]|swp|padd|paddl|padal|pmax|pmin|recpe|recps|rsqrte|rsqrts|q[a-z]+|cnt|cls|clz|movl|movn|shl|shr|sra|sli|sri|rshr|rsra|shll|shrn)$/)
            found = 1
        if (mnemonic == "vmov" && operands ~ /^d[0-9]+, d[0-9]+$/) found = 1
        # The unwinder saves and restores d16-d31 only for frames whose unwind data says they
        # were saved, which code built for VFP never does.
        if (name ~ /^__gnu_Unwind_(Save|Restore)_VFP_D_16_to_31/) found = 0
        return found
    }
    END {
        if (inside == 0) {
            print "no wide instruction in the wide build: is it linked?"
            exit 1
        }
        if (outside > 0) exit 1
        print inside " wide instructions, all in the wide build"
    }'
