// i18n_bench.cpp -- speed of message lookup and dictionary installation.
//
// i18n hit and miss on the built-in French dictionary (answered from the
// memo of recent lookups), a miss of texts the memo does not hold, beside
// the bare MD5 digest of the same text (the key is that digest) and glibc's
// dgettext on the .mo file msgfmt makes from the same PO file, in a locale
// that translates; and initLanguages, from the archive to nine installed
// dictionaries. The locale and the .mo file are made in a temporary
// directory that is removed at the end.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <benchmark/benchmark.h>
#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive.h"
#include "heap/heap.h"
#include "i18n/i18n.h"

namespace {

namespace fs = std::filesystem;

// A text of 58 bytes that the French dictionary translates, and one it does not hold.
const char* const kHit = "A problem occured while initializing the deployment server";
const char* const kMiss = "A problem occured while initializing the deployment serveR";
const char* const kDomain = "qensetup";

void UninstallAll() {
    while (dictlist != nullptr)
        UninstallLanguage(dictlist->langid);
}

void BM_Md5Digest(benchmark::State& state) {
    uint8_t digest[16];
    for (auto _ : state) {
        const char* text = kHit;
        benchmark::DoNotOptimize(text);
        MD5_CTX context;
        MD5_Init(&context);
        MD5_Update(&context, text, strlen(text));
        MD5_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(BM_Md5Digest);

void Lookup(benchmark::State& state, const char* text, bool wantHit) {
    CurrLangID = LangIdOf("fr");
    if ((i18n(text) != text) != wantHit) state.SkipWithError("unexpected lookup result");
    for (auto _ : state) {
        const char* t = text;
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(i18n(t));
    }
    CurrLangID = 0;
}

void BM_I18nHit(benchmark::State& state) {
    Lookup(state, kHit, true);
}
BENCHMARK(BM_I18nHit);

void BM_I18nMiss(benchmark::State& state) {
    Lookup(state, kMiss, false);
}
BENCHMARK(BM_I18nMiss);

// Misses of texts that the memo of recent lookups does not hold: 1024
// different texts in turn, eight times as many as it keeps.
void BM_I18nMissUnmemoized(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 1024; ++i)
        texts.push_back(std::string(kMiss) + " " + std::to_string(i));
    CurrLangID = LangIdOf("fr");
    size_t at = 0;
    for (auto _ : state) {
        const char* t = texts[at].c_str();
        benchmark::DoNotOptimize(i18n(t));
        at = (at + 1) % texts.size();
    }
    CurrLangID = 0;
}
BENCHMARK(BM_I18nMissUnmemoized);

void BM_DgettextHit(benchmark::State& state) {
    if (dgettext(kDomain, kHit) == kHit) state.SkipWithError("dgettext does not translate here");
    for (auto _ : state) {
        const char* t = kHit;
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(dgettext(kDomain, t));
    }
}
BENCHMARK(BM_DgettextHit);

// From the archive to nine installed dictionaries; the teardown is not timed.
void BM_InitLanguages(benchmark::State& state) {
    UninstallAll();
    for (auto _ : state) {
        initLanguages();
        state.PauseTiming();
        UninstallAll();
        VxFree(builtin_files, Here(tag::Bench));
        builtin_files = nullptr;
        state.ResumeTiming();
    }
    initLanguages();
}
BENCHMARK(BM_InitLanguages);

bool Run(const std::string& command) {
    return system(command.c_str()) == 0;
}

// Makes the French .mo file and a locale under dir and switches to them.
// Returns false when gettext cannot be made to translate.
bool SetUpGettext(const fs::path& dir) {
    const fs::path po = fs::path(__FILE__).parent_path().parent_path() / "runtime/i18n/po/fr.po";
    const fs::path mo = dir / "fr/LC_MESSAGES" / (std::string(kDomain) + ".mo");
    fs::create_directories(mo.parent_path());
    if (!Run("msgfmt -o '" + mo.string() + "' '" + po.string() + "'")) return false;
    setenv("LANGUAGE", "fr", 1);
    bindtextdomain(kDomain, dir.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    // C.UTF-8 is not the C locale, so LANGUAGE is honoured; failing that,
    // compile fr_FR.UTF-8 into the temporary directory.
    if (setlocale(LC_ALL, "C.UTF-8") != nullptr && dgettext(kDomain, kHit) != kHit) return true;
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    if (!Run("localedef -i fr_FR -f UTF-8 '" + (locales / "fr_FR.UTF-8").string() +
             "' 2>/dev/null"))
        return false;
    setenv("LOCPATH", locales.c_str(), 1);
    return setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr && dgettext(kDomain, kHit) != kHit;
}

} // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/i18n_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path dir = pattern;
    if (!SetUpGettext(dir)) fprintf(stderr, "gettext not set up; BM_DgettextHit is skipped\n");
    initLanguages();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
