// i18ntools.h -- the build-time translation tools: PO reading, the
// dictionary compiler and the archive packer.
//
// Contract:
// - These run at build time only, never inside the program. They use the
//   runtime's own key function (I18nKey) and packed text (UniPack), so a
//   dictionary they make is keyed exactly as the lookup computes keys.
// - Every refusal names the file and line ("fr.po:12: ...") so that the
//   build error points at what to fix; a refused input yields no output.
// - Functions report by result (0 or -1) and fill caller-given records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- PO files ----

// One entry of a PO file; obsolete ("#~") entries are not kept.
struct PoEntry {
    std::string context;     // msgctxt, when hasContext
    std::string msgid;       // unescaped bytes
    std::string msgidPlural; // msgid_plural, when plural
    std::string msgstr;      // msgstr, or msgstr[0] of a plural entry
    int idLine = 0;          // line of the msgid keyword
    int strLine = 0;         // line of the msgstr keyword
    bool hasContext = false;
    bool plural = false;
    bool fuzzy = false; // "#, fuzzy"
};

struct PoFile {
    std::string name; // as given, used in messages
    std::vector<PoEntry> entries;
};

// Parses PO text. 0 on success; -1 with *error "name:line: what" on a syntax error.
int ParsePo(std::string_view text, const std::string& name, PoFile* po, std::string* error);
// Reads and parses a PO file; as ParsePo, and -1 when the file cannot be read.
int ReadPo(const std::string& path, PoFile* po, std::string* error);

// ---- Texts ----

// The format directives of a text in the format engine's syntax, in order:
// each is "%", the size mark ("ll"; "I64" counts as "ll") and the conversion
// character, so that "%-08lld" gives "%lld" and "%%" gives "%%". A "%" whose
// conversion character is missing at the end gives "%".
std::vector<std::string> FormatDirectives(std::string_view text);

// Converts UTF-8 to packed text (without terminator). 0 on success; -1 on a
// malformed sequence, a surrogate, a character above U+FFFF or a zero byte,
// with *error naming the byte offset.
int Utf8ToPacked(std::string_view utf8, std::string* packed, std::string* error);

// ---- Dictionary compiler ----

// Compiles the translated, non-fuzzy entries of po into a dictionary image
// for the language code (1 to 4 ASCII characters) with the given English
// name. 0 on success; -1 with one "file:line: what" text per fault in *errors
// (directives that differ from the key's, a non-ASCII key, plural or context
// entries, bad UTF-8, a charset other than UTF-8, two translations of one key).
int CompileDictionary(const PoFile& po, const std::string& code, const std::string& name,
                      std::vector<uint8_t>* image, std::vector<std::string>* errors);

// ---- Archive packer ----

struct ArchiveFile {
    std::string name;          // stored name, "fr.i18n"
    std::vector<uint8_t> data; // the file's bytes
    uint32_t time = 0;         // modification time, seconds since 1970 UTC
};

// The linkedfiles layout of the files, in the given order; its length is a multiple of 8.
std::vector<uint8_t> PackArchive(const std::vector<ArchiveFile>& files);
// C++ source that defines linkedfiles (writable, 8-byte aligned) and linkedfiles_size.
std::string ArchiveSource(const std::vector<uint8_t>& archive, const std::string& comment);
