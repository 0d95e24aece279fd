// i18n.cpp -- message dictionaries: image checks, installation, keys and lookup.
//
// Sections: Keys; Installation; Lookup.

// MD5_Init/MD5_Update/MD5_Final are deprecated in OpenSSL 3 but are the
// cheapest way to the digest: no algorithm fetch, no allocation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "i18n/i18n.h"

#include <array>
#include <atomic>
#include <cstring>

#include "heap/heap.h"
#include "output/errors.h"
#include "text/text.h"
#include "thread/thread.h"

uint32_t CurrLangID = 0;
Dictionary* dictlist = nullptr;

namespace {

// Changed by every installation and removal, which voids the memo of lookups.
std::atomic<uint32_t> dictGeneration{1};

// Unsigned little-endian 32-bit cell of an image.
uint32_t Cell(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t kDictError = 69;   // uerrno of a refused dictionary
constexpr uint32_t kMaxTagBytes = 19; // a source tag with its brackets is shorter than 20 bytes

} // namespace

uint32_t LangIdOf(const char* code) {
    uint32_t id = 0;
    for (int i = 0; i < 4 && code[i] != '\0'; ++i)
        id |= uint32_t(uint8_t(code[i])) << (8 * i);
    return id;
}

// ================================ Keys ================================

namespace {

struct SourceTag {
    const char* at; // the "[" of the tag, or null when the text has none
    size_t length;  // bytes from "[" to "]" inclusive
};

// The source tag of text (length bytes): the first bracketed group of the
// form "[???:...]" shorter than 20 bytes.
SourceTag FindTag(const char* text, size_t length) {
    const char* end = text + length;
    const char* open = static_cast<const char*>(memchr(text, '[', length));
    while (open != nullptr) {
        const char* close = static_cast<const char*>(memchr(open + 1, ']', size_t(end - open - 1)));
        if (close == nullptr) break; // no later "[" has a "]" after it either
        size_t group = size_t(close - open) + 1;
        if (group <= kMaxTagBytes && MatchExpr(open, "[???:*", ']')) return {open, group};
        open = static_cast<const char*>(memchr(open + 1, '[', size_t(end - open - 1)));
    }
    return {nullptr, 0};
}

// MD5 of the text with its tag replaced by the placeholder, fed in pieces so
// that nothing is copied.
void KeyOf(const char* text, size_t length, SourceTag srcTag, uint8_t digest[16]) {
    MD5_CTX context;
    MD5_Init(&context);
    if (srcTag.at == nullptr) {
        MD5_Update(&context, text, length);
    } else {
        const char* after = srcTag.at + srcTag.length;
        MD5_Update(&context, text, size_t(srcTag.at - text));
        MD5_Update(&context, kErrIdTag, sizeof kErrIdTag - 1);
        MD5_Update(&context, after, size_t(text + length - after));
    }
    MD5_Final(digest, &context);
}

} // namespace

void I18nKey(const char* text, uint8_t digest[16]) {
    const size_t length = strlen(text);
    KeyOf(text, length, FindTag(text, length), digest);
}

// ============================ Installation ============================

namespace {

enum class ImageCheck { Good, BadMagic, BadTables };

// Everything a lookup will read must lie inside the image: the header, both
// tables, and each translation up to its terminating zero.
ImageCheck CheckImage(const uint8_t* image, uint32_t length) {
    if (length < sizeof kDictMagic || memcmp(image, kDictMagic, sizeof kDictMagic) != 0)
        return ImageCheck::BadMagic;
    if (length < kDictHeaderBytes) return ImageCheck::BadTables;
    uint32_t count = Cell(image + 8);
    uint64_t textsStart = kDictHeaderBytes + uint64_t(kDictEntryBytes) * count;
    if (textsStart > length) return ImageCheck::BadTables;
    if (count == 0) return ImageCheck::Good;
    // A translation starting at or before the last zero byte ends inside the image.
    uint32_t lastZero = length;
    for (uint32_t at = length; at > textsStart; --at) {
        if (image[at - 1] == 0) {
            lastZero = at - 1;
            break;
        }
    }
    if (lastZero == length) return ImageCheck::BadTables;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = Cell(image + kDictHeaderBytes + 4 * i);
        if (offset < textsStart || offset > lastZero) return ImageCheck::BadTables;
    }
    return ImageCheck::Good;
}

int Install(uint8_t* image, uint32_t length, uint32_t owned) {
    uint32_t mark = MemoryState;
    ImageCheck check = CheckImage(image, length);
    if (check != ImageCheck::Good) {
        if (owned) VxFree(image, Here(tag::I18n));
        Fail(check == ImageCheck::BadMagic ? "Invalid dictionary file, bad magic"
                                           : "Invalid dictionary file, damaged tables",
             kDictError, Here(tag::I18n));
        MemoryState = mark;
        return -1;
    }
    auto* dict = static_cast<Dictionary*>(VxMalloc(sizeof(Dictionary), Here(tag::I18n)));
    dict->image = image;
    dict->langid = Cell(image + 16);
    dict->count = Cell(image + 8);
    dict->digests = image + kDictHeaderBytes + 4 * dict->count;
    dict->texts = nullptr;
    dict->owned = owned;
    // Addresses do not fit the image's 32-bit cells, so they go into an array
    // of their own; the image itself is never written.
    if (dict->count != 0) {
        dict->texts = static_cast<const char**>(
            VxMalloc(uint32_t(dict->count * sizeof(char*)), Here(tag::I18n)));
        for (uint32_t i = 0; i < dict->count; ++i)
            dict->texts[i] =
                reinterpret_cast<const char*>(image) + Cell(image + kDictHeaderBytes + 4 * i);
    }
    dict->next = dictlist;
    dictlist = dict;
    dictGeneration.fetch_add(1, std::memory_order_relaxed);
    MemoryState = mark;
    return 0;
}

} // namespace

