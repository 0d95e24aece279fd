// archive.h -- the built-in file archive and the language tables.
//
// The archive (linkedfiles) is one block of the program's writable data,
// made at build time from the dictionaries. All integers little-endian, all
// offsets from the archive's first byte:
//   header: directory offset (16), file count N, two reserved zero words;
//   directory: N entries of 20 bytes (flags -1, name, data, size cell and
//   time cell offsets), then an all-zero end entry;
//   after it, each area 8-byte aligned: N size cells and a zero cell, N time
//   cells and a zero cell, the names, the files' bytes.
#pragma once

#include <cstdint>

struct BuiltinFile {
    int32_t flags;        // the entry's flags (-1)
    const char* name;     // NUL-terminated name in the archive
    uint8_t* data;        // the file's bytes, or null when the entry has none
    const uint32_t* size; // its size cell, or null when the entry has no data
    const uint32_t* time; // its modification time cell (seconds since 1970 UTC)
};

extern uint8_t linkedfiles[]; // generated at build time
extern const uint32_t linkedfiles_size;
extern BuiltinFile* builtin_files; // N + 1 records, the last all zero; never released

// Builds builtin_files from linkedfiles and installs every "*.i18n" entry.
void initLanguages();

// The file table of an archive of length bytes: a heap block of at most N + 1
// records, the last all zero, that the caller keeps; never null. The walk
// stops at the end entry or after N entries; an entry whose name, cells or
// bytes lie outside the archive, or whose cells are not 4-byte aligned (the
// archive itself starts on a multiple of 8), is left out.
BuiltinFile* ReadArchive(uint8_t* archive, uint32_t length);
// Installs the data of every entry named "*.i18n", in any case, as a
// dictionary that is not a heap block. Returns the number installed.
int InstallArchiveLanguages(const BuiltinFile* files);

inline constexpr int kLanguageCount = 10;
extern const char* const langcodes[kLanguageCount]; // "en", "es", "fr", ...
extern const char* const langnames[kLanguageCount]; // "English", "Spanish", ...
