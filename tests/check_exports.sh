#!/usr/bin/env bash
# The shared library must export the C ABI and nothing else: the 17 exports, the host hooks and the
# additions beside them.
set -euo pipefail
library=$1
expected="BlankCheck CheckID DumpTarget Erase GetBodyInfo GetDLLInfo InsertISPcode LoadZAVBuffer
LoadZAVFooter OffLineMode Program ReadOffLineModeInfo ReadOptions SaveZAV SetHostHooks Verify
WholeChipErase WriteOptions GetLastCallDetail ListWriters SelectWriter GetLastCallWriter CallWithImageRanges"
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort)
missing=$(comm -23 <(tr ' \n' '\n\n' <<<"$expected" | grep . | sort) <(echo "$actual"))
extra=$(comm -13 <(tr ' \n' '\n\n' <<<"$expected" | grep . | sort) <(echo "$actual"))
[ -z "$extra" ] || { echo "exported but not part of the C ABI:"; echo "$extra"; exit 1; }
[ -z "$missing" ] || { echo "declared but not exported:"; echo "$missing"; exit 1; }
echo "exported: $(echo "$actual" | wc -l) symbols, the C ABI exactly"
