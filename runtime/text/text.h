// text.h -- text, encodings and buffers: number conversions, growable
// buffers, code pages and character tables, packed-string operations and
// wildcard matching.
//
// Sections: Number, hex and address conversions; Growable buffers; Code
// pages and character tables; Packed string operations; Wildcard matching.
//
// Formatters write NUL-ended text into caller buffers and return nothing.
// Packed text is described in output/output.h. Nothing here allocates except
// where a comment says it returns a heap block.
#pragma once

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

struct GrowBuff {
    uint8_t* data;     // heap block, owned by the record
    uint32_t site;     // site of the block and every enlarged block
    uint32_t capacity; // bytes allocated
    uint32_t length;   // bytes in use
    uint32_t zone;     // heap zone current at initialisation
};

void VxGrowBuffInit(GrowBuff* buffer, uint32_t capacity, SiteId site);
void GrowBuffFree(GrowBuff* buffer);
void GrowBuffEnsure(GrowBuff* buffer, uint32_t needed);
void GrowBuffAppend(GrowBuff* buffer, const void* source, uint32_t offset, uint32_t n);
void GrowBuffAppendPTR(GrowBuff* buffer, const void* source, uint32_t n);
void GrowBuffAppendRepPTR(GrowBuff* buffer, const void* source, uint32_t n, uint32_t count);
void GrowBuffAppendChar(GrowBuff* buffer, uint8_t byte);
void GrowBuffAppendU16(GrowBuff* buffer, uint16_t value);
void GrowBuffAppendU32(GrowBuff* buffer, uint32_t value);
void GrowBuffAppendStr(GrowBuff* buffer, const char* text);
void GrowBuffAppendVexalcStr(GrowBuff* buffer, const char* text, uint32_t maxChars,
                             int32_t* truncated);
void GrowBuffAppendFill(GrowBuff* buffer, uint8_t byte, uint32_t n);
void GrowBuffFill(GrowBuff* buffer, uint8_t byte, uint32_t n);
void GrowBuffAppendSize(GrowBuff* buffer, uint32_t n);
void GrowBuffAppendTag(GrowBuff* buffer, const char* name);
void GrowBuffAppendEndTag(GrowBuff* buffer, const char* name);

// ========================= Code pages and character tables =========================

// Loadable table: a heap block of 128 single-byte entries then N trail
// subtables of 192 entries (uint16_t each); 0 loaded, -1 refused (kept as before).
int InitUICodePage(const uint16_t* table);
int InitFSCodePage(const uint16_t* table);

uint16_t uni2uicp(uint16_t ch);            // code, or 0x5F
uint16_t uicp2uni(uint8_t byte);
int uicplen(uint8_t byte);
uint16_t uidcp2uni(uint8_t lead, uint8_t trail);
uint16_t uicp2uni16(uint16_t code);

uint16_t uni2fscp(uint16_t ch);
uint16_t fscp2uni(uint8_t byte);
int fscplen(uint8_t byte);
uint16_t fsdcp2uni(uint8_t lead, uint8_t trail);
uint16_t fscp2uni16(uint16_t code);

int oscodepage(); // 850

extern const uint8_t iso_ctype[256];
extern const uint8_t iso_lower[256];
extern const uint8_t iso_upper[256];
extern const uint8_t iso_ascii[256];
extern const int8_t uni_upperidx[256];
extern const uint16_t uni_uppertables[11][256];

// ============================ Packed string operations ============================

uint16_t UniUpper(uint16_t c);
uint16_t UniLower(uint16_t c);
uint32_t UniPackedLength(const char* s);
const char* UniPackedSkip(const char* s, uint32_t n);
const char* UniPackedSkipBack(const char* s, const char* end, uint32_t n);
int UniPackedCmp(const char* a, const char* b);
int UniPackedCmpLen(const char* a, uint32_t alen, const char* b, uint32_t blen);
int UniPackedICmp(const char* a, const char* b);
int UniPackedICmpLen(const char* a, uint32_t alen, const char* b, uint32_t blen);
int UniICmp(const uint16_t* a, const uint16_t* b, uint16_t n);
uint16_t* UniUnpackWStr(const char* s, uint16_t* w);
uint32_t WStrUniByte(const uint16_t* w);
char* UniPackWStr(char* s, const uint16_t* w);
uint16_t HUniUnpack(const char* base, uint32_t* offset);
const char* UtfUnpack(const char* p, uint16_t* c);
int EncodingDetected(const uint8_t* buffer, uint32_t length); // 0 ASCII, 1 not UTF-8, 2 UTF-8
int SupportedEncoding(const char* s); // 0 ASCII, 1 fits the file-system code page, 2 does not

// ================================ Wildcard matching ================================

// flags: bits 0-7 the terminator byte (0: NUL), bit 8 (256) ignore case.
int MatchExpr(const char* text, const char* pattern, uint16_t flags);
int MatchExprUTF8(const char* text, const char* pattern, uint16_t flags);
int memisrep(const void* area, uint8_t value, uint32_t length);
