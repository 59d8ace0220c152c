// The interface's texts are UTF-16 in fixed arrays; ours are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvo::vst3 {

// As much of `text` as fits in `capacity` units, always terminated; a malformed byte reads as '?'.
inline void copyUtf16(char16_t* out, size_t capacity, const std::string& text) noexcept {
    if (!out || capacity == 0) return;
    size_t n = 0;
    for (size_t i = 0; i < text.size() && n + 1 < capacity;) {
        const auto c = static_cast<uint8_t>(text[i]);
        uint32_t code = '?';
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            code = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            code = (c & 0x0Fu) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6 |
                   (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
            length = 3;
        }
        out[n++] = static_cast<char16_t>(code);
        i += length;
    }
    out[n] = u'\0';
}

// The text up to its terminator or `capacity` units, in UTF-8; surrogates read as '?'.
inline std::string utf8Of(const char16_t* text, size_t capacity) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; i < capacity && text[i] != u'\0'; ++i) {
        const uint32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xE000) {
            out += '?';
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace kvo::vst3
