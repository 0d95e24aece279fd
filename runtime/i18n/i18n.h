// i18n.h -- message dictionaries: installation and lookup of translated texts.
//
// A dictionary maps the MD5 digest of an English text (with its source tag
// "[ABC:nn]" replaced by "[ERR-ID]") to a packed translation. Dictionaries of
// the current language CurrLangID are searched, the last installed first.
// With no language or no dictionary every lookup gives the text itself.
#pragma once

#include <cstdint>

#include "heap/site.h"

extern uint32_t CurrLangID;

// Language id of a code of up to four ASCII characters, first in the lowest byte.
uint32_t LangIdOf(const char* code);

// Installs a dictionary image held in a heap block; the block passes to the
// dictionary list. 0 installed; -1 refused (irritant set, uerrno 69, block released).
int InstallLanguage(void* image);
// Installs an image that is not a heap block (the built-in archive's);
// length bounds every check. 0 installed; -1 refused (nothing released).
int InstallLanguageStatic(void* image, uint32_t length);
int UninstallLanguage(uint32_t langid);

const char* i18n(const char* text);             // never a copy
char* VxI18nDup(const char* text, SiteId site); // heap copy, caller frees
char* VxHdlI18nDupOfs(uint32_t offset, const char* base, SiteId site);
int i18n_ex(const char** textref, uint32_t* offsetref, const char* base, SiteId site);

// The dictionary key of a text: MD5 over the text with its source tag
// replaced by "[ERR-ID]". Shared by the lookup and the dictionary compiler.
void I18nKey(const char* text, uint8_t digest[16]);
