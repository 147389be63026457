#include "image_converter/image_conversion.h"
#include "image_converter/image_converter_tab.h"
#include "image_converter/image_test_support.h"
#include "common/worker_jobs.h"
#include "support/app_fixture.h"
#include "support/event_wait.h"
#include "support/window_fit.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using vantrel::testing::AppFixture;
using vantrel::testing::half_transparent_png;
using vantrel::testing::TempDir;

namespace {

QString write_png(const TempDir& tmp, const QString& name, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QString path = tmp.file(name);
    image.save(path, "PNG");
    return path;
}

} // namespace

TEST(ImageConverterTab, StartsWithItsDefaults) {
    AppFixture f;
    const vantrel::ImageConverterState& s = *f.app->image_converter;
    EXPECT_FALSE(s.selected_image_path);
    EXPECT_EQ(s.input_image(), "");
    EXPECT_TRUE(s.input_image_entry->isReadOnly());
    EXPECT_EQ(s.output_image(), "");
    EXPECT_FALSE(s.output_image_entry->isReadOnly());
    EXPECT_EQ(s.preview_label->text(), "No image selected");
    EXPECT_EQ(s.image_status_label->text(), "Ready");
    EXPECT_EQ(s.output_format(), "PNG");
    QStringList options;
    for (int i = 0; i < s.output_format_menu->count(); ++i)
        options << s.output_format_menu->itemText(i);
    EXPECT_EQ(options, QStringList({"PNG", "JPG", "ICO", "BMP", "GIF", "TIFF", "WEBP", "HEIC"}));
    EXPECT_EQ(s.convert_button->text(), "Convert Image");
    EXPECT_EQ(s.input_browse_button->text(), "Browse");
}

TEST(ImageConverterTab, FitsTheStartWindowAndNothingMovesWithPreviewOrStatus) {
    AppFixture f;
    vantrel::ImageConverterState& s = *f.app->image_converter;
    QScrollArea* page = vantrel::testing::show_tab_at_start_size(f, 2);
    vantrel::testing::expect_fully_visible(page, s.image_status_label);
    const QPoint convert = s.convert_button->mapTo(page, QPoint(0, 0));
    f.desktop.file_answers.push_back(write_png(f.tmp, "wide.png", 400, 200));
    vantrel::browse_input_image(*f.app);
    s.image_status_label->setText(vantrel::testing::TWO_LINE_STATUS);
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.preview_label->pixmap().isNull());
    vantrel::testing::expect_fully_visible(page, s.image_status_label);
    EXPECT_EQ(s.convert_button->mapTo(page, QPoint(0, 0)), convert);
}

TEST(ImageConverterTab, BrowsingForAnInputShowsAThumbnailOrSaysWhyNot) {
    AppFixture f;
    vantrel::ImageConverterState& s = *f.app->image_converter;
    const QString wide = write_png(f.tmp, "wide.png", 400, 200);

    f.desktop.file_answers = {wide};
    vantrel::browse_input_image(*f.app);
    const auto dialog = f.desktop.of_kind("open_file").at(0).options;
    ASSERT_EQ(dialog.filters.size(), 2);
    EXPECT_EQ(dialog.filters[0].name, "Image files");
    EXPECT_EQ(dialog.filters[0].patterns,
              "*.jpg *.jpeg *.png *.ico *.bmp *.gif *.tiff *.webp *.heic *.heif");
    EXPECT_EQ(dialog.filters[1].name, "All files");
    EXPECT_EQ(dialog.filters[1].patterns, "*.*");
    EXPECT_EQ(s.selected_image_path, wide);
    EXPECT_EQ(s.input_image(), "wide.png");
    EXPECT_EQ(s.preview_label->pixmap().size(), QSize(100, 50));
    EXPECT_EQ(s.preview_label->text(), "");
    EXPECT_EQ(s.image_status_label->text(), "Image selected");

    vantrel::browse_input_image(*f.app); // cancelled
    EXPECT_EQ(s.selected_image_path, wide);
    EXPECT_EQ(s.preview_label->pixmap().size(), QSize(100, 50));

    const QString broken = f.tmp.write("broken.jpg", "not a picture");
    f.desktop.file_answers = {broken};
    vantrel::browse_input_image(*f.app);
    EXPECT_EQ(s.selected_image_path, broken) << "the selection stays for a conversion attempt";
    EXPECT_EQ(s.input_image(), "broken.jpg");
    EXPECT_TRUE(s.preview_label->pixmap().isNull());
    EXPECT_EQ(s.preview_label->text(), "Preview not available");
    EXPECT_EQ(s.image_status_label->text(),
              "Error loading preview: `" + broken +
                  "' is not a PNG, JPEG, ICO, BMP, GIF, TIFF, WebP or HEIC image");
    EXPECT_TRUE(f.desktop.boxes().empty());
}

