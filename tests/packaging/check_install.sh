#!/usr/bin/env bash
# Installs a build into a folder of its own, then builds and runs a host
# against it twice: through pkg-config and through find_package(qlplayer).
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

# pkg-config
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
# The .pc file names the configured prefix; this one is installed elsewhere.
cc -o "$work/host_pc" "$here/host.c" $(pkg-config --define-variable=prefix="$prefix" --cflags --libs qlplayer)
LD_LIBRARY_PATH=$libdir "$work/host_pc"

# find_package
cmake -S "$here/find_package" -B "$work/fp" -DCMAKE_PREFIX_PATH="$prefix" > "$work/fp.log"
cmake --build "$work/fp" > "$work/fp_build.log"
LD_LIBRARY_PATH=$libdir "$work/fp/host"
echo "installed library builds a host through pkg-config and find_package"
