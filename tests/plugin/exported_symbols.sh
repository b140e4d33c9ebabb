#!/usr/bin/env bash
# The VST3 shared object exports its entry points only: none of the project's own functions, the
# framework's or the standard library's template copies reach a host's symbol table.
set -euo pipefail
so="$1"
exported=$(nm -D --defined-only "$so" | awk '{print $3}' | sort)
expected=$(printf '%s\n' GetPluginFactory ModuleEntry ModuleExit)
if [ "$exported" != "$expected" ]; then
    echo "unexpected exports of $so:"
    comm -23 <(echo "$exported") <(echo "$expected") | head -50
    echo "missing:"
    comm -13 <(echo "$exported") <(echo "$expected")
    exit 1
fi
echo "exports: $(echo $exported)"
