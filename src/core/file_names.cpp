/*
 * Makes Qt's locale conversion lossless for file names that are not valid UTF-8. Decoding checks
 * each sequence and turns a byte that starts no valid one into a lone low surrogate; encoding
 * turns that surrogate back into the byte. Valid text converts as ordinary UTF-8. The codec takes
 * effect only once it is installed as the locale codec.
 */
#include "core/file_names.h"

#include <QTextCodec>

namespace markora {

namespace {

constexpr ushort kEscapeBase = 0xDC00; // an invalid byte b becomes U+DC00 + b (b >= 0x80)

/// The length of the valid UTF-8 sequence at `s` (at most `left` bytes), or 0 when invalid.
int validSequence(const unsigned char* s, int left, uint& codePoint)
{
    const unsigned char lead = s[0];
    int length = 0;
    uint minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (length > left)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        // Surrogates must be refused below, as ED B3 A9 would give U+DCE9, the escape of the
        // single byte E9.
        codePoint = (codePoint << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

class ByteExactUtf8Codec final : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (byte-exact file names)"); }
    int mibEnum() const override { return -106; } // no registered MIB number: never found by MIB

protected:
    // The converter state is ignored, so a sequence split between two calls is escaped byte by
    // byte.
    QString convertToUnicode(const char* in, int length, ConverterState*) const override
    {
        QString out;
        out.reserve(length);
        const auto* bytes = reinterpret_cast<const unsigned char*>(in);
        int i = 0;
        while (i < length) {
            uint codePoint = 0;
            const int n = validSequence(bytes + i, length - i, codePoint);
            if (n == 0) {
                // Only one byte is consumed, so decoding resumes at the very next one: E9 41
                // becomes U+DCE9, then "A".
                out.append(QChar(static_cast<ushort>(kEscapeBase + bytes[i])));
                ++i;
                continue;
            }
            if (QChar::requiresSurrogates(codePoint)) {
                out.append(QChar(QChar::highSurrogate(codePoint)));
                out.append(QChar(QChar::lowSurrogate(codePoint)));
            } else {
                out.append(QChar(static_cast<ushort>(codePoint)));
            }
            i += n;
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState*) const override
    {
        QByteArray out;
        out.reserve(length);
        int runStart = 0;
        const auto flushRun = [&](int end) {
            if (end > runStart)
                out.append(QString::fromRawData(in + runStart, end - runStart).toUtf8());
        };
        for (int i = 0; i < length; ++i) {
            const ushort unit = in[i].unicode();
            // A low surrogate after a high one is half of a real character: U+1F4E9 is D83D DCE9,
            // and its second unit must not become the byte E9.
            const bool escaped
                = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF && !(i > 0 && in[i - 1].isHighSurrogate());
            if (!escaped)
                continue;
            flushRun(i);
            out.append(static_cast<char>(unit - kEscapeBase));
            runStart = i + 1;
        }
        flushRun(length);
        return out;
    }
};

} // namespace

void keep_file_names_byte_exact()
{
    QTextCodec* current = QTextCodec::codecForLocale();
    // 106 is the MIB number of UTF-8. Other locales keep their codec, and a repeated call stops
    // here because the installed codec reports -106.
    if (!current || current->mibEnum() != 106)
        return;
    // Qt owns every codec once constructed and deletes it at exit.
    static QTextCodec* const codec = new ByteExactUtf8Codec;
    QTextCodec::setCodecForLocale(codec);
}

} // namespace markora
