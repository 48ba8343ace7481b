#!/bin/sh
# Exports the CAD-like test parts as binary STL. Run once; the STL files are
# kept beside their scripts.
set -e
cd "$(dirname "$0")"
for part in bracket flange housing; do
    openscad --export-format binstl -o "$part.stl" "$part.scad"
done