TEST(ImageConverterTab, BrowsingForAnOutputOffersTheFormatsExtension) {
    AppFixture f;
    vantrel::ImageConverterState& s = *f.app->image_converter;
    f.desktop.file_answers = {"/pics/out.png"};
    vantrel::browse_output_image(*f.app);
    EXPECT_EQ(s.output_image(), "/pics/out.png");
    s.output_format_menu->setCurrentText("HEIC");
    vantrel::browse_output_image(*f.app); // cancelled
    EXPECT_EQ(s.output_image(), "/pics/out.png");

    const auto dialogs = f.desktop.of_kind("save_file");
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[0].options.default_extension, ".png");
    EXPECT_EQ(dialogs[1].options.default_extension, ".heic");
    EXPECT_EQ(dialogs[0].options.selected_filter, "PNG");
    EXPECT_EQ(dialogs[1].options.selected_filter, "HEIC");
    QStringList filters;
    for (const vantrel::FileFilter& filter : dialogs[0].options.filters)
        filters << filter.name + " " + filter.patterns;
    EXPECT_EQ(filters, QStringList({"PNG *.png", "JPG *.jpg", "ICO *.ico", "BMP *.bmp", "GIF *.gif",
                                    "TIFF *.tiff", "WEBP *.webp", "HEIC *.heic", "All files *.*"}));
}

TEST(ImageConverterTab, ConvertChecksInOrderThenConvertsAndReportsTwice) {
    AppFixture f;
    vantrel::ImageConverterState& s = *f.app->image_converter;
    auto last_box = [&] { return f.desktop.boxes().back(); };
    auto expect_error = [&](const QString& message) {
        EXPECT_EQ(last_box().kind, "error");
        EXPECT_EQ(last_box().title, "Error");
        EXPECT_EQ(last_box().message, message);
        EXPECT_EQ(s.image_status_label->text(), "Error: " + message);
    };

    s.output_image_entry->setText(f.tmp.file("photo.jpeg"));
    QTest::mouseClick(s.convert_button, Qt::LeftButton);
    expect_error("Please select an input image!");

    const QString input = f.tmp.write("in.png", half_transparent_png(40, 20));
    const QString doomed = f.tmp.write("doomed.png", half_transparent_png(4, 4));
    f.desktop.file_answers = {doomed};
    vantrel::browse_input_image(*f.app);
    QFile::remove(doomed);
    vantrel::convert_image(*f.app);
    expect_error("Input image does not exist: " + doomed);

    f.desktop.file_answers = {input};
    vantrel::browse_input_image(*f.app);
    s.output_image_entry->clear();
    vantrel::convert_image(*f.app);
    expect_error("Please specify an output file!");

    const auto wait = [&s] {
        EXPECT_TRUE(vantrel::testing::run_events_until([&s] { return !s.converting; }));
    };
    s.output_image_entry->setText(f.tmp.file("photo.jpeg"));
    s.output_format_menu->setCurrentText("JPG");
    const size_t boxes_before = f.desktop.boxes().size();
    vantrel::convert_image(*f.app);
    const QString jpg = f.tmp.file("photo.jpg");
    EXPECT_EQ(s.output_image(), jpg);
    // While the worker converts, the tab says so and takes no second request.
    EXPECT_EQ(s.image_status_label->text(), "Converting in.png to JPG...");
    EXPECT_FALSE(s.convert_button->isEnabled());
    vantrel::convert_image(*f.app);
    expect_error(vantrel::CONVERSION_RUNNING_TEXT);
    wait();
    EXPECT_TRUE(s.convert_button->isEnabled());
    EXPECT_EQ(f.desktop.boxes().size(), boxes_before + 2);
    EXPECT_EQ(last_box().kind, "info");
    EXPECT_EQ(last_box().title, "Success");
    EXPECT_EQ(last_box().message, "Image converted to " + jpg);
    EXPECT_EQ(s.image_status_label->text(), "Successfully converted to " + jpg);
    EXPECT_TRUE(TempDir::read(jpg).startsWith("\xff\xd8\xff"));

    // A truncated JPEG converts, but the outcome names the damage instead of a success.
    const QString big = f.tmp.write("big.png", half_transparent_png(300, 300));
    ASSERT_FALSE(vantrel::convert_image_file(big, f.tmp.file("whole.jpg"), "JPG"));
    const QByteArray whole = TempDir::read(f.tmp.file("whole.jpg"));
    const QString damaged = f.tmp.write("damaged.jpg", whole.left(whole.size() / 2));
    f.desktop.file_answers = {damaged};
    vantrel::browse_input_image(*f.app);
    s.output_image_entry->setText(f.tmp.file("repaired.png"));
    s.output_format_menu->setCurrentText("PNG");
    vantrel::convert_image(*f.app);
    wait();
    EXPECT_EQ(last_box().kind, "warning");
    EXPECT_TRUE(last_box().message.startsWith("Image converted to " + f.tmp.file("repaired.png")));
    EXPECT_TRUE(s.image_status_label->text().startsWith("'" + damaged + "' is damaged: "))
        << s.image_status_label->text().toStdString();
    EXPECT_TRUE(s.image_status_label->text().endsWith("; the missing part is grey"));
    s.output_image_entry->setText(jpg);

    vantrel::override_heif_enabled(false);
    s.output_format_menu->setCurrentText("HEIC");
    vantrel::convert_image(*f.app);
    wait();
    vantrel::override_heif_enabled(std::nullopt);
    const QString heic = f.tmp.file("photo.heic");
    EXPECT_EQ(s.output_image(), heic) << "the field keeps the forced path after a failure";
    expect_error("Conversion failed: " + vantrel::heif_missing_text());
    EXPECT_FALSE(QFile::exists(heic));
}
