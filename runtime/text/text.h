// text.h -- text, encodings and buffers: number conversions, growable
// buffers, code pages and character tables, packed-string operations,
// wildcard matching and pronounceable words.
//
// Sections: Number, hex and address conversions; Growable buffers; Code
// pages and character tables; Packed string operations; Wildcard matching;
// Pronounceable words.
//
// Formatters write NUL-ended text into caller buffers and return nothing.
// Packed text is described in output/output.h. Nothing here allocates except
// where a comment says it returns a heap block.
#pragma once

#include <array>
#include <cstdint>

#include "heap/site.h"

// ===================== Number, hex and address conversions =====================

void utoa(uint64_t value, char* out);                         // at most 21 bytes
void stoa(int64_t value, char* out);                          // at most 21 bytes
void xtoa(uint64_t value, char* out, char letter);            // letter 'a' or 'A'; at most 17 bytes
void xtoapad(uint64_t value, char* out, char letter, int32_t width);
void ztoa(uint64_t size, char* out);                          // "1.50KB"; unit names through i18n
void hwtoa(const uint8_t* bytes, uint32_t count, char* out, char separator); // 0: none, 1: blank
void BinToHex(const uint8_t* bytes, char* out, uint32_t count);
const char* iptoa(uint32_t address); // shared ring of 256 results, valid for 255 further calls
// utoa, stoa and xtoa returning the length written (the NUL not counted), for
// callers such as the format engine that would otherwise measure it again.
uint32_t utoaLength(uint64_t value, char* out);
uint32_t stoaLength(int64_t value, char* out);
uint32_t xtoaLength(uint64_t value, char* out, char letter);

uint64_t atou(const char* text);
int64_t atos(const char* text);
uint64_t atox(const char* text);
uint32_t BinFromHex(uint8_t* out, const char* text);
uint32_t atoinet(const char* text);            // network byte order; 0 when malformed
int atoip(const char* text, uint32_t* address); // 0 or -1
int ParseNumber(const char* text, uint32_t* length, uint64_t* value);
const char* decimalsep();
uint32_t hstrchrofs(const char* text, uint32_t start, char ch);
uint32_t BinReplace(uint8_t* area, uint32_t areaLength, const uint8_t* find,
                    const uint8_t* replacement, uint32_t n);
char* VxHdlStrCat(const char* first, const char* second, SiteId site); // heap block

// ================================ Growable buffers ================================
//
// A heap block filled from the front and enlarged on demand. Appends never
// fail (an allocation failure is fatal inside VxMalloc); an append that
// enlarges the block moves it, so keep offsets, not pointers, across appends.
// The content is binary: no NUL is kept after it.

struct GrowBuff {
    uint8_t* data;     // heap block, owned by the record
    uint32_t site;     // site of the block and every enlarged block
    uint32_t capacity; // bytes allocated
    uint32_t length;   // bytes in use
    uint32_t zone;     // heap zone current at initialisation
};

// Allocates capacity bytes under site; length 0.
void VxGrowBuffInit(GrowBuff* buffer, uint32_t capacity, SiteId site);
// Releases the block and zeroes all five fields.
void GrowBuffFree(GrowBuff* buffer);
// Makes the capacity at least needed: doubling below 8 MiB, then +4 MiB steps,
// or exactly needed when that is larger.
void GrowBuffEnsure(GrowBuff* buffer, uint32_t needed);
// Appends n bytes from source + offset; a null source only reserves them.
void GrowBuffAppend(GrowBuff* buffer, const void* source, uint32_t offset, uint32_t n);
void GrowBuffAppendPTR(GrowBuff* buffer, const void* source, uint32_t n);
// Appends the n bytes at source count times.
void GrowBuffAppendRepPTR(GrowBuff* buffer, const void* source, uint32_t n, uint32_t count);
void GrowBuffAppendChar(GrowBuff* buffer, uint8_t byte);
void GrowBuffAppendU16(GrowBuff* buffer, uint16_t value); // least significant byte first
void GrowBuffAppendU32(GrowBuff* buffer, uint32_t value); // least significant byte first
void GrowBuffAppendStr(GrowBuff* buffer, const char* text); // without the NUL
// Appends packed text as a double-quoted, backslash-escaped literal of at
// most maxChars characters (0: no limit); *truncated (may be null) gets 1
// when the text was cut short, else 0.
void GrowBuffAppendVexalcStr(GrowBuff* buffer, const char* text, uint32_t maxChars,
                             int32_t* truncated);
