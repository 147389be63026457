/*
 * Checks the thumbnail size rule by itself and then through real decoding. The inputs are PNG
 * bytes built in code and written to a temporary directory; the JPEG and the icon are made from
 * such files by the converter, so the decoding test needs those conversions to succeed first. A
 * good load must give the expected size and four bytes per pixel, a failed one an error text.
 */
#include "image_converter/image_conversion.h"
#include "image_converter/image_preview.h"
#include "image_converter/image_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::testing::half_transparent_png;
using vantrel::testing::pixel_at;
using vantrel::testing::png_image;
using vantrel::testing::Rgba;
using vantrel::testing::TempDir;

TEST(ThumbnailSize, FitsInTheSquareKeepsTheAspectAndNeverEnlarges) {
    // The longer side shrinks to 100 and the other is rounded: 6000x4000 gives 66.7, so 67, and
    // 200x600 gives 33.3, so 33. For 1000x1 the short side would be 0.1 and is held at 1.
    const std::pair<QSize, QSize> cases[] = {
        {{400, 200}, {100, 50}}, {{60, 40}, {60, 40}},  {{100, 100}, {100, 100}},
        {{200, 600}, {33, 100}}, {{1000, 1}, {100, 1}}, {{6000, 4000}, {100, 67}},
    };
    for (const auto& [size, expected] : cases)
        EXPECT_EQ(thumbnail_size(size), expected) << size.width() << "x" << size.height();
}

TEST(Thumbnail, DecodedPixelsHaveTheThumbnailSizeOfTheStoredImage) {
    TempDir tmp;
    const QString wide = tmp.write("wide.png", half_transparent_png(400, 200));
    const QString small = tmp.write("small.png", half_transparent_png(60, 40));
    // A JPEG is decoded at a reduced scale; its thumbnail still follows the stored size.
    const QString jpeg = tmp.file("photo.jpg");
    ASSERT_FALSE(convert_image_file(
        tmp.write("photo.png",
                  png_image(1000, 750,
                            [](int x, int y) {
                                // The divisors keep both ramps within a byte: 999 / 4 and 749 / 3
                                // are both 249.
                                return Rgba{std::uint8_t(x / 4), std::uint8_t(y / 3), 128, 255};
                            })),
        jpeg, "JPG"));
    // An icon shows its largest image, not its first (16x16) one.
    const QString icon = tmp.file("icon.ico");
    ASSERT_FALSE(convert_image_file(small, icon, "ICO"));

    // The icon comes from a 60x40 picture yet must give 100x100, so the image picked from it is
    // square and at least 100 wide.
    const std::pair<QString, QSize> cases[] = {
        {wide, {100, 50}}, {small, {60, 40}}, {jpeg, {100, 75}}, {icon, {100, 100}}};
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        const ThumbnailOutcome t = load_thumbnail(path);
        ASSERT_TRUE(t.ok) << t.error.toStdString();
        EXPECT_EQ(t.thumbnail.size, expected);
        EXPECT_EQ(t.thumbnail.rgba.size(), expected.width() * expected.height() * 4);
    }
    const ThumbnailOutcome t = load_thumbnail(small);
    // At 60 wide the halves meet at x = 30, and this image is not scaled, so x = 5 is red and x =
    // 55 transparent.
    EXPECT_EQ(pixel_at(t.thumbnail.rgba, 60, 5, 5).r, 255);
    EXPECT_EQ(pixel_at(t.thumbnail.rgba, 60, 55, 5).a, 0);
}

TEST(Thumbnail, UnreadableFilesGiveTheLibrarysText) {
    TempDir tmp;
    const ThumbnailOutcome text = load_thumbnail(tmp.write("notes.png", "not an image"));
    EXPECT_FALSE(text.ok);
    EXPECT_FALSE(text.error.isEmpty());
    const QString gone = tmp.file("gone.png");
    const ThumbnailOutcome missing = load_thumbnail(gone);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(gone)) << missing.error.toStdString();
}
