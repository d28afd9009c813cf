#pragma once
// UTF-8, strictly: the encoder, and the check of one sequence.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravell {

// Appends a code point (up to U+10FFFF; a surrogate too, for lossless
// round trips of Windows names) in UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);

// Length of the valid UTF-8 sequence at s[i], or 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8SequenceAt(std::string_view s, size_t i);

// The text with every byte outside valid UTF-8 replaced by U+FFFD, as the
// desktop's file tools show a name.
std::string ValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Whether the valid sequence of n bytes at s[i] is a control character:
// C0, DEL or C1.
bool IsControlSequence(std::string_view s, size_t i, size_t n);

// Text as Windows shows it: what can't be shown as it is (an unpaired
// surrogate, a stray byte, a control character) becomes U+FFFD, once for
// each UTF-16 unit or stray byte. For paths, and for names chosen by
// others (a program's, an account's), on Windows.
std::string ShownAsWindowsDoes(std::string_view text);

// The text with each ASCII control character (and DEL) replaced by "?":
// for names chosen by others (a process's, a client machine's), which must
// never drive a terminal or break a log line.
std::string ControlsAsQuestionMarks(std::string text);

}  // namespace dravell
