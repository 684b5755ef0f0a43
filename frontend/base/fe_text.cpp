// Text as the file layer hands it on: trimmed, and cut where no UTF-8 sequence breaks.
#include "frontend/base/fe_files.h"

#include <cstring>

void fe_trim(char* text) {
    size_t start = 0;
    while (text[start] == ' ' || text[start] == '\t') ++start;
    if (start > 0) std::memmove(text, text + start, std::strlen(text + start) + 1);
    size_t length = std::strlen(text);
    while (length > 0) {
        const char c = text[length - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        text[--length] = '\0';
    }
}

size_t fe_utf8_cut(const char* text, size_t limit) {
    const size_t length = std::strlen(text);
    if (length <= limit) return length;
    size_t cut = limit;
    // Back up while the first dropped byte continues a sequence begun before the cut.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}
