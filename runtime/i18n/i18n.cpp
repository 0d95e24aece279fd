// i18n.cpp -- message lookup (placeholder: every text is its own translation
// until the dictionaries land).
#include "i18n/i18n.h"

uint32_t CurrLangID = 0;

const char* i18n(const char* text) { return text; }
