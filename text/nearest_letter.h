// The nearest letters of a Latin letter that CP437 lacks: the letter
// without its accent (ş -> s, ễ -> e, Ł -> L), or two letters where one
// stands for them (Œ -> OE, Þ -> Th, ẞ -> SS). The import of other
// programs' files and typing on the card use it alike.
#pragma once

namespace text {

// The letters without accents of u when u is a Latin letter with one (or
// one of Ø Ł Đ Þ Œ ...), else nullptr: one to two ASCII letters. Letters
// CP437 has (ä, é ...) are listed too; callers try CP437 first.
const char* lettersWithoutAccent(char32_t u);

}  // namespace text
