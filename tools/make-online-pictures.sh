#!/usr/bin/env bash
# Draws the built-in pictures of the online windows (payment sample codes,
# statement, notice and update backgrounds, the notice animation) into
# resources/online/. The output is committed; run this after changing the
# drawing code in tools/online-pictures/main.cpp.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/resources/online"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -o "$work/online-pictures" "$root/tools/online-pictures/main.cpp" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/online-pictures" "$work"

for f in pay_wechat.png pay_qq.png pay_alipay.png statement.png notice_background.png update_background.png; do
  cp "$work/$f" "$out/$f"
done
# Qt reads GIF but cannot write it: ImageMagick joins the frames (100 ms each,
# looping for ever) into one palette GIF.
convert -delay 10 -loop 0 "$work"/notice_frame_*.png -layers Optimize "$out/notice.gif"

# The integrity check of the payment codes compares against these digests.
(cd "$out" && sha256sum pay_wechat.png pay_qq.png pay_alipay.png)
