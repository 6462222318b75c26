#!/bin/sh
# Draws the control's icon 1 (32 x 32 and 16 x 16) and bitmap 1 (16 x 16), 16 colours each: a board
# with a small mirror array of 4 x 4 mirrors, some of them on. Needs ImageMagick; the images are kept
# in the tree, so the build does not need it.
set -e
cd "$(dirname "$0")"

draw() {  # draw <size> <output>
  s=$1
  t=$((s / 8))  # mirror pitch
  mvg="fill #c0c0c0 rectangle $t,$t $((s - t - 1)),$((s - t - 1))"
  mvg="$mvg fill #404040 rectangle $((t + 1)),$((t + 1)) $((s - t - 2)),$((s - t - 2))"
  i=0
  for y in 2 3 4 5; do
    for x in 2 3 4 5; do
      i=$((i + 1))
      case $i in 1|4|6|7|10|11|13|16) c='#ffffff' ;; *) c='#00a0c0' ;; esac
      x0=$((x * t - t / 2 + t / 4)); y0=$((y * t - t / 2 + t / 4))
      mvg="$mvg fill $c rectangle $x0,$y0 $((x * t + t / 2 - 1)),$((y * t + t / 2 - 1))"
    done
  done
  convert -size "${s}x${s}" xc:'#203060' -stroke none -draw "$mvg" -colors 16 "$2"
}

draw 32 icon32.png
draw 16 icon16.png
convert icon32.png icon16.png -colors 16 icon1.ico
convert icon16.png -colors 16 -type Palette BMP3:bitmap1.bmp
rm -f icon32.png icon16.png
