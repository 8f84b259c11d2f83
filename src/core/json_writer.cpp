/*
 * Turns JSON values into indented UTF-8 text and hands it to a sink in chunks. Callers either pass
 * a whole value or build a document from begin, key, value and end calls; both routes append to
 * one shared buffer, which goes to the sink once it reaches the chunk size. A stack of open levels
 * supplies the indentation and decides where commas go, so begin and end calls must pair up. A
 * last call to finish() is needed to push out what is still buffered.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace markora {

namespace {

// Text goes to the sink in pieces of about this size: large enough that the sink's own cost
// vanishes, small enough that a big document is never held twice.
constexpr size_t kChunk = 1 << 16;

// Decimal exponents outside [kMinPlain, kMaxPlain] are written in exponent notation.
constexpr int kMinPlain = -4;
// With these bounds 1e15 is written as 1000000000000000.0 and 1e16 as 1e+16.
constexpr int kMaxPlain = 15;

/// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
/// nothing above U+10FFFF) starting at `p`, or 0 when there is none.
size_t utf8Length(const unsigned char* p, size_t available)
{
    const unsigned char c = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first so that p[1] is not read past the end of a sequence that was cut
    // short.
    if (available < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

// Reports the lead byte of the bad sequence and its index within this one string, even when a
// later byte is the one that breaks the rules.
[[noreturn]] void notUtf8(const unsigned char* text, size_t at)
{
    char message[64];
    std::snprintf(message, sizeof message, "invalid UTF-8 byte at index %zu: 0x%02X", at, text[at]);
    throw JsonWriteError(message);
}

} // namespace

void append_json_float(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest round-trip digits, as d.ddde±XX; only their placement is ours.
    char sci[32];
    const char* const end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int count = 0;
    digits[count++] = *p++;
    if (*p == '.')
        for (++p; *p != 'e'; ++p)
            digits[count++] = *p;
    // Points at the 'e'. The sign after it is skipped and applied by hand, because from_chars does
    // not accept a leading plus.
    const char* const exponentAt = p;
    int exponent = 0;
    std::from_chars(exponentAt + 2, end, exponent);
    if (exponentAt[1] == '-')
        exponent = -exponent;
    if (exponent < kMinPlain || exponent > kMaxPlain) {
        out.append(sci, static_cast<size_t>(end - sci));
        return;
    }

    char plain[48];
    char* q = plain;
    if (negative)
        *q++ = '-';
    if (exponent < 0) {
        *q++ = '0';
        *q++ = '.';
        // The exponent counts the point's zero too: 0.00012 is 1.2e-04, so three zeros follow the
        // point before the digits 12.
        for (int i = -1; i > exponent; --i)
            *q++ = '0';
        for (int i = 0; i < count; ++i)
            *q++ = digits[i];
    } else {
        // Digits before the point. 1234.5 has exponent 3, so four digits go in front and the 5
        // after; 1e15 has a single digit and is padded with fifteen zeros.
        const int whole = exponent + 1;
        for (int i = 0; i < whole; ++i)
            *q++ = i < count ? digits[i] : '0';
        *q++ = '.';
        if (count <= whole)
            *q++ = '0';
        for (int i = whole; i < count; ++i)
            *q++ = digits[i];
    }
    out.append(plain, static_cast<size_t>(q - plain));
}

JsonWriter::JsonWriter(Sink sink, int indent)
    : sink(std::move(sink))
    , indent(indent < 0 ? 0 : indent)
{
    buffer.reserve(kChunk + 1024);
}

void JsonWriter::beginObject()
{
    beforeValue();
    buffer += '{';
    levels.push_back({true});
}

// Needs an open level. The level is copied before the pop, and popping first puts the closing
// brace at the parent's indentation; an empty object stays {} on one line.
void JsonWriter::endObject()
{
    const Level level = levels.back();
    levels.pop_back();
    if (!level.empty)
        newline(levels.size());
    buffer += '}';
    flushIfFull();
}

void JsonWriter::beginArray()
{
    beforeValue();
    buffer += '[';
    levels.push_back({false});
}

void JsonWriter::endArray()
{
    const Level level = levels.back();
    levels.pop_back();
    if (!level.empty)
        newline(levels.size());
    buffer += ']';
    flushIfFull();
}

// Must be called inside an open level. It writes the comma and line break itself, then sets
// afterKey so that the value that follows adds neither.
void JsonWriter::key(std::string_view name)
{
    Level& level = levels.back();
    if (!level.empty)
        buffer += ',';
    level.empty = false;
    newline(levels.size());
    writeString(name);
    buffer += ": ";
    afterKey = true;
}

void JsonWriter::value(const Json& value)
{
    beforeValue();
    writeValue(value, levels.size());
    flushIfFull();
}

void JsonWriter::value(std::string_view text)
{
    beforeValue();
    writeString(text);
    flushIfFull();
}

// Without this overload and the next, a std::string or a literal would convert equally well to
// Json and to string_view, and the call would be ambiguous.
void JsonWriter::value(const std::string& text)
{
    value(std::string_view(text));
}

void JsonWriter::value(const char* text)
{
    value(std::string_view(text));
}

// Also used for flushing midway, so it does not check that all levels are closed. The buffer is
// cleared right after the call, so the sink must not keep the view.
void JsonWriter::finish()
{
    if (!buffer.empty())
        sink(buffer);
    buffer.clear();
}

void JsonWriter::beforeValue()
{
    if (afterKey || levels.empty()) {
        afterKey = false;
        return;
    }
    Level& level = levels.back();
    if (!level.empty)
        buffer += ',';
    level.empty = false;
    newline(levels.size());
}

// With an indent of 0 the line break is still written. The run of spaces is kept and grown to
// twice the need, so deeper levels seldom resize it.
void JsonWriter::newline(size_t depth)
{
    buffer += '\n';
    const size_t width = depth * static_cast<size_t>(indent);
    if (spaces.size() < width)
        spaces.resize(width * 2, ' ');
    buffer.append(spaces.data(), width);
}

// Recurses with its own depth and leaves the level stack alone; value() starts it at the current
// stack size so nested lines match the surrounding document.
void JsonWriter::writeValue(const Json& value, size_t depth)
{
    switch (value.type()) {
    case Json::value_t::object: {
        if (value.empty()) {
            buffer += "{}";
            return;
        }
        buffer += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                buffer += ',';
            first = false;
            newline(depth + 1);
            writeString(it.key());
            buffer += ": ";
            writeValue(it.value(), depth + 1);
        }
        newline(depth);
        buffer += '}';
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            buffer += "[]";
            return;
        }
        buffer += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first)
                buffer += ',';
            first = false;
            newline(depth + 1);
            writeValue(element, depth + 1);
        }
        newline(depth);
        buffer += ']';
        // Flushing after each nested array keeps a large value from piling up in the buffer before
        // value() gets to flush.
        flushIfFull();
        return;
    }
    case Json::value_t::string:
        writeString(value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        buffer += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        buffer += "null";
        return;
    case Json::value_t::number_integer: {
        char digits[24];
        buffer.append(digits, std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr);
        return;
    }
    // Kept apart from the signed case so that numbers above the int64 maximum keep their value.
    case Json::value_t::number_unsigned: {
        char digits[24];
        buffer.append(digits, std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr);
        return;
    }
    case Json::value_t::number_float:
        append_json_float(buffer, value.get<double>());
        return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw JsonWriteError(std::string("a ") + value.type_name() + " value has no JSON text");
}

// Copies stretches that need no escaping in one go and breaks them only at quotes, backslashes and
// control characters. Valid multi-byte sequences stay inside the stretch unescaped; invalid ones
// throw, by which time earlier text may already have reached the sink.
void JsonWriter::writeString(std::string_view text)
{
    static const char* const kHex = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    buffer += '"';
    size_t start = 0; // first byte not yet copied
    const auto copyRun = [&](size_t to) {
        if (to - start >= kChunk) {
            // Long plain text (embedded images) goes to the sink as it stands.
            finish();
            // The buffer, opening quote included, had to go out first, or this text would overtake
            // it.
            sink(text.substr(start, to - start));
        } else {
            buffer.append(text.data() + start, to - start);
        }
    };
    size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const size_t length = utf8Length(p + i, size - i);
            if (length == 0)
                notUtf8(p, i);
            i += length;
            continue;
        }
        copyRun(i);
        buffer += '\\';
        switch (c) {
        case '"':
            buffer += '"';
            break;
        case '\\':
            buffer += '\\';
            break;
        case '\b':
            buffer += 'b';
            break;
        case '\f':
            buffer += 'f';
            break;
        case '\n':
            buffer += 'n';
            break;
        case '\r':
            buffer += 'r';
            break;
        case '\t':
            buffer += 't';
            break;
        default:
            buffer += "u00";
            buffer += kHex[c >> 4];
            buffer += kHex[c & 0xF];
        }
        start = ++i;
    }
    copyRun(size);
    buffer += '"';
}

void JsonWriter::flushIfFull()
{
    if (buffer.size() >= kChunk)
        finish();
}

std::string to_json_text(const Json& value, int indent)
{
    std::string text;
    // The sink appends to the local string by reference; a short document reaches it only through
    // finish().
    JsonWriter writer([&text](std::string_view chunk) { text.append(chunk); }, indent);
    writer.value(value);
    writer.finish();
    return text;
}

} // namespace markora
