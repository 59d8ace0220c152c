// The README's picture against the editor as it now draws: a layout that breaks shows here.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs the shot program to render a fresh PNG, loads it and the stored one through cairo, and
// counts the pixels that clearly differ. Picture owns its surface; cairo reports a failed load
// through the surface's status and not as null, so ok comes before any size or pixel is read.
struct Picture {
    explicit Picture(const std::string& path)
        : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    uint32_t at(int x, int y) const {
        // Rows are stride bytes apart, which may be more than four times the width.
        const unsigned char* row = cairo_image_surface_get_data(surface) +
                                   static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
        uint32_t pixel = 0;
        std::memcpy(&pixel, row + 4 * x, 4);
        return pixel;
    }
    cairo_surface_t* surface;
};

TEST(EditorPicture, TheReadmePictureIsWhatTheEditorDraws) {
    const std::string out = std::string(TAVIMOR_TEST_OUTPUT) + "/editor.png";
    const std::string command =
        std::string(TAVIMOR_EMULATOR) + " " + TAVIMOR_EDITOR_SHOT + " " + out + " 1 3";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Picture drawn(out);
    const Picture stored(TAVIMOR_README_PICTURE);
    ASSERT_TRUE(drawn.ok() && stored.ok());
    // The loops run over the drawn size and read both pictures with it.
    ASSERT_EQ(drawn.width(), stored.width());
    ASSERT_EQ(drawn.height(), stored.height());
    // Text may be rasterised a little differently elsewhere; a moved control is not.
    long differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const uint32_t a = drawn.at(x, y), b = stored.at(x, y);
            // Shifts 0, 8 and 16 cover the colour bytes and leave out the top one. The break
            // counts a pixel once, however many channels differ.
            for (int shift = 0; shift < 24; shift += 8) {
                const int d =
                    static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
                if (d > 48 || d < -48) {
                    ++differing;
                    break;
                }
            }
        }
    }
    // Integer division: 1100 by 500 pixels would give 550, so 549 may differ.
    EXPECT_LT(differing, drawn.width() * drawn.height() / 1000)
        << "re-render with: tavimor-editor-shot doc/editor.png 1 3, and look at it";
}

} // namespace
