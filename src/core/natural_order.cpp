#include "core/natural_order.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

namespace markora {

namespace {

/// Below this many names per thread the keys are made on the calling thread alone.
constexpr size_t kNamesPerThread = 20000;
constexpr unsigned kMostThreads = 4;

struct CollatorClose
{
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorClose>;

/// The collator QCollator makes for this locale in numeric, case-insensitive mode, so that
/// the order is the one Qt's own comparison gives.
Collator naturalCollator(const QLocale& wanted)
{
    const QLocale locale = wanted.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : wanted;
    const QByteArray name = locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(name.constData(), &status));
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("no collator for ") + name.constData() + ": " + u_errorName(status));
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status); // case is a tertiary difference
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("collator attributes: ") + u_errorName(status));
    return collator;
}

/// The collation keys of names[first, last) end to end in `bytes`; `ends[i]` ends the key of
/// names[first + i], made of each name past its first `skip` units. ICU keys hold no zero
/// byte but their last.
void makeKeys(const QLocale& locale, const std::vector<QString>& names, int skip, size_t first, size_t last,
    std::string& bytes, std::vector<size_t>& ends)
{
    const Collator collator = naturalCollator(locale);
    ends.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
        const QString& name = names[i];
        const auto* units = reinterpret_cast<const UChar*>(name.utf16()) + skip;
        const int length = name.size() - skip;
        const size_t at = bytes.size();
        size_t room = 16 + 3 * static_cast<size_t>(length);
        bytes.resize(at + room);
        auto size = static_cast<size_t>(ucol_getSortKey(
            collator.get(), units, length, reinterpret_cast<uint8_t*>(&bytes[at]), static_cast<int32_t>(room)));
        if (size > room) {
            bytes.resize(at + size);
            ucol_getSortKey(
                collator.get(), units, length, reinterpret_cast<uint8_t*>(&bytes[at]), static_cast<int32_t>(size));
        }
        bytes.resize(at + size);
        ends.push_back(bytes.size());
    }
}

/// A key as sorted: its first eight bytes past the prefix every key shares, as one number,
/// and where the rest lies.
struct Key
{
    uint64_t head;
    const char* rest;
    uint32_t restLength;
    int name;
};

/// The length of the folder every name lies in, up to and with its last "/": the order of
/// names below one folder is the order of the rest of them, as nothing in a collation joins a
/// "/" with what follows it. Making keys of only the rest halves the work for usual paths.
int sharedFolder(const std::vector<QString>& names)
{
    if (names.empty())
        return 0;
    const QString& first = names[0];
    int shared = first.size();
    for (const QString& name : names) {
        const ushort* units = name.utf16();
        const int limit = std::min(shared, name.size());
        shared = static_cast<int>(std::mismatch(units, units + limit, first.utf16()).first - units);
    }
    return shared == 0 ? 0 : first.lastIndexOf(QLatin1Char('/'), shared - 1) + 1;
}

uint64_t bigEndianHead(const char* bytes, size_t length)
{
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i)
        head = (head << 8) | (i < length ? static_cast<unsigned char>(bytes[i]) : 0u);
    return head;
}

} // namespace

std::vector<int> natural_order(const std::vector<QString>& names, const QLocale& locale)
{
    const size_t count = names.size();
    const int skip = count > 1 ? sharedFolder(names) : 0;
    const size_t threads = std::clamp<size_t>(count / kNamesPerThread, 1, kMostThreads);
    std::vector<std::string> bytes(threads);
    std::vector<std::vector<size_t>> ends(threads);
    const auto part = [&](size_t t) { return count * t / threads; };
    {
        std::vector<std::thread> helpers;
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back([&, t] { makeKeys(locale, names, skip, part(t), part(t + 1), bytes[t], ends[t]); });
        makeKeys(locale, names, skip, part(0), part(1), bytes[0], ends[0]);
        for (std::thread& helper : helpers)
            helper.join();
    }

    std::vector<std::string_view> keys;
    keys.reserve(count);
    for (size_t t = 0; t < threads; ++t) {
        size_t start = 0;
        for (const size_t end : ends[t]) {
            keys.emplace_back(bytes[t].data() + start, end - start);
            start = end;
        }
    }
    // Paths below one folder share a long start of key, which every comparison would read.
    size_t shared = keys.empty() ? 0 : keys[0].size();
    for (const std::string_view key : keys) {
        const size_t limit = std::min(shared, key.size());
        shared = static_cast<size_t>(std::mismatch(key.data(), key.data() + limit, keys[0].data()).first - key.data());
    }
    std::vector<Key> sorted;
    sorted.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string_view key = keys[i].substr(shared);
        const size_t restAt = std::min<size_t>(8, key.size());
        sorted.push_back({bigEndianHead(key.data(), key.size()), key.data() + restAt,
            static_cast<uint32_t>(key.size() - restAt), static_cast<int>(i)});
    }
    std::sort(sorted.begin(), sorted.end(), [&](const Key& a, const Key& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const int c = std::string_view(a.rest, a.restLength).compare(std::string_view(b.rest, b.restLength));
        if (c != 0)
            return c < 0;
        const QString& nameA = names[static_cast<size_t>(a.name)];
        const QString& nameB = names[static_cast<size_t>(b.name)];
        if (nameA != nameB)
            return nameA < nameB;
        return a.name < b.name;
    });
    std::vector<int> order;
    order.reserve(count);
    for (const Key& key : sorted)
        order.push_back(key.name);
    return order;
}

} // namespace markora