void GrowBuffAppendFill(GrowBuff* buffer, uint8_t byte, uint32_t n);
void GrowBuffFill(GrowBuff* buffer, uint8_t byte, uint32_t n);
void GrowBuffAppendSize(GrowBuff* buffer, uint32_t n); // reserves n bytes unwritten
void GrowBuffAppendTag(GrowBuff* buffer, const char* name);    // "<name>"
void GrowBuffAppendEndTag(GrowBuff* buffer, const char* name); // "</name>"

// ========================= Code pages and character tables =========================
//
// Two code pages, interface (ui) and file system (fs), each start as code
// page 850 and can be replaced by a loaded table, which may be double-byte.
// Bytes below 0x80 are the characters 0x00-0x7F in every code page. The
// tables are process-wide; load a table before other threads convert text.

// Loads a table held in a heap block: 128 single-byte entries (an entry below
// 128 marks a lead byte and names its trail subtable, 1..N), then N subtables
// of 192 entries for the trail bytes 0x40-0xFF. 0 when loaded; -1 when the
// block is null, its length is not 256 + 384 * N bytes or a lead entry is not
// 1..N, and then the code page stays as it was. The block stays the caller's.
int InitUICodePage(const uint16_t* table);
int InitFSCodePage(const uint16_t* table);

uint16_t uni2uicp(uint16_t ch);                  // code (byte or lead*256+trail), or 0x5F
uint16_t uicp2uni(uint8_t byte);                 // character; for a lead byte its raw entry
int uicplen(uint8_t byte);                       // 2 for a lead byte, else 1
uint16_t uidcp2uni(uint8_t lead, uint8_t trail); // character of the pair, or 0x5F
uint16_t uicp2uni16(uint16_t code);              // character of a 1- or 2-byte code, or 0x5F

uint16_t uni2fscp(uint16_t ch);
uint16_t fscp2uni(uint8_t byte);
int fscplen(uint8_t byte);
uint16_t fsdcp2uni(uint8_t lead, uint8_t trail);
uint16_t fscp2uni16(uint16_t code);

int oscodepage(); // 850

// ISO 8859-1 tables, generated at compile time from their defining ranges.
inline constexpr uint8_t kCtypeSpace = 0x01;
inline constexpr uint8_t kCtypeDigit = 0x02;
inline constexpr uint8_t kCtypeUpper = 0x04;
inline constexpr uint8_t kCtypeLower = 0x08;
inline constexpr uint8_t kCtypeHex = 0x10;
inline constexpr uint8_t kCtypeControl = 0x20;
inline constexpr uint8_t kCtypePunct = 0x40;
extern const std::array<uint8_t, 256> iso_ctype; // set of the kCtype flags
extern const std::array<uint8_t, 256> iso_lower;
extern const std::array<uint8_t, 256> iso_upper;
extern const std::array<uint8_t, 256> iso_ascii; // folding to an ASCII byte

// Unicode uppercase: page number per high byte (-1: no page, the character is
// its own uppercase), and the eleven pages of 256 uppercase characters.
inline constexpr int kUpperPages = 11;
extern const std::array<int8_t, 256> uni_upperidx;
extern const std::array<std::array<uint16_t, 256>, kUpperPages> uni_uppertables;

// ============================ Packed string operations ============================
//
// Walks decode one character at a time and stop at the terminating zero; a
// lead byte followed by the terminator ends the text there. Nothing reads past
// the terminator and nothing allocates. Comparisons give -1, 0 or 1 over
// unsigned 16-bit characters.

