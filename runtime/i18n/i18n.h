// i18n.h -- message dictionaries: installation and lookup of translated texts.
//
// A dictionary maps the MD5 digest of an English text (with its source tag
// "[ABC:nn]" replaced by "[ERR-ID]") to a packed translation. Dictionaries of
// the current language CurrLangID are searched, the last installed first.
// With no language or no dictionary every lookup gives the text itself.
//
// Contract:
// - An image is checked before it is installed: the magic, and that the
//   count, both tables and every translation with its terminating zero lie
//   inside the image. A bad image is refused whole (uerrno 69).
// - Translations returned by i18n belong to their dictionary and stay valid
//   while it is installed; the copying lookups return heap blocks the caller
//   frees with VxFree.
// - Recent lookups are remembered, per language, by the text's bytes (never
//   by its address) in a memo of bounded size that every installation and
//   removal empties; a remembered lookup computes no key and allocates
//   nothing. Lookups may run on several threads at once. Dictionaries are
//   installed and removed while no other thread looks texts up.
#pragma once

#include <cstdint>

#include "heap/site.h"

// ---- Dictionary file format ----
//
// All integers little-endian, offsets from the dictionary's first byte:
//   0  magic "VxlI18n" and a NUL      16  language id
//   8  count of entries               20  English name, 6 characters, NUL-filled to 12
//   12 reserved, 0                    32  text table: count offsets of translations
//   32 + 4 * count: digest table, count 16-byte keys, ascending by their first
//   four bytes read as a signed 32-bit integer; then the packed translations.
inline constexpr char kDictMagic[8] = "VxlI18n";
inline constexpr uint32_t kDictHeaderBytes = 32;
inline constexpr uint32_t kDictNameBytes = 12;
inline constexpr uint32_t kDictEntryBytes = 4 + 16; // text offset + digest
// The error-id placeholder that stands for a source tag in keys and translations.
inline constexpr char kErrIdTag[] = "[ERR-ID]";

// One installed dictionary; a heap block, as is its texts array.
struct Dictionary {
    uint8_t* image;         // the dictionary's bytes
    uint32_t langid;        // language id, copied from the image
    uint32_t count;         // number of entries, copied from the image
    const uint8_t* digests; // the image's digest table, 16 bytes per entry
    const char** texts;     // heap block: the count translation addresses
    Dictionary* next;       // the next record, or null
    uint32_t owned;         // 1: image is a heap block released with the record
};

extern uint32_t CurrLangID;  // current language; 0 translates nothing
extern Dictionary* dictlist; // installed dictionaries, most recent first

// Language id of a code of up to four ASCII characters, first in the lowest
// byte ("de" is 0x6564); characters beyond the fourth are ignored.
uint32_t LangIdOf(const char* code);

// Installs a dictionary image held in a heap block; the block passes to the
// dictionary list. 0 installed; -1 refused (irritant set, uerrno 69, block released).
int InstallLanguage(void* image);
// Installs an image that is not a heap block (the built-in archive's); length
// bounds every check and the image is never handed to VxFree.
// 0 installed; -1 refused (irritant set, uerrno 69, nothing released).
int InstallLanguageStatic(void* image, uint32_t length);
// Removes every dictionary of langid, releasing its record, its texts array
// and (when owned) its image. Always 0.
int UninstallLanguage(uint32_t langid);

// The translation of text in the current language, or text itself; never a
// copy, nothing to free. A translation keeps "[ERR-ID]" where the tag was.
const char* i18n(const char* text);
// A heap copy (made with site) of the translation, with the text's source tag
// put back for "[ERR-ID]", or of text when there is none. The caller frees it.
char* VxI18nDup(const char* text, SiteId site);
// As VxI18nDup for the text that starts at base + offset.
char* VxHdlI18nDupOfs(uint32_t offset, const char* base, SiteId site);
// The lookup behind the three above; 1 when a translation was found, else 0.
// textref: the text pointer, or null; the result is stored back into it.
//   Then base is a flag: null returns the translation itself, non-null a heap copy.
// offsetref (used when textref is null): the text is at base + *offsetref; on
//   return it holds a pointer to a heap copy, which is why it is pointer-sized.
int i18n_ex(const char** textref, uintptr_t* offsetref, const char* base, SiteId site);

// The dictionary key of a text: MD5 over the text with its source tag
// replaced by "[ERR-ID]". Shared by the lookup and the dictionary compiler.
void I18nKey(const char* text, uint8_t digest[16]);
// The first four bytes of a key as a little-endian signed integer: the sort word.
inline int32_t I18nKeyWord(const uint8_t* digest) {
    return int32_t(uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
                   uint32_t(digest[3]) << 24);
}

// Marks a text for the translation template without looking it up (tables
// of texts that are looked up later through a variable).
constexpr const char* i18n_noop(const char* text) {
    return text;
}
