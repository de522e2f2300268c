#!/usr/bin/env bash
# Regenerates every picture under resources/ from scratch: the program icon
# (PNG sizes and the Windows .ico), the pointing-hand cursor (PNG and .cur) and
# the three edition logos, the cursor and the logos also at twice their size
# ("@2x") for screens of two device pixels per pixel. Needs ImageMagick 6
# (`convert`) and the URW Gothic font
# (fonts-urw-base35). The outputs are committed; run this only after changing
# a drawing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
icons="$here/icons"
cursors="$here/cursors"
logos="$here/logos"
mkdir -p "$icons" "$cursors" "$logos"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Keep the files byte-stable between runs: no timestamps, no comment chunks.
strip=(-strip -define png:exclude-chunks=date,time)

# --- Program icon ------------------------------------------------------------
# A feed symbol (a dot and two quarter arcs) on a rounded orange square. It is
# drawn at 8x the target size and scaled down, so the small sizes keep smooth
# edges; `weight` thickens the strokes for the tiny sizes, where the plain
# proportions would blur into the background.
draw_icon() { # size weight out [foreground background edge]
    local size=$1 weight=$2 out=$3
    local fg=${4:-white} bg=${5:-'#f08a24'} edge=${6:-'#b85a12'}
    local s=$((size * 8))
    awk -v s="$s" -v w="$weight" -v fg="$fg" -v bg="$bg" -v edge="$edge" 'BEGIN {
        u = s / 100
        border = 4 * u
        printf "fill %s stroke %s stroke-width %.2f ", bg, edge, border
        printf "roundrectangle %.2f,%.2f %.2f,%.2f %.2f,%.2f ", border / 2, border / 2,
            s - border / 2, s - border / 2, 20 * u, 20 * u
        # All three marks share one centre near the lower-left corner.
        cx = 24 * u; cy = 76 * u
        stroke = 11 * u * w
        dot = 8.5 * u * w
        printf "fill %s stroke none circle %.2f,%.2f %.2f,%.2f ", fg, cx, cy, cx + dot, cy
        split("31 53", radius, " ")
        # Polylines, not path arcs: ImageMagick 6 strokes an open arc path as
        # if it were closed, drawing the chord too.
        pi = atan2(0, -1)
        for (i = 1; i <= 2; ++i) {
            r = radius[i] * u
            printf "fill none stroke %s stroke-width %.2f ", fg, stroke
            printf "stroke-linecap round stroke-linejoin round polyline"
            for (k = 0; k <= 48; ++k) {
                a = -pi / 2 + k * pi / 96
                printf " %.2f,%.2f", cx + r * cos(a), cy + r * sin(a)
            }
            printf " "
        }
    }' >"$work/icon.mvg"
    convert -size "${s}x${s}" xc:none -draw "$(cat "$work/icon.mvg")" \
        -filter Box -resize "${size}x${size}" "$out"
}

# The two small colour images are limited to 16 colours, as the Windows icon
# resource expects; the desktop theme sizes stay in full colour.
draw_icon 16 1.2 "$work/i16.png"
convert "$work/i16.png" -channel A -threshold 50% +channel -colors 16 "${strip[@]}" \
    "PNG8:$icons/prjrss-16.png"
draw_icon 32 1.1 "$work/i32.png"
convert "$work/i32.png" -channel A -threshold 50% +channel -colors 16 "${strip[@]}" \
    "PNG8:$icons/prjrss-32.png"
draw_icon 48 1.0 "$work/i48.png"
convert "$work/i48.png" "${strip[@]}" "PNG32:$icons/prjrss-48.png"
draw_icon 256 1.0 "$work/i256.png"
convert "$work/i256.png" "${strip[@]}" "PNG32:$icons/prjrss-256.png"

