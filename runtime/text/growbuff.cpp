// growbuff.cpp -- growable buffers: heap blocks filled from the front and
// enlarged on demand, with appends for bytes, integers, tags and quoted text.

#include <algorithm>
#include <cstring>

#include "heap/heap.h"
#include "output/output.h"
#include "text/text.h"

namespace {

constexpr uint32_t kDoublingLimit = 0x800000; // below 8 MiB the capacity doubles
constexpr uint32_t kLinearStep = 0x400000;    // from there on it grows by 4 MiB

// Makes room for n more bytes and returns where they go; the length already
// counts them. A total beyond what 32 bits can hold is a fatal fault, as an
// absurd allocation is.
uint8_t* Extend(GrowBuff* buffer, uint64_t n) {
    uint64_t needed = uint64_t(buffer->length) + n;
    if (needed > UINT32_MAX) VxFatalError("GrowBuff size overflow", Here(tag::GrowBuff));
    GrowBuffEnsure(buffer, uint32_t(needed));
    uint8_t* at = buffer->data + buffer->length;
    buffer->length = uint32_t(needed);
    return at;
}

void AppendByteValue(GrowBuff* buffer, uint32_t value, uint32_t bytes) {
    uint8_t* at = Extend(buffer, bytes);
    for (uint32_t i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// The escape of a character of a quoted literal, after its backslash.
uint32_t EscapeOf(uint16_t c, char* out) {
    switch (c) {
    case '"': out[0] = '"'; return 1;
    case '\\': out[0] = '\\'; return 1;
    case '\t': out[0] = 't'; return 1;
    case '\r': out[0] = 'r'; return 1;
    case '\n': out[0] = 'n'; return 1;
    default: break;
    }
    uint32_t digits = c < 0x200 ? 3 : 6;
    for (uint32_t i = 0; i < digits; ++i) out[i] = char('0' + ((c >> (3 * (digits - 1 - i))) & 7));
    return digits;
}

// A character copied as it is into a quoted literal: printable ASCII other
// than the quote and the backslash (each is one byte in packed text).
inline bool IsPlainLiteral(uint8_t b) { return b >= 0x20 && b <= 0x7E && b != '"' && b != '\\'; }

} // namespace

// Allocates capacity bytes under site; the record is the caller's.
void VxGrowBuffInit(GrowBuff* buffer, uint32_t capacity, SiteId site) {
    buffer->data = static_cast<uint8_t*>(VxMalloc(capacity, site));
    buffer->site = site;
    buffer->capacity = capacity;
    buffer->length = 0;
    buffer->zone = GetMallocZone();
}

// Releases the block (if any) in its own zone and zeroes the record.
void GrowBuffFree(GrowBuff* buffer) {
    if (buffer->data != nullptr) {
        uint32_t zone = GetMallocZone();
        SetMallocZone(buffer->zone);
        VxFree(buffer->data, Here(tag::GrowBuff));
        SetMallocZone(zone);
    }
    *buffer = GrowBuff{};
}

// Enlarges the block to hold at least needed bytes; keeps the content.
void GrowBuffEnsure(GrowBuff* buffer, uint32_t needed) {
    if (needed <= buffer->capacity) return;
    uint32_t zone = GetMallocZone();
    SetMallocZone(buffer->zone);
    uint64_t grown = buffer->capacity < kDoublingLimit ? uint64_t(buffer->capacity) * 2
                                                       : uint64_t(buffer->capacity) + kLinearStep;
    uint32_t capacity = grown > needed ? uint32_t(std::min<uint64_t>(grown, UINT32_MAX)) : needed;
    // A zeroed record (never initialised, or freed) has no site of its own.
    if (buffer->site == 0) buffer->site = Here(tag::GrowBuff);
    auto* data = static_cast<uint8_t*>(VxMalloc(capacity, buffer->site));
    if (buffer->data != nullptr) {
        std::memcpy(data, buffer->data, buffer->length);
        VxFree(buffer->data, Here(tag::GrowBuff));
    }
    buffer->data = data;
    buffer->capacity = capacity;
    SetMallocZone(zone);
}

// Appends n bytes from source + offset; a null source only reserves them.
void GrowBuffAppend(GrowBuff* buffer, const void* source, uint32_t offset, uint32_t n) {
    uint8_t* at = Extend(buffer, n);
    if (source != nullptr && n > 0) std::memcpy(at, static_cast<const uint8_t*>(source) + offset, n);
}

// Appends the n bytes at source; a null source only reserves them.
void GrowBuffAppendPTR(GrowBuff* buffer, const void* source, uint32_t n) {
    GrowBuffAppend(buffer, source, 0, n);
}

// Appends the n bytes at source count times, after one enlargement.
void GrowBuffAppendRepPTR(GrowBuff* buffer, const void* source, uint32_t n, uint32_t count) {
    uint8_t* at = Extend(buffer, uint64_t(n) * count);
    if (source == nullptr || n == 0) return;
    for (uint32_t i = 0; i < count; ++i, at += n) std::memcpy(at, source, n);
}

// Appends one byte.
void GrowBuffAppendChar(GrowBuff* buffer, uint8_t byte) { *Extend(buffer, 1) = byte; }

// Appends value as 2 bytes, least significant first.
void GrowBuffAppendU16(GrowBuff* buffer, uint16_t value) { AppendByteValue(buffer, value, 2); }

// Appends value as 4 bytes, least significant first.
void GrowBuffAppendU32(GrowBuff* buffer, uint32_t value) { AppendByteValue(buffer, value, 4); }

// Appends the bytes of text without its NUL.
void GrowBuffAppendStr(GrowBuff* buffer, const char* text) {
    GrowBuffAppend(buffer, text, 0, uint32_t(std::strlen(text)));
}

// Appends packed text as a quoted literal of at most maxChars characters.
void GrowBuffAppendVexalcStr(GrowBuff* buffer, const char* text, uint32_t maxChars,
                             int32_t* truncated) {
    int32_t cut = 0;
    uint32_t count = 0;
    GrowBuffAppendChar(buffer, '"');
    const char* p = text;
    while (*p != 0) {
        if (maxChars != 0 && count == maxChars) {
            cut = 1;
            break;
        }
        if (IsPlainLiteral(uint8_t(*p))) {
            // A run of plain characters goes in one piece.
            const char* run = p;
            uint32_t room = maxChars == 0 ? UINT32_MAX : maxChars - count;
            while (uint32_t(p - run) < room && IsPlainLiteral(uint8_t(*p))) ++p;
            GrowBuffAppend(buffer, run, 0, uint32_t(p - run));
            count += uint32_t(p - run);
            continue;
        }
        uint16_t c;
        p = UniUnpack(p, &c);
        if (c == 0) break; // a lead byte cut by the terminator ends the text
        char escape[8] = {'\\'};
        uint32_t n = 1 + EscapeOf(c, escape + 1);
        GrowBuffAppend(buffer, escape, 0, n);
        ++count;
    }
    GrowBuffAppendChar(buffer, '"');
    if (truncated != nullptr) *truncated = cut;
}

// Append n copies of byte.
void GrowBuffAppendFill(GrowBuff* buffer, uint8_t byte, uint32_t n) {
    uint8_t* at = Extend(buffer, n);
    if (n > 0) std::memset(at, byte, n);
}
void GrowBuffFill(GrowBuff* buffer, uint8_t byte, uint32_t n) { GrowBuffAppendFill(buffer, byte, n); }

// Reserves n bytes at the end without writing them.
void GrowBuffAppendSize(GrowBuff* buffer, uint32_t n) { Extend(buffer, n); }

// Appends "<name>".
void GrowBuffAppendTag(GrowBuff* buffer, const char* name) {
    GrowBuffAppendChar(buffer, '<');
    GrowBuffAppendStr(buffer, name);
    GrowBuffAppendChar(buffer, '>');
}

// Appends "</name>".
void GrowBuffAppendEndTag(GrowBuff* buffer, const char* name) {
    GrowBuffAppendStr(buffer, "</");
    GrowBuffAppendStr(buffer, name);
    GrowBuffAppendChar(buffer, '>');
}
