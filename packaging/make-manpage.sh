#!/usr/bin/env bash
# Writes burnix(1) from the program's own help: the top level and every subcommand, so the manual
# never says other than --help does. Usage: make-manpage.sh BURNIX VERSION OUT
set -euo pipefail
burnix=$1 version=$2 out=$3

# Help text as troff: literal lines, with backslashes and leading dots or quotes made harmless.
literal() {
    printf '.nf\n'
    sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/^-/\\-/'
    printf '.fi\n'
}

# The subcommands a help text lists, one name a line.
subcommands() { sed -n '/^Subcommands:/,/^$/{/^  [a-z]/{s/^  \([a-z-]*\).*/\1/;p}}'; }

section() {  # section WORDS...: the help of "burnix WORDS", then of the subcommands under it
    local help
    help=$("$burnix" "$@" --help | sed '/^Global options/,$d')
    printf '.SS "burnix %s"\n' "$*"
    literal <<<"$help"
    for sub in $(subcommands <<<"$help"); do section "$@" "$sub"; done
}

{
    printf '.TH BURNIX 1 "" "Burnix %s" "User Commands"\n' "$version"
    printf '.SH NAME\nburnix \\- drive the Burnix writer: program, verify and protect TK10 and TK60 parts\n'
    printf '.SH SYNOPSIS\n.B burnix\n[\\fIglobal options\\fR] \\fIsubcommand\\fR [\\fIoptions\\fR] [\\fIfiles\\fR]\n'
    printf '.SH DESCRIPTION\n'
    literal < <("$burnix" --help)
    printf '.SH SUBCOMMANDS\n'
    for sub in $("$burnix" --help | subcommands); do section "$sub"; done
    printf '.SH ENVIRONMENT\n'
    printf '.TP\n.B BURNIX_WRITER\nunset or usb: USB writers; simulator: the simulated writer; none: no writer.\n'
    printf '.TP\n.B BURNIX_SIM_DIR\nwhere the simulated writer keeps its state.\n'
    printf '.TP\n.B BURNIX_TRACE\nanything but empty or 0: every USB report on standard error.\n'
    printf '.TP\n.B BURNIX_CODEPAGE\nthe code page of texts in project files (e.g. GBK); default: the locale'"'"'s.\n'
    printf '.SH SEE ALSO\n.BR Burnix_AP (1)\n'
} >"$out.tmp"
mv "$out.tmp" "$out"
