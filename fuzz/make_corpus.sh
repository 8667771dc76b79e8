#!/bin/sh
# Remakes the seed corpora of the fuzz targets under fuzz/corpus/ (tiny files only). Needs
# ffmpeg and python3. The package seeds (corpus/package_reader) are made by `vantrel pack`.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
c=$here/corpus
mkdir -p "$c/image_loader" "$c/audio_decoder" "$c/text_data" "$c/text_layout" "$c/host_args" "$c/host_messages"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -loglevel error -y "$@"; }

# Images: plain files (host_messages names some of them as photos).
ff -f lavfi -i testsrc=size=16x12 -frames:v 1 "$c/image_loader/small.jpg"
ff -f lavfi -i testsrc=size=9x7 -frames:v 1 -pix_fmt rgba "$c/image_loader/small.png"
ff -f lavfi -i testsrc=size=8x8 -frames:v 1 -pix_fmt gray "$c/image_loader/gray.png"
ff -f lavfi -i testsrc=size=16x16 -frames:v 1 -pix_fmt yuvj444p "$c/image_loader/444.jpg"
python3 - "$c/image_loader" <<'PY'
import struct, sys
d = sys.argv[1]
def exif(orientation, big_endian):
    e = '>' if big_endian else '<'
    tiff = (b'MM' if big_endian else b'II') + struct.pack(e + 'HI', 42, 8)
    tiff += struct.pack(e + 'H', 1) + struct.pack(e + 'HHIHH', 0x0112, 3, 1, orientation, 0) + struct.pack(e + 'I', 0)
    body = b'Exif\0\0' + tiff
    return b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body
jpg = open(d + '/small.jpg', 'rb').read()
open(d + '/exif6.jpg', 'wb').write(jpg[:2] + exif(6, True) + jpg[2:])
open(d + '/exif8le.jpg', 'wb').write(jpg[:2] + exif(8, False) + jpg[2:])
PY

# Songs: a few hundredths of a second each.
ff -f lavfi -i sine=frequency=440:duration=0.05 -ar 8000 "$c/audio_decoder/tone.wav"
ff -f lavfi -i sine=frequency=440:duration=0.05 -ar 8000 -ac 1 -c:a libmp3lame -b:a 8k "$c/audio_decoder/tone.mp3"
ff -f lavfi -i sine=frequency=440:duration=0.05 -ar 8000 -c:a libvorbis "$c/audio_decoder/tone.ogg" 2>/dev/null || true

# Text records.
printf '%s' '{"Bdate":"12","Bmonth":"May","data":["Anna","Ben"]}' > "$c/text_data/full.json"
printf '%s' '{"data":[],"other":{"x":[1,2]},"Bdate":null}' > "$c/text_data/partial.json"
printf '%s' '{"Bdate":"\u00e9\ud83d\ude00\n","data":["a\"b"]}' > "$c/text_data/escapes.json"
printf '%s' '[1,"x"]' > "$c/text_data/array.json"
# Texts: three bytes of size, style and box width, then the text.
python3 - "$c/text_layout" <<'PY'
import sys
d = sys.argv[1]
seeds = {
    "latin.txt": b"\x24\x09\x1e" + "Ava \u2665 Leo".encode(),
    "mixed.txt": b"\x30\x89\x0a" + "\u7f8e\u54b2 \U0001F389\n\u0645\u0631\u062d\u0628\u0627 \u0633\u0627\u0631\u0629".encode(),
    "emoji-indic.txt": b"\x18\x80\x04" + "\U0001F468\u200d\U0001F469\u200d\U0001F467\U0001F1EF\U0001F1F5\u0928\u092e\u0938\u094d\u0924\u0947".encode(),
    "malformed.txt": b"\x10\x03\x02a\xff\xfe\xe7\xbe\xed\xa0\x80\xee\x80\x80 1\xe2\x80\xaf2",
}
for name, data in seeds.items():
    open(f"{d}/{name}", "wb").write(data)
PY

# Host message texts.
printf '%s' '42' > "$c/host_args/int"
printf '%s' ' -2147483648 ' > "$c/host_args/int_min"
printf '%s' '+1.5e-3' > "$c/host_args/float"
printf '%s' 'Tiny?/a/b.pkg?/c/song.mp3?' > "$c/host_args/fields"
printf '%s' '1?2??-3?4.5' > "$c/host_args/numbers"

# Message sequences: raw bytes the target reads as choices; a few fixed patterns.
python3 - "$c" <<'PY'
import os, sys
c = sys.argv[1] + '/host_messages/'
for i, data in enumerate([bytes(range(0, 96)), bytes(range(255, 159, -1)), bytes([1, 2, 3, 4] * 24), bytes([7] * 64)]):
    open(c + 'seq%d' % i, 'wb').write(data)
PY
