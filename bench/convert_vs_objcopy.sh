#!/usr/bin/env bash
# Whole-process comparison: `burnix convert` against objcopy and srec_cat turning the same 1 MiB
# Intel HEX image (at the flash base 0x08000000) into a flat binary. Prints hyperfine's table and the
# ratio of burnix's mean wall time to objcopy's.
set -euo pipefail
burnix=${1:-build/cli/burnix}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((1024 * 1024)) /dev/urandom >"$work/image.bin"
objcopy -I binary -O ihex --change-addresses 0x08000000 "$work/image.bin" "$work/image.hex"

# All three must agree before their speed means anything.
"$burnix" convert "$work/image.hex" "$work/burnix.bin" >/dev/null
objcopy -I ihex -O binary "$work/image.hex" "$work/objcopy.bin"
srec_cat "$work/image.hex" -Intel -offset -0x08000000 -o "$work/srec.bin" -Binary
cmp "$work/image.bin" "$work/burnix.bin"
cmp "$work/image.bin" "$work/objcopy.bin"
cmp "$work/image.bin" "$work/srec.bin"

hyperfine --warmup 3 --runs 30 --export-json "$work/times.json" \
    -n burnix "'$burnix' convert '$work/image.hex' '$work/burnix.bin'" \
    -n objcopy "objcopy -I ihex -O binary '$work/image.hex' '$work/objcopy.bin'" \
    -n srec_cat "srec_cat '$work/image.hex' -Intel -offset -0x08000000 -o '$work/srec.bin' -Binary"

python3 - "$work/times.json" <<'PY'
import json, sys
means = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"burnix / objcopy = {means['burnix'] / means['objcopy']:.3f}   burnix / srec_cat = {means['burnix'] / means['srec_cat']:.3f}")
PY
