#pragma once
// File names that are not valid UTF-8, kept byte for byte.
//
// Qt 5 turns every file name into a QString through the locale's codec, and its UTF-8 codec
// replaces each invalid byte by U+FFFD, so "l\xff.json" comes back as "l\xef\xbf\xbd.json": a
// file listed in a folder or named on the command line cannot be opened, and a save goes to
// another file. The codec installed here decodes valid UTF-8 exactly as before and keeps each
// invalid byte 0x80-0xFF as the lone surrogate U+DC80-U+DCFF, which it encodes back to the byte.
// Every file name then survives QFile::decodeName / encodeName unchanged, also inside Qt's own
// folder listing, file dialog and settings.

namespace markora {

/// Installs the lossless codec as the locale codec when the locale's codec is UTF-8 (any other
/// locale codec already maps each byte to a character and back). Call once, first in main().
void keep_file_names_byte_exact();

} // namespace markora