uint16_t UniUpper(uint16_t c);
uint16_t UniLower(uint16_t c); // only within the character's own block of 256
uint32_t UniPackedLength(const char* s); // characters
// Position after n characters, or of the terminator when the text is shorter.
const char* UniPackedSkip(const char* s, uint32_t n);
// Start of the n-th character before end (s when there are fewer).
const char* UniPackedSkipBack(const char* s, const char* end, uint32_t n);
int UniPackedCmp(const char* a, const char* b);
// Compares the ranges a..a+alen and b..b+blen; a character cut by the end of
// its range decodes as 0.
int UniPackedCmpLen(const char* a, uint32_t alen, const char* b, uint32_t blen);
int UniPackedICmp(const char* a, const char* b);
int UniPackedICmpLen(const char* a, uint32_t alen, const char* b, uint32_t blen);
// Case-blind over at most n wide characters (n = 0: 65536).
int UniICmp(const uint16_t* a, const uint16_t* b, uint16_t n);
// Unpacks s into w (one element per character, then 0); returns the 0 written.
uint16_t* UniUnpackWStr(const char* s, uint16_t* w);
uint32_t WStrUniByte(const uint16_t* w); // packed bytes of w, terminator not counted
// Packs w into s (WStrUniByte + 1 bytes); returns the zero byte written.
char* UniPackWStr(char* s, const uint16_t* w);
// Character at base + *offset; advances *offset past it.
uint16_t HUniUnpack(const char* base, uint32_t* offset);
// Decodes one UTF-8 character (1 to 3 bytes; anything invalid gives "_");
// returns the position after it, never past a zero byte that follows a lead.
const char* UtfUnpack(const char* p, uint16_t* c);
int EncodingDetected(const uint8_t* buffer, uint32_t length); // 0 ASCII, 1 not UTF-8, 2 UTF-8
int SupportedEncoding(const char* s); // 0 ASCII, 1 fits the file-system code page, 2 does not

// ================================ Wildcard matching ================================
//
// "*" matches any run of characters that does not reach the end of the text,
// "?" exactly one character; everything else is a literal. flags: bits 0-7
// the terminator byte (0: NUL; the text also ends at a NUL before it), bit 8
// (kMatchIgnoreCase) compares through UniUpper. Nothing is allocated. A
// pathological pattern (more than kMatchMaxDepth "*" runs in play, or more
// than kMatchBudget steps of work) gives 0.

inline constexpr uint16_t kMatchIgnoreCase = 0x100;
inline constexpr uint32_t kMatchMaxDepth = 1024;
inline constexpr uint32_t kMatchBudget = 1u << 24;

// 1 when the packed text matches the packed pattern, else 0.
int MatchExpr(const char* text, const char* pattern, uint16_t flags);
// The same over UTF-8 text and pattern.
int MatchExprUTF8(const char* text, const char* pattern, uint16_t flags);
// 1 when all length bytes of area equal value (also for length 0), else 0.
int memisrep(const void* area, uint8_t value, uint32_t length);

// =============================== Pronounceable words ===============================
//
// A value as a short lower-case word that is easy to read out: each
// hexadecimal digit, most significant first, becomes a letter of the
// alphabet "kapmsfbetdrivlgnocuj" taken from a row of 16 successors of the
// letter before it. 0 is "kono", 1 "koni", 0x1234 "piru"; a word beginning
// with "j" stands for a negative value. After a "c" the digit 9 is written
// "c" (the row of "c" is "ioeaupflmvdrsckt"). The tables are constants, so
// both operations may run on any thread at any time.

// Writes the word of value taken as a signed number of width bytes (1 to 4)
// into out, which holds 2 * width + 1 bytes: at least 4 letters (2 at width
// 1), at most 2 * width. Another width writes the empty word.
void Konoize(int32_t value, char* out, int32_t width);
// Reads a word (either case) after Latin-1 white space and returns its value,
// built modulo 2^32: a width-4 word gives its value back, a narrower word a
// value whose low 8 * width bits are those encoded. *error (may be null) gets
// null on success, else "invalid first symbol" (no letter; result 0),
// "invalid first letter" (o, c, u or a letter outside the alphabet; result 0)
// or "invalid letter" (a letter not among the successors; the value read so
// far). *end (may be null) gets the first byte not consumed: the offending
// letter or symbol, or the byte after the word. Reads no byte past the NUL;
// a null text reads as the empty one (and *end gets null).
int32_t Dekonoize(const char* text, const char** end, const char** error);
// Does nothing: the tables are built at compile time. Kept for callers that
// prepare the tables before the first conversion.
void InitKonoMap();
