#!/bin/sh
# A 32-bit ARM plug-in library runs on processors without NEON, so NEON instructions may only sit
# in the effect's NEON build (namespace tavimor_neon), which createPlugin reaches only where the
# processor has NEON. Any other function with one (an inline function both builds emitted, where
# the linker kept the NEON copy; a static initialiser) would stop the library on such a board.
#   check_neon.sh OBJDUMP LIBRARY
set -eu
objdump=$1
library=$2

"$objdump" -d --no-show-raw-insn -C "$library" | awk '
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
        base = mnemonic
        sub(/\..*$/, "", base)
        neon = 0
        # q registers and d16-d31 exist only with NEON (the port assumes VFP with d0-d15).
        if (operands ~ /(^|[ ,{])(q[0-9]+|d(1[6-9]|2[0-9]|3[01]))([^0-9a-z_]|$)/) neon = 1
        # Single-precision or integer data types on d registers: NEON (VFP uses s registers for
        # them, and d registers only for .f64).
        if (mnemonic ~ /^v[a-z0-9]+\.(f32|[ispu](8|16|32|64)|8|16)/ && mnemonic !~ /f64/ &&
            operands ~ /(^|[ ,{])d[0-9]+([^0-9a-z_]|$)/) neon = 1
        if (base ~ /^v(ld[1-4]|st[1-4]|dup|bsl|bit|bif|and|orr|eor|bic|orn|ext|zip|uzp|trn|rev(16|32|64)|tb[lx]|swp|padd|paddl|padal|pmax|pmin|recpe|recps|rsqrte|rsqrts|q[a-z]+|cnt|cls|clz|movl|movn|shl|shr|sra|sli|sri|rshr|rsra|shll|shrn)$/)
            neon = 1
        if (mnemonic == "vmov" && operands ~ /^d[0-9]+, d[0-9]+$/) neon = 1
        # The unwinder saves and restores d16-d31 only for frames whose unwind data says they
        # were saved, which code built for VFP never does.
        if (name ~ /^__gnu_Unwind_(Save|Restore)_VFP_D_16_to_31/) neon = 0
        if (!neon) next
        if (name ~ /tavimor_neon::/) {
            inside++
        } else if (!(name in reported)) {
            reported[name] = 1
            print "NEON outside the NEON build: " name ": " mnemonic " " operands
            outside++
        }
    }
    END {
        if (inside == 0) {
            print "no NEON instruction in the NEON build: is it linked?"
            exit 1
        }
        if (outside > 0) exit 1
        print inside " NEON instructions, all in the NEON build"
    }'
