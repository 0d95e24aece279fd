// dict_fuzz.cpp -- libFuzzer target: dictionary images of arbitrary bytes,
// installed from a heap block and as a static image, looked up and removed.
//
// Input: two bytes n (little-endian), then the image (n bytes, or what is
// left), then the texts to look up, separated by zero bytes. The texts are
// looked up in the image's own language, each twice (the second answer
// comes from the memo of recent lookups), with i18n and both copying
// forms. An installed image must answer with its own translations or the
// text; after removal nothing of it stays, on the heap or in the answers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "heap/heap.h"
#include "i18n/i18n.h"

namespace {

// The number of live heap blocks, from the head line of an empty listing.
unsigned LiveBlocks() {
    char* text = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&text, &length);
    MemoryDump(stream, INT64_MAX, 0, 0);
    fclose(stream);
    unsigned count = 0;
    const char* at = strstr(text, " - ");
    Check(at != nullptr && sscanf(at, " - %u total blocks allocated", &count) == 1);
    free(text);
    return count;
}

uint32_t Cell(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Looks every text up in the current language; answers are the text or a
// translation inside [image, end).
void LookUp(const std::vector<std::string>& texts, const uint8_t* image, const uint8_t* end) {
    for (const std::string& text : texts) {
        const char* first = i18n(text.c_str());
        Check(first == text.c_str() || (reinterpret_cast<const uint8_t*>(first) >= image &&
                                        reinterpret_cast<const uint8_t*>(first) < end));
        Check(i18n(text.c_str()) == first);
        char* copy = VxI18nDup(text.c_str(), Here(tag::Test));
        const std::string based = "@" + text;
        char* ofs = VxHdlI18nDupOfs(1, based.c_str(), Here(tag::Test));
        Check(strcmp(copy, ofs) == 0);
        if (first == text.c_str()) Check(text == copy);
        VxFree(copy, Here(tag::Test));
        VxFree(ofs, Here(tag::Test));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnHeapFault();
    if (size < 2) return 0;
    const size_t n = std::min(size - 2, size_t(data[0] | data[1] << 8));
    const std::vector<uint8_t> image(data + 2, data + 2 + n);
    std::vector<std::string> texts;
    for (size_t at = 2 + n; at < size;) {
        const size_t stop = std::find(data + at, data + size, 0) - data;
        texts.emplace_back(reinterpret_cast<const char*>(data + at), stop - at);
        at = stop + 1;
    }
    const uint32_t langid = image.size() >= 20 ? Cell(image.data() + 16) : 0;
    const unsigned before = LiveBlocks();
    CurrLangID = langid;

    // From a heap block: installed or refused (and then released).
    auto* block = static_cast<uint8_t*>(VxMalloc(uint32_t(image.size()), Here(tag::Test)));
    if (!image.empty()) memcpy(block, image.data(), image.size());
    const int fromHeap = InstallLanguage(block);
    Check(fromHeap == 0 || fromHeap == -1);
    Check((fromHeap == 0) == (dictlist != nullptr));
    if (fromHeap == 0) LookUp(texts, block, block + image.size());
    UninstallLanguage(langid);
    Check(dictlist == nullptr);

    // As a static image, never written: the same verdict.
    std::vector<uint8_t> bytes = image;
    const int fromStatic = InstallLanguageStatic(bytes.data(), uint32_t(bytes.size()));
    Check(fromStatic == fromHeap);
    if (fromStatic == 0) LookUp(texts, bytes.data(), bytes.data() + bytes.size());
    Check(bytes == image);
    UninstallLanguage(langid);
    Check(dictlist == nullptr);

    // Nothing answers from a removed dictionary.
    for (const std::string& text : texts)
        Check(i18n(text.c_str()) == text.c_str());
    CurrLangID = 0;
    Check(LiveBlocks() == before);
    return 0;
}
