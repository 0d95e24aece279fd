// archive.cpp -- the built-in file archive: its file table, the installation
// of its dictionaries, and the language tables.
#include "archive.h"

#include <cstring>

#include "heap/heap.h"
#include "i18n/i18n.h"
#include "text/text.h"

BuiltinFile* builtin_files = nullptr;

const char* const langcodes[kLanguageCount] = {"en",   "es", "fr", "de",   "it",
                                               "ptBR", "ko", "ja", "zhCN", "zhTW"};
// Looked up with i18n under each language in turn, so every name shows in its own language.
const char* const langnames[kLanguageCount] = {i18n_noop("English"),
                                               i18n_noop("Spanish"),
                                               i18n_noop("French"),
                                               i18n_noop("German"),
                                               i18n_noop("Italian"),
                                               i18n_noop("Portuguese"),
                                               i18n_noop("Korean"),
                                               i18n_noop("Japanese"),
                                               i18n_noop("Simplified Chinese"),
                                               i18n_noop("Traditional Chinese")};

namespace {

constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kEntryBytes = 20;

uint32_t Cell(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 32-bit cell at offset lies inside the archive and can be read in place.
bool CellInside(uint32_t offset, uint32_t length) {
    return offset % 4 == 0 && length >= 4 && offset <= length - 4;
}

} // namespace

BuiltinFile* ReadArchive(uint8_t* archive, uint32_t length) {
    uint32_t dir = 0, n = 0;
    if (length >= kHeaderBytes) {
        dir = Cell(archive);
        n = Cell(archive + 4);
    }
    // Never more records than the directory has room for within the archive.
    uint32_t room = dir >= kHeaderBytes && dir <= length ? (length - dir) / kEntryBytes : 0;
    if (n > room) n = room;
    auto* files = static_cast<BuiltinFile*>(
        VxCalloc(n + 1, uint32_t(sizeof(BuiltinFile)), Here(tag::Archive)));
    uint32_t filled = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = archive + dir + kEntryBytes * i;
        uint32_t nameAt = Cell(entry + 4), dataAt = Cell(entry + 8);
        uint32_t sizeAt = Cell(entry + 12), timeAt = Cell(entry + 16);
        if (nameAt == 0) break; // the end entry
        if (nameAt >= length || memchr(archive + nameAt, 0, length - nameAt) == nullptr) continue;
        if (!CellInside(timeAt, length)) continue;
        if (dataAt != 0 && (!CellInside(sizeAt, length) || dataAt > length ||
                            Cell(archive + sizeAt) > length - dataAt))
            continue;
        BuiltinFile& file = files[filled++];
        file.flags = int32_t(Cell(entry));
        file.name = reinterpret_cast<const char*>(archive + nameAt);
        file.time = reinterpret_cast<const uint32_t*>(archive + timeAt);
        if (dataAt != 0) {
            file.data = archive + dataAt;
            file.size = reinterpret_cast<const uint32_t*>(archive + sizeAt);
        }
    }
    return files; // the records after the last filled one are still zero
}

int InstallArchiveLanguages(const BuiltinFile* files) {
    int installed = 0;
    for (const BuiltinFile* file = files; file->name != nullptr; ++file) {
        if (file->data == nullptr || !MatchExpr(file->name, "*.i18n", 256)) continue;
        if (InstallLanguageStatic(file->data, *file->size) == 0) ++installed;
    }
    return installed;
}

void initLanguages() {
    builtin_files = ReadArchive(linkedfiles, linkedfiles_size);
    InstallArchiveLanguages(builtin_files);
}