# Monochrome: white marks on a black square, the corners white, two colours
# only. Drawn from its own black-and-white artwork, since thresholding the
# orange picture would leave the square white.
draw_icon 32 1.1 "$work/m32.png" white black black
convert "$work/m32.png" -background white -alpha remove -alpha off -threshold 50% \
    -type bilevel "${strip[@]}" "PNG:$icons/prjrss-32-mono.png"

# The Windows icon: 32 monochrome, 32 and 16 in 16 colours, in that order. The
# icon writer stores an image with a palette only when it is palette-typed in
# RGB; the mono image needs an alpha channel for that, or it is written as
# 32-bit colour.
convert \( "$icons/prjrss-32-mono.png" -alpha set -type PaletteAlpha \) \
    \( "$icons/prjrss-32.png" -type PaletteAlpha \) \
    \( "$icons/prjrss-16.png" -type PaletteAlpha \) \
    "$icons/prjrss.ico"

# --- Pointing-hand cursor ----------------------------------------------------
# Pixel art, so every pixel is placed by hand. The top of the index finger is
# the hot spot: x 12, y 1 (the black pixel in the middle of the top row).
cat >"$work/hand.xpm" <<'XPM'
/* XPM */
static char *hand[] = {
"32 32 5 1",
". c None",
"# c #000000",
"o c #FFFFFF",
"b c #1F4FD8",
"c c #7FA6FF",
"................................",
"...........###..................",
"..........#ooo#.................",
"..........#ooo#.................",
"..........#ooo#.................",
"..........#ooo#.................",
"..........#ooo#.................",
"..........#ooo#.................",
"..........#ooo#.................",
"..........#ooo####..............",
"..........#ooo#ooo####..........",
"..........#ooo#ooo#ooo###.......",
"..........#ooo#ooo#ooo#oo#......",
"..........#ooo#ooo#ooo#oo#......",
".....######ooo#ooo#ooo#oo#......",
"....#ooooooooo#ooo#ooo#oo#......",
"....#ooooooooo#ooo#ooo#oo#......",
"....#oooooooooooooooooooo#......",
".....##oooooooooooooooooo#......",
".......#ooooooooooooooooo#......",
".......#ooooooooooooooooo#......",
"........#ooooooooooooooo#.......",
"........#ooooooooooooooo#.......",
"........#ooooooooooooooo#.......",
".......###################......",
".......#ccccccccccccccccc#......",
".......#bbbbbbbbbbbbbbbbb#......",
".......#bbbbbbbbbbbbbbbbb#......",
".......#bbbbbbbbbbbbbbbbb#......",
".......#bbbbbbbbbbbbbbbbb#......",
".......###################......",
"................................"
};
XPM
convert "$work/hand.xpm" "${strip[@]}" "PNG8:$cursors/hand.png"
# Each pixel doubled; the hot spot is then at x 24, y 2.
convert "$work/hand.xpm" -filter point -resize 200% "${strip[@]}" "PNG8:$cursors/hand@2x.png"
# The Windows cursor file is an icon file with type 2 and the hot spot where
# an icon keeps its colour planes and bit count (little-endian words at bytes
# 10 and 12 of the first directory entry, 26 and 28 of the second). It holds
# both sizes; Windows takes the one for the window's DPI.
convert "$cursors/hand.png" "$cursors/hand@2x.png" "ICO:$work/hand.ico"
printf '\x02' | dd of="$work/hand.ico" bs=1 seek=2 conv=notrunc status=none
printf '\x0c\x00\x01\x00' | dd of="$work/hand.ico" bs=1 seek=10 conv=notrunc status=none
printf '\x18\x00\x02\x00' | dd of="$work/hand.ico" bs=1 seek=26 conv=notrunc status=none
mv "$work/hand.ico" "$cursors/hand.cur"

