// site.h -- site ids: the source place that allocates or releases a heap block.
//
// A site id is an unsigned 32-bit value: the high 16 bits are the module's
// three-symbol tag in base 40 (s1 * 1600 + s2 * 40 + s3), the low 16 bits the
// line, 1 to 9999. Every call site passes Here(tag::Module); the value is only
// stored, compared and printed (DecodeDebugId, "%g").
#pragma once

#include <cstdint>

using SiteId = uint32_t;

// Value of one symbol of the 40-symbol alphabet: A-Z, 0-9, '@', '&', '-', blank.
consteval uint16_t SiteSymbol(char c) {
    if (c >= 'A' && c <= 'Z') return uint16_t(c - 'A');
    if (c >= '0' && c <= '9') return uint16_t(26 + c - '0');
    if (c == '@') return 36;
    if (c == '&') return 37;
    if (c == '-') return 38;
    if (c == ' ') return 39;
    throw "not a site-tag symbol"; // a compile error in a constant expression
}

consteval uint16_t SiteTag(const char (&t)[4]) {
    return uint16_t(SiteSymbol(t[0]) * 1600 + SiteSymbol(t[1]) * 40 + SiteSymbol(t[2]));
}

constexpr SiteId MakeSiteId(uint16_t tag, uint32_t line) { return (SiteId(tag) << 16) | line; }

// The tag of every module, kept in one place so that no two modules share one.
namespace tag {
inline constexpr uint16_t Heap = SiteTag("HEA");      // runtime/heap
inline constexpr uint16_t Crypto = SiteTag("CRY");    // OpenSSL memory glue
inline constexpr uint16_t Output = SiteTag("OUT");    // format engine, console sink
inline constexpr uint16_t Errors = SiteTag("ERR");    // irritants
inline constexpr uint16_t Input = SiteTag("INP");     // console input
inline constexpr uint16_t Convert = SiteTag("CNV");   // number conversions
inline constexpr uint16_t CodePage = SiteTag("CPG");  // code pages
inline constexpr uint16_t GrowBuff = SiteTag("GRB");  // growable buffers
inline constexpr uint16_t OsFile = SiteTag("OSF");    // paths and files
inline constexpr uint16_t OsDir = SiteTag("OSD");     // directories and locks
inline constexpr uint16_t OsProc = SiteTag("OSP");    // child processes
inline constexpr uint16_t OsDev = SiteTag("OSV");     // raw devices
inline constexpr uint16_t I18n = SiteTag("I18");      // message dictionaries
inline constexpr uint16_t Archive = SiteTag("ARC");   // built-in file archive
inline constexpr uint16_t Setup = SiteTag("SET");     // setup driver
inline constexpr uint16_t SetupDb = SiteTag("SDB");   // Java and database dialogue
inline constexpr uint16_t SetupCnf = SiteTag("SCF");  // configuration files
inline constexpr uint16_t SetupSvc = SiteTag("SSV");  // initialisation and services
inline constexpr uint16_t Tools = SiteTag("TLS");     // build-time tools
inline constexpr uint16_t Test = SiteTag("TST");      // tests
inline constexpr uint16_t Bench = SiteTag("BEN");     // benchmarks
} // namespace tag

// Site id of the calling line in the module tagged t: VxMalloc(n, Here(tag::Output)).
// (__builtin_LINE, not std::source_location: clang 14, which builds the fuzz
// targets, has no std::source_location with this standard library.)
consteval SiteId Here(uint16_t t, uint32_t line = __builtin_LINE()) {
    if (line < 1 || line > 9999) throw "source line outside 1..9999";
    return MakeSiteId(t, line);
}
