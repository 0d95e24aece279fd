// errors.cpp -- error numbers, the irritant of the VM thread, message lookup
// and the unscrambler of built-in texts.
#include "output/errors.h"

#include <cstring>

#include "heap/heap.h"
#include "output/output.h"
#include "text/text.h"

uint32_t uerrno = 0;
SiteId uerrloc = 0;
char* irritant = nullptr;
ThreadId VMThreadID = 0;

namespace {

constexpr size_t kPrefix = 6; // bytes of the default prefix of a message table
char defmsg[25];

constexpr size_t kMarker = 7; // bytes in front of a scrambled text

bool OnVMThread() { return VMThreadID != 0 && n_GetThreadId() == VMThreadID; }

} // namespace

void IrritantStr(const char* text) {
    if (!OnVMThread()) return;
    // Copy first: text may be the current irritant itself.
    char* copy = VxStrDup(text, Here(tag::Errors));
    if (irritant) VxFree(irritant, Here(tag::Errors));
    irritant = copy;
}

void IrritantHdl(char* block) {
    if (!OnVMThread()) {
        if (block) VxFree(block, Here(tag::Errors));
        return;
    }
    if (irritant && irritant != block) VxFree(irritant, Here(tag::Errors));
    irritant = block;
}

void IrritantNum(int64_t value) {
    if (!OnVMThread()) return; // the text would be released at once
    char text[24];
    stoa(value, text);
    IrritantHdl(VxStrDup(text, Here(tag::Errors)));
}

void ClearIrritant() {
    if (!OnVMThread() || !irritant) return;
    VxFree(irritant, Here(tag::Errors));
    irritant = nullptr;
}

int Fail(const char* text, uint32_t number, SiteId site) {
    IrritantStr(text);
    uerrno = number;
    uerrloc = site;
    return -1;
}

void rperror(const char* text) {
    if (text) Logf("%s: error %u\n", text, uerrno);
    else Logf(": error %u\n", uerrno);
}

const char* IntGetMsg(uint32_t number, const MsgPair* table) {
    const MsgPair* pair = table;
    for (;; ++pair) {
        if (pair->number == number) return pair->text;
        if (pair->number == 0) break;
    }
    const size_t n = pair->text ? strnlen(pair->text, kPrefix) : 0;
    if (n) memcpy(defmsg, pair->text, n);
    utoa(number, defmsg + n);
    return defmsg;
}

char* GetEncryptedString(const char* text) {
    // A text shorter than its marker has nothing to unscramble.
    const char* body = strnlen(text, kMarker) == kMarker ? text + kMarker : "";
    char* plain = VxStrDup(body, Here(tag::Errors));
    for (char* p = plain; *p; ++p) *p = char(uint8_t(*p) ^ kScramble);
    const size_t n = strlen(plain); // a byte equal to the constant ends the text early
    if (n) plain[n - 1] = 0;
    return plain;
}
