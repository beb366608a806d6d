// SPDX-License-Identifier: MIT
// Draws the SVG icon at the window icon's sizes when the program is built,
// and writes the pixels as C++ arrays: drawing it at every start cost the
// window a large part of its start-up.
//
//   draw_icon ICON.svg OUT.cpp

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_icon ICON.svg OUT.cpp\n");
        return 2;
    }
    QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
    if (!renderer.isValid()) {
        std::fprintf(stderr, "draw_icon: %s: not a valid SVG file\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    // The sizes Qt asks a scalable icon for, and 24 for panels. Not 128: the
    // window hands every size to the X server as it first appears, and 128
    // alone was two thirds of that; docks show the installed SVG anyway.
    constexpr std::array sizes{16, 24, 32, 48, 64};
    std::fprintf(out, "// SPDX-License-Identifier: MIT\n// Drawn by draw_icon from the SVG icon; edit that instead.\n"
                      "#include \"raw_to_bmp.h\"\n\nnamespace {\n");
    for (const int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        std::fprintf(out, "const std::array<std::uint32_t, %d> icon_%d{{", size * size, size);
        // As the image holds them: premultiplied, so that the program can
        // show them without converting.
        for (int y = 0; y < size; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size; ++x) {
                const int k = y * size + x;
                std::fprintf(out, "%s%s0x%08xU", k == 0 ? "" : ",", k % 8 == 0 ? "\n" : "", row[x]);
            }
        }
        std::fprintf(out, "}};\n");
    }
    std::fprintf(out, "}  // namespace\n\nconst std::array<TIconImage, %zu> TForm1::IconImages{{", sizes.size());
    for (const int size : sizes)
        std::fprintf(out, "{%d, icon_%d.data()},", size, size);
    std::fprintf(out, "}};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
