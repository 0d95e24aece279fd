// answerfile_fuzz.cpp -- libFuzzer target: the answer-file reader on
// arbitrary bytes, and the writer on what the reader took.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "answerfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A short span as well as one with room for every entry.
    AnswerEntry few[2];
    const AnswerScan first = ReadAnswerFile(bytes, few);
    std::vector<AnswerEntry> entries(first.entries);
    const AnswerScan scan = ReadAnswerFile(bytes, entries);
    if (scan.entries != first.entries || scan.fault != first.fault || scan.line != first.line) abort();

    // Every entry is a whole line of the input: "KEY=..." of an exact key,
    // or ALWAYSCONTINUE; lines only go forward.
    uint32_t line = 0;
    bool secret = false;
    for (const AnswerEntry& e : entries) {
        if (e.text.data() < bytes.data() || e.text.data() + e.text.size() > bytes.data() + size) abort();
        if (e.text.find('\n') != std::string_view::npos || e.text.find('\0') != std::string_view::npos)
            abort();
        if (e.line <= line) abort();
        line = e.line;
        if (!e.key) {
            if (e.text != kAlwaysContinue) abort();
            continue;
        }
        if (FindSetupKey(e.text.substr(0, e.text.find('='))) != e.key) abort();
        secret = secret || e.key->kind == KeyKind::Secret;
    }
    if (secret != scan.secret) abort();
    if (scan.fault != AnswerFault::None && scan.line <= line && scan.fault != AnswerFault::TooLarge) abort();
    if (scan.fault != AnswerFault::None) return 0;

    // Written back, the answers read to the same entries, the passwords left out.
    std::vector<RecordedAnswer> answers;
    std::vector<std::string_view> wanted;
    for (const AnswerEntry& e : entries) {
        if (!e.key) continue;
        const std::string_view value = e.text.substr(e.key->name.size() + 1);
        answers.push_back({e.key, value});
        if (e.key->kind != KeyKind::Secret) wanted.push_back(e.text);
    }
    std::vector<char> out(2 * kAnswerFileMax + 4096);
    const SetupKey* refused = nullptr;
    const int64_t length = WriteAnswerFile(answers, out, &refused);
    if (length < 0) {
        // Only a line break (a value that ended in "\r\r\n") keeps a value out.
        bool broken = false;
        for (const RecordedAnswer& a : answers)
            broken = broken || (a.key == refused && !FitsAnswerFile(a.value));
        if (!broken) abort();
        return 0;
    }
    std::vector<AnswerEntry> again(answers.size());
    const AnswerScan back = ReadAnswerFile({out.data(), size_t(length)}, again);
    if (back.fault != AnswerFault::None || back.secret || back.entries != wanted.size()) abort();
    for (size_t i = 0; i < wanted.size(); i++)
        if (again[i].text != wanted[i]) abort();
    return 0;
}
