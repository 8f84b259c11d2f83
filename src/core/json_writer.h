#pragma once
// The written form of the program's JSON files: pretty-printed like the JSON library's own
// `dump(2, ' ', false)`, but every float spelled in the shortest form that reads back to the same
// double, so that equal values always give equal bytes.
#include "core/json.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace markora {

/// A value that JSON text cannot hold: text that is not UTF-8, or a binary value.
class JsonWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Appends the shortest decimal spelling of `value` that reads back to the same double, always
/// with a decimal point or an exponent: plain digits for decimal exponents from −4 to 15
/// (`0.0001`, `100000.0`, `-0.0`), otherwise `d.ddde±XX` with at least two exponent digits
/// (`1e-05`, `1e+16`). NaN and infinities have no JSON spelling and are written as null.
void append_json_float(std::string& out, double value);

/// Writes JSON text in pieces to a sink: every member and element on a line of its own, indented
/// by `indent` spaces per level, `{}` and `[]` for empty containers, non-ASCII text as UTF-8.
/// Members are written in the order given; the writer does not check that keys are unique.
class JsonWriter
{
public:
    /// Receives the text in order, in chunks of about 64 KiB and at `finish`.
    using Sink = std::function<void(std::string_view)>;

    explicit JsonWriter(Sink sink, int indent = 2);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    /// The key of the next member of the innermost object.
    void key(std::string_view name);
    /// A whole value: integers stay integers, floats take their shortest spelling.
    /// Throws JsonWriteError for text that is not UTF-8 and for binary values.
    void value(const Json& value);
    /// A text value, without building a JSON value for it (large Base64 text, for instance).
    void value(std::string_view text);
    void value(const std::string& text);
    void value(const char* text);
    /// Hands the rest of the text to the sink; call once after the last value.
    void finish();

private:
    struct Level
    {
        bool object;
        bool empty = true;
    };

    void beforeValue();
    void newline(size_t depth);
    void writeValue(const Json& value, size_t depth);
    void writeString(std::string_view text);
    void flushIfFull();

    Sink sink;
    int indent;
    std::string buffer;
    std::string spaces; ///< indentation source, grown on demand
    std::vector<Level> levels;
    bool afterKey = false;
};

/// `value` as a whole JSON text in the writer's form.
std::string to_json_text(const Json& value, int indent = 2);

} // namespace markora
