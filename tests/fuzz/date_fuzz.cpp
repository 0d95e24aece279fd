// date_fuzz.cpp -- libFuzzer target: the DATE parsers on a writable copy of
// the input, and the converters on its first eight bytes as a DATE and as a
// day count.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "time/time.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parsers write NULs into their text: each gets its own copy.
    std::string text(reinterpret_cast<const char*>(data), size);
    ParseDateTime(text.data());

    uint32_t a = 0, b = 0, c = 0;
    text.assign(reinterpret_cast<const char*>(data), size);
    if (ParseDate(text.data(), &a, &b, &c) == 0) Check(b >= 1 && b <= 12 && c >= 1 && c <= 31);
    text.assign(reinterpret_cast<const char*>(data), size);
    if (ParseTime(text.data(), &a, &b, &c) == 0) Check(a <= 23 && b <= 59 && c <= 59);

    uint64_t raw = 0;
    std::memcpy(&raw, data, size < 8 ? size : 8);
    uint32_t year, month, day, hour, minute, second;
    DecodeDATE(raw, &year, &month, &day, &hour, &minute, &second);
    Check(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59);
    // Encoding gives the DATE back, its days cut to 32 bits as decoding cut them.
    const uint64_t kept = (raw / 86400 & 0xFFFFFFFF) * 86400 + raw % 86400;
    Check(EncodeDATE(year, month, day, hour, minute, second) == kept);
    char out[16];
    DateToString(raw, out);
    Check(std::strlen(out) <= 15);
    TimeToString(raw, out);
    Check(std::strlen(out) == 8);

    double days;
    std::memcpy(&days, &raw, sizeof days);
    DateFromDayCount(days);
    DateToDayCount(raw);
    return 0;
}
