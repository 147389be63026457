#include "files_to_text/docx_builder.h"
#include "support/bounded_child.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "text_to_pdf/preprocess.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

using testing::run_bounded;
using testing::TempDir;

const QStringList HEADERS = {QStringLiteral("^# ")};
const QStringList BULLETS = {QStringLiteral("^-")};

// Each input with the number of blocks it gives and its first and last block texts,
// checked in a child under a memory ceiling and a deadline.
TEST(HostileDocuments, LargeCraftedInputsStayLinearAndBounded) {
    TempDir dir;
    // 300,000 keys, the last one repeated: it keeps its first place, takes the last value.
    QByteArray wide = "{\"dup\": 0";
    for (int i = 0; i < 300'000; ++i)
        wide += ", \"k" + QByteArray::number(i) + "\": " + QByteArray::number(i);
    wide += ", \"dup\": 9}";
    const QString json = dir.write("wide.json", wide);

    // Two million empty paragraphs compress to some 20 KB.
    std::string empty;
    for (int i = 0; i < 2'000'000; ++i)
        empty += "<w:p/>";
    const QString blank = dir.file("blank.docx");
    ASSERT_TRUE(testing::write_docx(blank, empty + "<w:p><w:r><w:t>end</w:t></w:r></w:p>"));
    // Ten million are more elements than a document is allowed.
    for (int i = 0; i < 8'000'000; ++i)
        empty += "<w:p/>";
    const QString huge = dir.file("huge.docx");
    ASSERT_TRUE(testing::write_docx(huge, empty));
    std::string().swap(empty);

    const struct {
        QString path;
        size_t blocks;
        QString first_after_name, last;
    } cases[] = {
        {json, 300'004, "{", "}"},
        {blank, 3, "", "end"},
        {huge, 1,
         "[Error processing huge.docx: word/document.xml holds more than 4000000 "
         "elements]",
         ""},
    };
    for (const auto& c : cases) {
        const auto run = run_bounded("preprocess", 1024, 30, [&]() -> std::string {
            const std::vector<ContentBlock> blocks = preprocess_file(c.path, HEADERS, BULLETS);
            if (blocks.size() != c.blocks)
                return "blocks: " + std::to_string(blocks.size()) + " " +
                       blocks.front().text.toStdString();
            if (c.blocks == 1)
                return blocks[0].text == c.first_after_name ? "" : blocks[0].text.toStdString();
            if (blocks[1].text != c.first_after_name || blocks.back().text != c.last)
                return "texts: " + blocks[1].text.toStdString() + " / " +
                       blocks.back().text.toStdString();
            return {};
        });
        EXPECT_EQ(run.error, "") << c.path.toStdString();
    }

    const std::vector<ContentBlock> blocks = preprocess_file(json, HEADERS, BULLETS);
    EXPECT_EQ(blocks[2].text, "  \"dup\": 9,");
    EXPECT_EQ(blocks[blocks.size() - 2].text, "  \"k299999\": 299999");
}

TEST(HostileDocuments, PipesAndDevicesBecomeAnErrorParagraphAtOnce) {
    TempDir dir;
    auto inputs = testing::special_inputs(dir, ".txt");
    ASSERT_FALSE(inputs.empty());
    // This process's standard input may be a terminal or a file.
    inputs.pop_back();
    const QString json = dir.file("pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(json).constData(), 0600), 0);
    inputs.emplace_back(json, "a named pipe");
    for (const auto& [path, kind] : inputs) {
        const auto run = run_bounded("special input", 512, 10, [&]() -> std::string {
            const auto blocks = preprocess_file(path, HEADERS, BULLETS);
            const QString expected = QStringLiteral("[Error processing %1: '%2' is %3, not a "
                                                    "regular file]")
                                         .arg(QFileInfo(path).fileName(), path, kind);
            return blocks.size() == 1 && blocks[0].text == expected ? ""
                                                                    : blocks[0].text.toStdString();
        });
        EXPECT_EQ(run.error, "") << path.toStdString();
    }
}

} // namespace
} // namespace vantrel