# --- Edition logos -----------------------------------------------------------
# Each logo is stored at the pixel size its splash window shows it at, and at
# twice that: the program reads no more pixels than the screen has and never
# scales. The sizes follow the logo boxes of src/splash/frm_splash.cpp (twips
# / 15): ostrel 433 x 61 (its own size), Kelvane Moor 201 x 147 and Wendry
# Works 425 x 125 (pictures stretched into their boxes as designed). A logo is
# drawn at `scale` times its design's own coordinates, then fitted to the box.
gothic_demi=URW-Gothic-Demi
gothic_book=URW-Gothic-Book

# write_logo DRAWN OUT WxH: the drawing stretched to exactly WxH, as a JPEG.
write_logo() {
    convert "$1" -resize "$3!" "${strip[@]}" -quality 92 "$2"
}

# ostrel: on the white splash, dark lettering over an orange rule.
draw_ostrel() { # scale out
    local k=$1
    convert -size $((433 * k))x$((61 * k)) xc:white \
        -fill '#f08a24' -draw "rectangle 0,$((52 * k)) $((433 * k)),$((56 * k))" \
        -font "$gothic_demi" -pointsize $((46 * k)) -fill '#1d2b3a' \
        -gravity west -annotate +$((8 * k))-$((4 * k)) 'ostrel' \
        "${strip[@]}" -quality 92 "$2"
}

# Kelvane Moor: on the black splash, light lettering over a line of hills. The
# splash's progress bar covers the bottom few percent, which only hides hills.
# Drawn once at its design size, larger than both stored sizes.
draw_kelvane_moor() { # out
    local far_hills='M 0,520 C 160,430 300,470 420,500 C 560,535 660,440 793,470 L 793,699 L 0,699 Z'
    local near_hills='M 0,590 C 200,520 360,600 520,575 C 640,555 720,585 793,570 L 793,699 L 0,699 Z'
    convert -size 793x699 xc:black \
        -fill '#1b3a2a' -draw "path '$far_hills'" \
        -fill '#2f5e45' -draw "path '$near_hills'" \
        -fill '#e8e4d8' -draw "circle 690,80 690,48" \
        -font "$gothic_demi" -pointsize 150 -fill white \
        -gravity north -annotate +0+110 'Kelvane' \
        -font "$gothic_book" -pointsize 150 -fill '#cfe3d6' \
        -gravity north -annotate +0+280 'Moor' \
        "$1"
}

# Wendry Works: on the white splash, two-tone lettering between two rules. The
# words are set side by side as separate labels so each keeps its own weight;
# a -size left over from the canvas would clip them, hence +size.
draw_wendry() { # scale out
    local k=$1
    convert -size $((634 * k))x$((213 * k)) xc:white \
        -fill '#2d4f7c' -draw "rectangle $((24 * k)),$((28 * k)) $((610 * k)),$((34 * k))" \
        -draw "rectangle $((24 * k)),$((179 * k)) $((610 * k)),$((185 * k))" \
        \( +size -background none -font "$gothic_demi" -pointsize $((84 * k)) -fill '#2d4f7c' \
        label:'Wendry' -size $((22 * k))x1 xc:none +size \
        -font "$gothic_book" -pointsize $((84 * k)) -fill '#c0392b' label:'Works' \
        -gravity south +append \) \
        -gravity center -composite \
        "$2"
}

# ostrel is shown at its own size: each stored size is drawn directly.
draw_ostrel 1 "$logos/ostrel.jpg"
draw_ostrel 2 "$logos/ostrel@2x.jpg"

draw_kelvane_moor "$work/kelvane_moor.png"
write_logo "$work/kelvane_moor.png" "$logos/kelvane_moor.jpg" 201x147
write_logo "$work/kelvane_moor.png" "$logos/kelvane_moor@2x.jpg" 402x294

# Drawn at twice its design size, so that the larger stored size is scaled down too.
draw_wendry 2 "$work/wendry.png"
write_logo "$work/wendry.png" "$logos/wendry.jpg" 425x125
write_logo "$work/wendry.png" "$logos/wendry@2x.jpg" 850x250
