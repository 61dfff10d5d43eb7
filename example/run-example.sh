#!/bin/sh
# Starts kavorn on the example BBS: the node file is here, the bulletins go to NEWS/.
# The binary is $KAVORN, else ../build/kavorn of a source tree, else kavorn on PATH.
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${KAVORN:-}" ]; then
  binary=$KAVORN
elif [ -x "$here/../build/kavorn" ]; then
  binary="$here/../build/kavorn"
elif binary=$(command -v kavorn); then
  :
else
  echo "run-example.sh: no kavorn found: build it (cmake --build build -j2) or install it on PATH" >&2
  exit 1
fi
cd "$here" || exit 1
SFPATH="$here" KAVORN_SYSOP="${KAVORN_SYSOP:-Mara Quill}" KAVORN_BBS="${KAVORN_BBS:-The Lantern Room BBS}" exec "$binary" "$@"
