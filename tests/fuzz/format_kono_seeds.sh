#!/usr/bin/env bash
# format_kono_seeds.sh -- writes the seed corpora of format_fuzz and kono_fuzz
# into tests/fuzz/corpus/format_fuzz and tests/fuzz/corpus/kono_fuzz.
#
# format_fuzz input: a count byte, then per argument a kind byte (0 signed,
# 1 unsigned, 2 a pool text, 3 a null pointer) and eight value bytes, least
# significant first, then the format. A pool text's value picks the text
# (value % 8), its length ((value >> 8) % 8192) and its fill ((value >> 24) % 0xE0).
# kono_fuzz input: any text; its first five bytes are also a value and a width.
set -euo pipefail
cd "$(dirname "$0")/corpus"

# Eight bytes of $1, least significant first, as printf escapes.
le64() {
  local v=$1 out="" i
  for i in 0 1 2 3 4 5 6 7; do out+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done
  printf '%s' "$out"
}

# arg KIND VALUE: one argument record.
arg() { printf '\\x%02x%s' "$1" "$(le64 "$2")"; }

# seed NAME FORMAT [KIND VALUE]...: one format_fuzz input.
seed() {
  local name=$1 format=$2 records="" count=0
  shift 2
  while (($#)); do
    records+=$(arg "$1" "$2")
    count=$((count + 1))
    shift 2
  done
  printf "$(printf '\\x%02x' $count)$records%s" "$format" >"format_fuzz/$name"
}

text() { echo $(((($3 % 0xE0) << 24) | (($2 % 8192) << 8) | ($1 % 8))); } # text INDEX LENGTH FILL

rm -rf format_fuzz kono_fuzz
mkdir -p format_fuzz kono_fuzz

# The core directives.
seed numbers $'%2d) %s\n' 0 3 2 "$(text 0 7 0x25)"
seed hex_pad '%08x|%X|%llx' 1 0xBEEF 1 255 0 -1
seed text_pad '%-5s|%5S|%h' 2 "$(text 1 2 0x41)" 2 "$(text 2 3 0x50)" 2 "$(text 3 0 0)"
seed sign_pad '%05d|%-05d|%D %U' 0 -42 0 7 0 -1 0 -1
seed size_marks '%lld %I64u %ld' 0 $((1 << 40)) 1 $((1 << 40)) 0 5
seed percent_tilde '%% a~b 50%~%f%q'
seed char '%c[%c]%3c|' 0 0x141 0 0x100 0 120
seed text_at '%H|%H' 2 "$(text 4 9 0x30)" 0 5 2 "$(text 4 9 0x30)" 1 9
seed long_text '%s%s%s%s%s' 2 "$(text 0 5000 0x10)" 2 "$(text 1 4096 0x20)" 2 "$(text 2 8191 0x30)" \
  2 "$(text 3 4095 0x7F)" 2 "$(text 5 1000 0x01)"
seed cut_directive_ll 'ab%ll' 0 1
seed cut_directive_i64 'ab%I64' 0 1
seed cut_directive_flags 'ab%-08' 0 1
seed packed $'\x18\x7e%s\x9f\x4e\x25~\x0c\x09%d\x80\x25' 2 "$(text 6 4 0x60)" 0 4
seed packed_cut $'ab\x9f\x4e'
seed huge_width '%99999999999999999999999d|%-20000s' 0 1 2 "$(text 0 3 0)"
seed output_limit "$(printf '%%1000s%.0s' {1..17})" $(for i in {1..8}; do echo 2 "$(text $i 1000 0x21)"; done)

# The extended directives.
seed date_time '%T %t|%12T|%-10t|' 1 1246278896 1 1246278896 1 1246278896 1 1246278896
seed date_marks '%llT %I64t %d' 1 1246278896 0 29107 0 4
seed date_far '%T %t %T' 0 -1 1 4294967295 1 $((1 << 62))
seed words '%K %K %K %K %k %k' 0 0 0 0x12345678 0 -1 1 0x80000000 0 0x1234 0 0x51234
seed words_pad '%llK|%-6k|%010K|%I64k' 0 0x100000001 0 0xABCD 0 0x10000 0 0xFFFF
seed inet '%P %p|%-14P|' 2 "$(text 0 4 0xA0)" 2 "$(text 1 0 0)" 2 "$(text 2 8 0x20)"
seed hardware '%W|%w|%llW' 2 "$(text 3 6 0xC0)" 2 "$(text 4 12 0x01)" 2 "$(text 5 6 0x30)"
seed sizes '%Z %llZ %Z %I64Z' 1 1536 1 $((1 << 40)) 0 0 0 -1
seed sites '%g %08g %llg' 1 0x109D0026 1 0x109D0026 1 0x1109D0026
seed wrong_kinds '[%T%t%K%k%P%W%Z%g]%d' 3 0 3 0 3 0 3 0 0 7 1 8 3 0 3 0 0 5
seed wrong_text_kinds '[%K|%k|%T|%t|%g]' 2 "$(text 0 3 0x40)" 2 "$(text 1 3 0x40)" 2 "$(text 2 3 0x40)" \
  2 "$(text 3 3 0x40)" 2 "$(text 4 3 0x40)"
seed missing_args '%s %d %T %K %P|'
seed mixed $'%s=%K (%k) %u %T~%-5Z|%08g\n' 2 "$(text 0 2 0x49)" 0 0x1234 0 0x1234 1 9 1 1246278896 \
  1 1536 1 0x109D0026

# Pronounceable words: words of every length, both cases, blanks around them,
# and each error; then values and widths for the encoder.
kono() { printf "$2" >"kono_fuzz/$1"; }
for w in kono koni piru prono pirudpdm igantiga bononono jeri jere jero alon vptt an kcci pirudp jela; do
  kono "word_$w" "$w"
done
kono upper_blanks '  PIRU,'
kono latin1_blanks '\t\x89PiRu\xa0z'
kono empty ''
kono digit_first '1abc'
kono first_o 'oki'
kono bad_letter 'kx'
kono bad_letter_late 'konoq'
kono value_so_far 'pirz'
kono latin1_letter 'ko\xc9'
kono latin1_first '\xe9t\xe9'
kono after_c 'kcbi'
kono nine_letters 'pirudpdma'
kono long_word 'kononononononononononononononono'
kono leading_zero 'kopiru'
kono j_then_15 'jerio'
kono value_minus_one '\xff\xff\xff\xff\x03'
kono value_min '\x00\x00\x00\x80\x03'
kono value_width1 '\xff\x00\x00\x00\x00'
kono value_width2 '\x34\x12\x05\x00\x01'
kono value_width3 'A\xff\xff\xff\x0aJA'
