#!/usr/bin/env bash
# Draws the example site's "new picture" (site/data-example/newpic/new.jpg):
# a small gradient card with a face, kept tiny since it is committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/site/data-example/newpic/new.jpg"
mkdir -p "$(dirname "$out")"
convert -size 160x100 gradient:'#ffd36b-#ff7aa8' \
  -fill '#fff4d6' -stroke '#6b3b1f' -strokewidth 3 -draw 'circle 80,50 80,18' \
  -fill '#6b3b1f' -stroke none -draw 'circle 68,42 68,37' -draw 'circle 92,42 92,37' \
  -fill none -stroke '#6b3b1f' -strokewidth 3 -draw 'arc 62,48 98,70 20,160' \
  -strip -quality 70 "$out"
