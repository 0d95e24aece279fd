// errors.h -- error numbers, failing sites and irritants.
//
// A failing runtime function records a short English text as the irritant
// (kept only on the thread VMThreadID; dropped elsewhere), sets uerrno and
// uerrloc, and returns its error result (usually -1).
#pragma once

#include <cstdint>

#include "heap/site.h"
#include "thread/thread.h"

extern uint32_t uerrno;
extern SiteId uerrloc;
extern char* irritant;       // heap block of packed text, or null
extern ThreadId VMThreadID;  // 0 matches no thread

// On the thread VMThreadID: the irritant becomes a heap copy of text (the
// old one is released). Elsewhere nothing happens.
void IrritantStr(const char* text);
// Takes ownership of block (packed text from VxMalloc, or null): on the thread
// VMThreadID it replaces the irritant; elsewhere it is released at once.
void IrritantHdl(char* block);
// The irritant becomes the decimal text of value, as IrritantHdl would.
void IrritantNum(int64_t value);
// On the thread VMThreadID: releases the irritant and sets it to null.
void ClearIrritant();

// Records the irritant, then sets uerrno and uerrloc. Returns -1 so that a
// failing function can end with `return Fail("text", 69, Here(tag::X));`.
int Fail(const char* text, uint32_t number, SiteId site);

// Prints "text: error N\n" (": error N\n" for null) with N = uerrno through Logf.
void rperror(const char* text);

struct MsgPair {
    uint32_t number;
    const char* text; // in the last pair (number 0): a six-character prefix
};
// The text paired with number in table (ended by a pair numbered 0), or the
// ending pair's prefix followed by the number in decimal, in a static buffer
// valid until the next call that misses. A prefix longer than six bytes is cut.
const char* IntGetMsg(uint32_t number, const MsgPair* table);

// The one-byte XOR constant of scrambled texts: a scrambled text is a
// seven-byte marker, then each byte of the plain text and one trailing byte,
// all XORed with it.
inline constexpr uint8_t kScramble = 0x9B;

// Plain text of a scrambled one, as a heap block; the caller frees it with VxFree.
char* GetEncryptedString(const char* text);
