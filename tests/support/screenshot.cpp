// Screenshots of windows for tests, written as PNG files (to look at, not to compare).
#include "tests/support/screenshot.h"

#include "core/text.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Copies a window's rectangle from the screen and encodes it as a PNG held in memory, which is
// written to disk in one go. The pixels pass from a bitmap to BGRA rows, then to RGB rows, then
// through zlib into the image chunk. Numbers are stored with the most significant byte first.
static void put_u32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers the type and the data.
static void put_chunk(std::string &out, const char *type, const std::string &data) {
    put_u32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

bool save_window_png(HWND window, const std::string &path) {
    RECT r;
    if (!GetWindowRect(window, &r))
        return false;
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The source is the screen, so whatever covers the window is in the picture too.
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {sizeof info, w, -h, 1, 32, BI_RGB}; // top-down BGRA rows
    // Four bytes per pixel keep each row a multiple of four, so rows need no padding.
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    bool ok = GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO *>(&info),
                        DIB_RGB_COLORS) == h;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!ok)
        return false;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < w; ++x) {
            const unsigned char *p = &pixels[(size_t(y) * w + x) * 4];
            raw += char(p[2]);
            raw += char(p[1]);
            raw += char(p[0]);
        }
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress(reinterpret_cast<Bytef *>(&packed[0]), &packed_size,
                 reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size())) != Z_OK)
        return false;
    // compress has replaced the upper bound in packed_size with the real length.
    packed.resize(packed_size);
    std::string header;
    put_u32(header, uint32_t(w));
    put_u32(header, uint32_t(h));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", std::string());
    FILE *f = _wfopen(utf8_to_wide(path).c_str(), L"wb");
    if (!f)
        return false;
    bool written = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write; its own failure
    // counts too, since buffered bytes may be written only then.
    return fclose(f) == 0 && written;
}
