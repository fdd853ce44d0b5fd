#!/usr/bin/env bash
# Installs a build into a folder of its own, then builds and runs hosts
# against it: through pkg-config with the README's command as it stands (the
# prefix put in), a host using X11's protocol headers beside the library's,
# and through find_package(qlplayer).
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
libdir=$(dirname "$(find "$prefix" -name qlplayer.pc)")/..
libdir=$(realpath "$libdir")
for module in libf264.so libdllmpeg4.so libp3gpp.so; do
  [ -e "$libdir/$module" ] || { echo "module $module is not beside the library"; exit 1; }
done

# pkg-config: the README's line, run from a folder that holds host.c.
readme_line=$(grep -m1 '^cc host\.c .*pkg-config' "$here/../../README.md") ||
  { echo "README.md has no 'cc host.c ... pkg-config' line"; exit 1; }
mkdir "$work/pc"
cp "$here/host.c" "$work/pc/host.c"
(cd "$work/pc" && eval "${readme_line//\/opt\/qlplayer/$prefix}")
LD_LIBRARY_PATH=$libdir "$work/pc/a.out"

# X11's protocol headers beside the library's, in either order.
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs qlplayer)
cc -Wall -Wextra -Werror -o "$work/x11_host" "$here/x11_host.c" $flags
LD_LIBRARY_PATH=$libdir "$work/x11_host"
cc -Wall -Wextra -Werror -DQL_NO_WIN32_TYPES -o "$work/x11_host_own_types" "$here/x11_host.c" $flags
LD_LIBRARY_PATH=$libdir "$work/x11_host_own_types"

# find_package
cmake -S "$here/find_package" -B "$work/fp" -DCMAKE_PREFIX_PATH="$prefix" > "$work/fp.log"
cmake --build "$work/fp" > "$work/fp_build.log"
LD_LIBRARY_PATH=$libdir "$work/fp/host"
echo "installed library builds hosts through pkg-config (README's line, X11 headers beside) and find_package"
