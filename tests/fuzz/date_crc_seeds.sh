#!/usr/bin/env bash
# date_crc_seeds.sh -- writes the seed corpora of date_fuzz and crc_fuzz
# under tests/fuzz/corpus/. Deterministic: running it again changes nothing.
set -euo pipefail
cd "$(dirname "$0")/corpus"
export LC_ALL=C

rm -rf date_fuzz crc_fuzz
mkdir -p date_fuzz crc_fuzz

# Date and time texts: every form the parsers take, and their failures.
n=0
while IFS= read -r text; do
  printf '%s' "$text" >"date_fuzz/text$((n += 1))"
done <<'TEXTS'
2009-06-29 8:05
2009/06/29 12:34:56.9
8:05:07.25
09/06/29
2009-06-29
2009/06-29
junk
2009
2009x06
/5/5 1:1
2009/13/01 25:00
2009/06/29 12:61
junk 12:30
2009/0/01
2009//01
2009/06/
2009/06/32
2009/06/-1
4294967296/1/1
99999999999999999999/1/1
24:00
-1:00
12
08:05:
8:05:.5
12:30:60
:
23:59:59
TEXTS
printf '' >date_fuzz/empty
printf ' ' >date_fuzz/blank
# Eight bytes read as a DATE and as a day count.
printf '\xff\xff\xff\xff\xff\xff\xff\xff' >date_fuzz/date_max
printf '\x00\x00\x00\x00\x00\x00\xf8\x7f' >date_fuzz/nan
printf '\x00\x00\x00\x00\x00\x00\xf0\x7f' >date_fuzz/infinity
printf '\x00\x00\x00\x00\x40\xf8\xd8\x40' >date_fuzz/day_25569
printf '\xf0\xb4\x48\x4a\x00\x00\x00\x00' >date_fuzz/date_2009

# CRC inputs: start value (4 bytes), offset (1 byte), then pseudo-random
# data of the lengths around every fold boundary.
random_bytes() { # count seed
  awk -v n="$1" -v s="$2" 'BEGIN { for (i = 0; i < n; i++) { s = (s * 1103515245 + 12345) % 2147483648; printf "%c", int(s / 65536) % 256 } }'
}
i=0
for length in 0 1 3 4 15 16 17 31 48 63 64 65 127 128 255 256 257 300 511 512 1000 1023 1024 4096; do
  i=$((i + 1))
  for start in ffffffff 00000000; do
    {
      printf "\\x${start:0:2}\\x${start:2:2}\\x${start:4:2}\\x${start:6:2}"
      printf "\\x$(printf %02x $((i * 7 % 64)))"
      random_bytes "$length" "$i"
    } >"crc_fuzz/len${length}_${start}"
  done
done
