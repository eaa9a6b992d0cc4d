#!/usr/bin/env bash
# Fails when a model program holds code of another model: each program's
# link takes its own model's objects alone.
#   program_models.sh NM MODEL=PROGRAM...
set -euo pipefail
nm=$1
shift
models=(valtor puff ktl)
status=0
for arg in "$@"; do
  own=${arg%%=*} program=${arg#*=}
  symbols=$("$nm" --defined-only -C "$program")
  # Demangled names of the model namespaces start a symbol's name.
  count() { grep -c " $1::" <<<"$symbols" || true; }
  if [ "$(count "$own")" -eq 0 ]; then
    echo "$program: no symbol of its own model $own (a stripped program cannot be checked)"
    status=1
  fi
  for other in "${models[@]}"; do
    [ "$other" = "$own" ] && continue
    n=$(count "$other")
    if [ "$n" -ne 0 ]; then
      echo "$program: $n symbols of the $other model, e.g.:"
      awk -v name=" $other::" 'index($0, name) && n++ < 5' <<<"$symbols"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "each program holds its own model alone"
exit $status
