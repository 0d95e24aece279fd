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

void IrritantStr(const char* text);
void IrritantHdl(char* block); // takes ownership
void IrritantNum(int64_t value);
void ClearIrritant();

// Records the irritant, then sets uerrno and uerrloc. Returns -1 so that a
// failing function can end with `return Fail("text", 69, Here(tag::X));`.
int Fail(const char* text, uint32_t number, SiteId site);

void rperror(const char* text); // "%s: error %u\n" through Logf

struct MsgPair {
    uint32_t number;
    const char* text; // in the last pair (number 0): a six-character prefix
};
const char* IntGetMsg(uint32_t number, const MsgPair* table);

char* GetEncryptedString(const char* text); // heap block; caller frees with VxFree
