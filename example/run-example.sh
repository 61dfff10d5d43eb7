#!/bin/sh
# Starts kavorn on the example BBS: the node file is here, the bulletins go to NEWS/.
here=$(cd "$(dirname "$0")" && pwd)
binary=${KAVORN:-"$here/../build/kavorn"}
cd "$here" || exit 1
SFPATH="$here" KAVORN_SYSOP="${KAVORN_SYSOP:-Mara Quill}" KAVORN_BBS="${KAVORN_BBS:-The Lantern Room BBS}" exec "$binary" "$@"