int InstallLanguage(void* image) {
    auto* bytes = static_cast<uint8_t*>(image);
    return Install(bytes, VxBlockLength(bytes, Here(tag::I18n)), 1);
}

int InstallLanguageStatic(void* image, uint32_t length) {
    return Install(static_cast<uint8_t*>(image), length, 0);
}

int UninstallLanguage(uint32_t langid) {
    uint32_t mark = MemoryState;
    Dictionary** link = &dictlist;
    while (*link != nullptr) {
        Dictionary* dict = *link;
        if (dict->langid != langid) {
            link = &dict->next;
            continue;
        }
        *link = dict->next;
        if (dict->owned) VxFree(dict->image, Here(tag::I18n));
        if (dict->texts != nullptr) VxFree(dict->texts, Here(tag::I18n));
        VxFree(dict, Here(tag::I18n));
    }
    dictGeneration.fetch_add(1, std::memory_order_relaxed);
    MemoryState = mark;
    return 0;
}

// =============================== Lookup ===============================

namespace {

// Bisection on the first digest word, a short forward scan, then the full
// comparison only where the first word matches.
const char* FindEntry(const Dictionary* dict, const uint8_t digest[16], int32_t word) {
    const uint8_t* table = dict->digests;
    const uint32_t count = dict->count;
    uint32_t lo = 0;
    uint32_t step = (count + 1) / 2;
    while (step > 2) {
        uint32_t mid = lo + step;
        if (mid >= count) break;
        if (word > I18nKeyWord(table + 16 * size_t(mid))) lo = mid;
        step = (step + 1) / 2;
    }
    const uint8_t* entry = table + 16 * size_t(lo);
    const uint8_t* end = table + 16 * size_t(count);
    while (entry < end && word > I18nKeyWord(entry))
        entry += 16;
    for (; entry < end && I18nKeyWord(entry) == word; entry += 16)
        if (memcmp(entry + 4, digest + 4, 12) == 0) return dict->texts[(entry - table) / 16];
    return nullptr;
}

// The translation of text (length bytes) in language langid, or null: by
// its key, in the dictionaries of that language, the last installed first.
const char* Search(uint32_t langid, const char* text, size_t length) {
    uint8_t digest[16];
    KeyOf(text, length, FindTag(text, length), digest);
    const int32_t word = I18nKeyWord(digest);
    for (const Dictionary* dict = dictlist; dict != nullptr; dict = dict->next) {
        if (dict->langid != langid) continue;
        if (const char* found = FindEntry(dict, digest, word)) return found;
    }
    return nullptr;
}

// ---- Memo of recent lookups ----
//
// The answer to a lookup depends only on the language, the text's bytes and
// the installed dictionaries, and computing the key costs far more than the
// search. So recent answers are kept in a direct-mapped table, keyed by
// the language and a copy of the text (a buffer may hold another text
// later, so never by its address), and a slot answers only when its whole
// text equals the one looked up. Installation and removal change
// dictGeneration, and the memo empties itself when it sees a new one. The
// memo has a lock word of its own: a lookup that finds it held, as a
// second thread may, does without the memo. A hit allocates nothing.

constexpr uint32_t kMemoSlots = 128;     // a power of two
constexpr uint32_t kMemoTextBytes = 112; // longer texts are not kept

struct alignas(64) MemoSlot {
    uint32_t langid;         // 0: empty
    uint32_t length;         // bytes of text
    const char* translation; // null: no dictionary of the language holds the text
    char text[kMemoTextBytes];
};

struct Memo {
    std::atomic<uint32_t> lock; // a lock word over the rest
    uint32_t generation;        // the dictGeneration the slots belong to
    std::array<MemoSlot, kMemoSlots> slots;
};
Memo memo{};

uint64_t Load8(const char* p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// The slot of a text, from its length, its first, middle and last eight
// bytes and the language: a fixed cost whatever the length.
MemoSlot& SlotOf(uint32_t langid, const char* text, size_t length) {
    uint64_t first = 0, middle = 0, last = 0;
    if (length >= 8) {
        first = Load8(text);
        middle = Load8(text + length / 2 - 4);
        last = Load8(text + length - 8);
    } else {
        memcpy(&first, text, length);
    }
    const uint64_t h = first * 0x9E3779B97F4A7C15u ^ middle * 0xC2B2AE3D27D4EB4Fu ^
                       last * 0x165667B19E3779F9u ^ (uint64_t(langid) << 32 | length);
    return memo.slots[(h ^ h >> 29) * 0x94D049BB133111EBu >> 57];
}
static_assert(kMemoSlots == 1u << (64 - 57));

// Takes the memo for the lookups of generation, emptying it if its slots
// belong to an earlier one; false when it is held, or when the memo has
// moved on to a later generation.
bool TakeMemo(uint32_t generation) {
    if (!TryTakeLockWord(memo.lock)) return false;
    if (memo.generation != generation) {
        if (int32_t(generation - memo.generation) < 0) {
            ReleaseLockWord(memo.lock);
            return false;
        }
        for (MemoSlot& slot : memo.slots)
            slot.langid = 0;
        memo.generation = generation;
    }
    return true;
}

// The translation of text (length bytes) in language langid, or null.
const char* Translate(uint32_t langid, const char* text, size_t length) {
    const uint32_t generation = dictGeneration.load(std::memory_order_relaxed);
    MemoSlot* const memoSlot = length <= kMemoTextBytes ? &SlotOf(langid, text, length) : nullptr;
    if (memoSlot != nullptr && TakeMemo(generation)) {
        const MemoSlot& slot = *memoSlot;
        const bool hit =
            slot.langid == langid && slot.length == length && memcmp(slot.text, text, length) == 0;
        const char* translation = slot.translation;
        ReleaseLockWord(memo.lock);
        if (hit) return translation;
    }
    const char* translation = Search(langid, text, length);
    if (memoSlot != nullptr && TakeMemo(generation)) {
        MemoSlot& slot = *memoSlot;
        slot.langid = langid;
        slot.length = uint32_t(length);
        slot.translation = translation;
        memcpy(slot.text, text, length);
        ReleaseLockWord(memo.lock);
    }
    return translation;
}

// translation with its first "[ERR-ID]" replaced by the source tag, in a new heap block.
char* PutTagBack(const char* translation, const char* place, SourceTag srcTag, SiteId site) {
    size_t before = size_t(place - translation);
    const char* after = place + (sizeof kErrIdTag - 1);
    size_t rest = strlen(after);
    auto* copy = static_cast<char*>(VxMalloc(uint32_t(before + srcTag.length + rest + 1), site));
    memcpy(copy, translation, before);
    memcpy(copy + before, srcTag.at, srcTag.length);
    memcpy(copy + before + srcTag.length, after, rest + 1);
    return copy;
}

} // namespace

int i18n_ex(const char** textref, uintptr_t* offsetref, const char* base, SiteId site) {
    const char* text = textref != nullptr ? *textref : base + *offsetref;
    const uint32_t langid = CurrLangID;
    size_t length = 0;
    const char* translation = nullptr;
    if (langid != 0 && dictlist != nullptr) {
        length = strlen(text);
        translation = Translate(langid, text, length);
    }

    if (translation == nullptr) {
        if (textref == nullptr)
            *offsetref = reinterpret_cast<uintptr_t>(VxStrDup(text, site));
        else if (base != nullptr)
            *textref = VxStrDup(text, site);
        return 0;
    }
    if (textref != nullptr && base == nullptr) {
        *textref = translation;
        return 1;
    }
    const SourceTag srcTag = FindTag(text, length);
    const char* place = srcTag.at != nullptr ? strstr(translation, kErrIdTag) : nullptr;
    char* copy;
    if (place != nullptr)
        // The offset form marks this block with the dictionary module's own site.
        copy = PutTagBack(translation, place, srcTag, textref != nullptr ? site : Here(tag::I18n));
    else
        copy = VxStrDup(translation, site);
    if (textref != nullptr)
        *textref = copy;
    else
        *offsetref = reinterpret_cast<uintptr_t>(copy);
    return 1;
}

const char* i18n(const char* text) {
    i18n_ex(&text, nullptr, nullptr, Here(tag::I18n));
    return text;
}

char* VxI18nDup(const char* text, SiteId site) {
    // A non-null base asks i18n_ex for a heap copy.
    static const char kCopy = 1;
    i18n_ex(&text, nullptr, &kCopy, site);
    return const_cast<char*>(text);
}

char* VxHdlI18nDupOfs(uint32_t offset, const char* base, SiteId site) {
    uintptr_t cell = offset;
    i18n_ex(nullptr, &cell, base, site);
    return reinterpret_cast<char*>(cell);
}
