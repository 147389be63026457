/*
 * Drives the tab as a user would and checks what comes back in the status label, the log, the
 * progress bar, the clipboard and the files on disk. A test fills the widgets held in the tab's
 * state, calls a function such as preview_files or run_copy, and reads the result. Refusals and
 * previews show up at once, but a started job reports through the event loop, so wait_for_jobs has
 * to come before its results are read. Dialog answers are queued in f.desktop or set as the
 * select_items hook before the call that asks for them.
 */
#include "files_to_text/files_to_text_tab.h"
#include "support/app_fixture.h"
#include "support/event_wait.h"
#include "support/window_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using vantrel::testing::AppFixture;
using vantrel::testing::TempDir;

namespace {

struct TabTest : ::testing::Test {
    AppFixture f;
    // A reference into the app owned by f. Members are initialised in declaration order, so f has
    // to stay above it.
    vantrel::FilesToTextState& s = *f.app->files_to_text;
    TempDir work;
    std::vector<int> progress_values;

    TabTest() {
        // QProgressBar emits valueChanged just when the value differs from the current one, so the
        // vector holds the distinct steps in order and writing the same value twice adds nothing.
        // The connection has no context object and lasts as long as the bar does.
        QObject::connect(s.progress, &QProgressBar::valueChanged,
                         [this](int v) { progress_values.push_back(v); });
    }

    // Sets the flags directly instead of going through the pop-up, so the button label has to be
    // refreshed by hand. Earlier ticks stay set.
    void tick(const QStringList& types) {
        for (const QString& t : types)
            s.file_type_vars[t] = true;
        vantrel::update_file_type_label(*f.app);
    }

    // Runs the event loop until no job runs and every posted update has been shown.
    void wait_for_jobs() {
        vantrel::testing::run_events_until(
            [] { return vantrel::running_conversion_jobs().load() == 0; });
        // The job counter can reach zero while updates for the widgets are still queued. Several
        // rounds are run because handling one event can post another.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QString log() const { return s.log_text->toPlainText(); }
    QString status() const { return s.status_label_text->text(); }
};

} // namespace

TEST_F(TabTest, StartValuesAndTypeButtonFollowsTheListOrder) {
    EXPECT_EQ(s.folder_path->text(), QDir::homePath());
    EXPECT_EQ(s.output_file_text->text(), QDir::homePath() + "/NEWEST.txt");
    EXPECT_TRUE(s.overwrite->isChecked());
    EXPECT_FALSE(s.include_subdirs->isChecked());
    EXPECT_EQ(s.file_type_button->text(), "Select File Types");
    EXPECT_EQ(s.output_file_type->currentText(), "txt");
    EXPECT_EQ(s.header_patterns->text(), "^# ,^## ,^### ");
    EXPECT_EQ(s.bullet_patterns->text(), "^-,^\\*,^\\d+\\. ");
    EXPECT_EQ(status(), "Ready");
    // No value at all is a different state from an empty list, which
    // BrowseCancelKeepsEverythingAndEmptySelectionMeansFolderMode covers.
    EXPECT_FALSE(s.selected_files.has_value());

    // Tick md, then py, in the pop-up: the button follows the list's order.
    QTimer::singleShot(0, [this] {
        // A failed ASSERT leaves just this lambda; the test body still carries on after the pop-up
        // closes.
        ASSERT_TRUE(s.file_type_window);
        EXPECT_EQ(s.file_type_window->windowTitle(), "Select File Types");
        EXPECT_EQ(s.file_type_window->size(), QSize(200, 400));
        // The boxes and the button are looked up by object name. If a name changes, findChild
        // returns null and the click crashes instead of failing an expectation.
        s.file_type_window->findChild<QCheckBox*>("md")->click();
        EXPECT_EQ(s.file_type_button->text(), "md");
        s.file_type_window->findChild<QCheckBox*>("py")->click();
        s.file_type_window->findChild<QPushButton*>("ok")->click();
    });
    // The call runs the pop-up's event loop and returns once it is closed, so the clicks must be
    // scheduled before it. The zero timer fires inside that loop.
    vantrel::show_file_type_menu(*f.app);
    EXPECT_EQ(s.file_type_button->text(), "py, md");
    EXPECT_EQ(s.selected_file_types, QStringList({"py", "md"}));

    // Closing with the title bar keeps the ticks.
    QTimer::singleShot(0, [this] {
        // py is still ticked from the first round, so this click unticks it and leaves md alone.
        s.file_type_window->findChild<QCheckBox*>("py")->click();
        s.file_type_window->reject();
    });
    vantrel::show_file_type_menu(*f.app);
    EXPECT_EQ(s.file_type_button->text(), "md");
}

TEST_F(TabTest, FitsTheStartWindowAndAStatusChangeMovesNothing) {
    QScrollArea* page = vantrel::testing::show_tab_at_start_size(f, 0);
    vantrel::testing::expect_fully_visible(page, s.status_label_text);
    vantrel::testing::expect_fully_visible(page, s.bullet_patterns);
    EXPECT_TRUE(s.header_patterns->text().startsWith(s.header_patterns->displayText()));
    const QRect log_area = s.log_text->geometry();
    s.status_label_text->setText(vantrel::testing::TWO_LINE_STATUS);
    // Lets the pending layout work triggered by the longer text run before any geometry is read.
    QCoreApplication::processEvents();
    // Proves that the new text really needs more than one line; otherwise the unchanged log
    // geometry below would show nothing.
    EXPECT_GT(s.status_label_text->heightForWidth(s.status_label_text->width()),
              s.status_label_text->fontMetrics().lineSpacing());
    vantrel::testing::expect_fully_visible(page, s.status_label_text);
    EXPECT_EQ(s.log_text->geometry(), log_area);
}

TEST_F(TabTest, WheelOverTheOutputTypeLeavesItAlone) {
    // An angle delta of -120 is one notch downwards, which a plain QComboBox would take as a step
    // to the next entry. The file name is checked as well, because a type change would rename
    // NEWEST.txt.
    QWheelEvent wheel(QPointF(5, 5), s.output_file_type->mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(s.output_file_type, &wheel);
    EXPECT_EQ(s.output_file_type->currentText(), "txt");
    EXPECT_TRUE(s.output_file_text->text().endsWith("NEWEST.txt"));
}

TEST_F(TabTest, OutputTypeChangeRenamesOnlyDefaultNames) {
    const QString home = QDir::homePath();
    struct Case {
        QString before;
        QString type;
        QString after;
    };
    // The folder part is kept, and a missing one becomes the home folder. NEWEST and the two names
    // containing "_output_" are replaced, while report.txt counts as the user's own name and
    // stays.
    const Case cases[] = {
        {"/data/NEWEST.txt", "md", "/data/NEWEST.md"},
        {"/data/report.txt", "md", "/data/report.txt"},
        {"/data/my_output_1.txt", "md", "/data/NEWEST.md"},
        {"", "pdf", home + "/NEWEST.pdf"},
        {"plain_output_x", "db", home + "/NEWEST.db"},
        {"/data/", "json", "/data/NEWEST.json"},
        {"/data/NEWEST.md", "md", "/data/NEWEST.md"}, // same value written again
    };
    // Just the path is reset per case; the type carries over. The third case therefore asks for md
    // when md is already set, and my_output_1.txt must still be renamed.
    for (const Case& c : cases) {
        s.output_file_text->setText(c.before);
        vantrel::set_output_file_type(*f.app, c.type);
        EXPECT_EQ(s.output_file_text->text(), c.after) << c.before.toStdString();
    }
}

TEST_F(TabTest, RefusalsShowInLogAndStatus) {
    s.folder_path->setText("");
    vantrel::preview_files(*f.app);
    EXPECT_EQ(log(), "Error: Please specify a folder path.\n");
    EXPECT_EQ(status(), "Error: Please specify a folder path.");

    s.folder_path->setText(work.path());
    vantrel::run_copy(*f.app);
    EXPECT_EQ(status(), "Error: Please select at least one file type.");

    // Folder and type are now valid, so the run gets as far as the check of the output path.
    tick({"txt"});
    s.output_file_text->setText("");
    s.overwrite->setChecked(false); // Save As opens and is cancelled
    vantrel::run_copy(*f.app);
    EXPECT_EQ(f.desktop.of_kind("save_file").size(), 1u);
    // An exact match: the messages of the earlier refusals must be gone, so a new run has to start
    // with an empty log.
    EXPECT_EQ(log(), "Error: Please specify an output file.\n");
    EXPECT_EQ(vantrel::running_conversion_jobs().load(), 0);
}

TEST_F(TabTest, JobWithASkippedBinaryAdvancesPerCopiedFile) {
    work.write("src/a.txt", "alpha\n");
    // The explicit length of 7 is needed because the constructor would otherwise stop at the zero
    // byte and write the plain text "bin".
    work.write("src/b.txt", QByteArray("bin\0ary", 7));
    work.write("src/c.txt", "gamma\n");
    s.folder_path->setText(work.file("src"));
    s.output_file_text->setText(work.file("out/combined.txt"));
    tick({"txt"});

    vantrel::run_copy(*f.app);
    // No events have been processed since run_copy, so the job's own updates cannot have replaced
    // this text yet.
    EXPECT_EQ(status(), "Processing...");
    wait_for_jobs();

    // The bar runs to 1000 and there are three files: 1000/3 rounds to 333 and 2000/3 to 667.
    EXPECT_EQ(progress_values, (std::vector<int>{333, 667, 1000}));
    EXPECT_TRUE(
        status().startsWith("All files processed. Output: combined.txt\nSkipped 1 file(s): "))
        << status().toStdString();
    EXPECT_TRUE(status().contains("b.txt"));
    EXPECT_EQ(f.app->output_files,
              QStringList({work.file("out/combined.txt"), work.file("out/combined_manifest.txt")}));
    EXPECT_TRUE(log().contains("Successfully copied: " + work.file("src/a.txt")));

    // The combined text goes to the clipboard with LF line breaks.
    vantrel::copy_to_clipboard(*f.app);
    ASSERT_TRUE(f.desktop.clipboard.has_value());
    EXPECT_TRUE(f.desktop.clipboard->contains("alpha"));
    EXPECT_EQ(status(),
              QString("Copied %1 characters to clipboard").arg(f.desktop.clipboard->size()));
    EXPECT_TRUE(log().endsWith(QString("Copied %1 to clipboard (%2 characters)\n")
                                   .arg(work.file("out/combined.txt"))
                                   .arg(f.desktop.clipboard->size())));
}

TEST_F(TabTest, NoMatchesEndsWithTheCollectionMessageAndNoOutput) {
    work.write("src/a.md", "x");
    s.folder_path->setText(work.file("src"));
    s.output_file_text->setText(work.file("out.txt"));
    tick({"py"});
    vantrel::run_copy(*f.app);
    wait_for_jobs();
    EXPECT_TRUE(status().startsWith("No matching files found in")) << status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(work.file("out.txt")));
    // Finding nothing leaves the bar empty, unlike the existing-output error, which fills it to
    // 1000.
    EXPECT_EQ(s.progress->value(), 0);
    EXPECT_TRUE(f.app->output_files.isEmpty());
}

TEST_F(TabTest, ExistingOutputWithoutOverwriteFillsTheBarWithTheError) {
    work.write("src/a.txt", "x");
    const QString out = work.write("out.txt", "keep me");
    s.folder_path->setText(work.file("src"));
    s.output_file_text->setText(out);
    s.overwrite->setChecked(false);
    tick({"txt"});
    // Seeded so that the isEmpty check below proves the failed run cleared the list; it would hold
    // from the start otherwise.
    f.app->output_files = {"stale"};
    vantrel::run_copy(*f.app);
    wait_for_jobs();
    EXPECT_TRUE(
        log().contains(QString("Error: Output file '%1' exists. Enable overwrite.").arg(out)));
    EXPECT_EQ(s.progress->value(), 1000);
    EXPECT_EQ(status(), "Error: Output file exists");
    EXPECT_TRUE(f.app->output_files.isEmpty());
    EXPECT_EQ(TempDir::read(out), "keep me");
}

TEST_F(TabTest, PdfFormKeepsTheBarEmptyUntilTheFinishAndNamesWhatNoFontHas) {
    // U+0378 is an unassigned code point, so no font is expected to have a glyph for it.
    work.write("src/a.md", "# Title\n- item\ntext \u0378\n");
    s.folder_path->setText(work.file("src"));
    s.output_file_text->setText(work.file("NEWEST.txt"));
    tick({"md"});
    vantrel::set_output_file_type(*f.app, "pdf");
    EXPECT_EQ(s.output_file_text->text(), work.file("NEWEST.pdf"));
    vantrel::run_copy(*f.app);
    wait_for_jobs();
    // A single entry means that no intermediate step was shown, not merely that the bar ended
    // full.
    EXPECT_EQ(progress_values, std::vector<int>{1000});
    EXPECT_TRUE(QFileInfo::exists(work.file("NEWEST.pdf")));
    EXPECT_EQ(status(), "All files processed. Output: NEWEST.pdf\n"
                        "1 character had no font and was drawn as \"?\": U+0378");

    // A PDF is not UTF-8 text: the copy fails with a box.
    vantrel::copy_to_clipboard(*f.app);
    ASSERT_EQ(f.desktop.of_kind("error").size(), 1u);
    EXPECT_TRUE(f.desktop.of_kind("error")[0].message.startsWith("Failed to copy to clipboard: "));
    EXPECT_TRUE(status().startsWith("Error: Failed to copy to clipboard: "));
}

TEST_F(TabTest, CancelStopsTheWriterAndKeepsTheOldOutput) {
    // Names run from f000.txt to f299.txt with 2000 bytes apiece, which gives the job enough work
    // to still be busy when the cancel request arrives.
    for (int i = 0; i < 300; ++i)
        work.write(QString("src/f%1.txt").arg(i, 3, 10, QChar('0')), QByteArray(2000, 'x'));
    work.write("out.txt", "old output");
    s.folder_path->setText(work.file("src"));
    s.output_file_text->setText(work.file("out.txt"));
    tick({"txt"});
    vantrel::run_copy(*f.app);
    vantrel::set_cancel_conversion(*f.app);
    wait_for_jobs();
    EXPECT_EQ(status(), "Conversion cancelled");
    EXPECT_TRUE(log().contains("Cancelled after ")) << log().toStdString();
    EXPECT_TRUE(log().endsWith("Conversion cancelled\n"));
    EXPECT_TRUE(f.app->output_files.isEmpty());
    // The previous output must survive byte for byte, so a job may not touch the target before it
    // is sure to finish.
    EXPECT_EQ(TempDir::read(work.file("out.txt")), "old output");
    EXPECT_FALSE(QFileInfo::exists(work.file("out_manifest.txt")));
}

TEST_F(TabTest, SecondJobForTheSameOutputIsRefusedWhileTheFirstWrites) {
    // The claim stands in for a first job. No real one runs, so the refusal does not depend on
    // timing and the job counter must stay at zero.
    ASSERT_TRUE(vantrel::claim_output(work.file("busy.txt")));
    work.write("src/a.txt", "x");
    s.folder_path->setText(work.file("src"));
    s.output_file_text->setText(work.file("busy.txt"));
    tick({"txt"});
    vantrel::run_copy(*f.app);
    EXPECT_TRUE(status().startsWith("Error: A conversion is already writing"))
        << status().toStdString();
    EXPECT_EQ(vantrel::running_conversion_jobs().load(), 0);
    // Has to name the same path as the claim, or the second run would be refused too.
    vantrel::release_output(work.file("busy.txt"));
    vantrel::run_copy(*f.app);
    wait_for_jobs();
    EXPECT_TRUE(status().startsWith("All files processed."));
}

TEST_F(TabTest, BrowseCancelKeepsEverythingAndEmptySelectionMeansFolderMode) {
    work.write("pick/a.txt", "a");
    work.write("pick/sub/b.txt", "b");
    // Preset so that a cancelled browse can be seen to leave the selection alone.
    s.selected_files = QStringList{"/old/x.txt"};
    const QString old_folder = s.folder_path->text();

    f.desktop.file_answers = {""}; // folder chooser cancelled
    vantrel::browse_folder(*f.app);
    EXPECT_EQ(status(), "Ready");

    // The hook takes the place of the selection dialog. An empty optional means cancelled, while
    // an optional holding an empty list is an accepted answer.
    s.select_items = [](QWidget*, const QString&, bool, bool) {
        return std::optional<QStringList>();
    };
    f.desktop.file_answers = {work.file("pick")};
    vantrel::browse_folder(*f.app);
    EXPECT_EQ(status(), "File selection cancelled");
    // The folder chooser had already returned a new folder, so the path may be stored only after
    // the file selection is accepted too.
    EXPECT_EQ(s.folder_path->text(), old_folder);
    EXPECT_EQ(s.selected_files, QStringList{"/old/x.txt"});

    s.select_items = [this](QWidget*, const QString& folder, bool, bool) {
        return std::optional<QStringList>(QStringList{folder + "/sub/b.txt", folder + "/a.txt"});
    };
    f.desktop.file_answers = {work.file("pick")};
    vantrel::browse_folder(*f.app);
    EXPECT_EQ(status(), "Files selected");
    // Paths are shown relative to the chosen folder and in the order the hook returned them, not
    // sorted.
    EXPECT_EQ(log(), QString("Selected folder: %1\n\nSelected files:\n- sub/b.txt\n- a.txt\n")
                         .arg(work.file("pick")));

    s.select_items = [](QWidget*, const QString&, bool, bool) {
        return std::optional<QStringList>(QStringList());
    };
    f.desktop.file_answers = {work.file("pick")};
    vantrel::browse_folder(*f.app);
    // An optional without a value never equals a list, so this also proves that the empty
    // selection was stored.
    EXPECT_EQ(s.selected_files, QStringList());
    tick({"txt"});
    vantrel::preview_files(*f.app);
    // With an empty selection the folder itself is scanned. Subfolders are off, so sub/b.txt is
    // not listed.
    EXPECT_TRUE(log().endsWith("Files to be processed:\n- a.txt\n")) << log().toStdString();
    EXPECT_EQ(status(), "Preview generated");
}

TEST_F(TabTest, RespectGitignoreBoxSitsOnTheOptionsRowAndReachesEveryCaller) {
    // Unticked at start, beside the other two options and styled like them.
    ASSERT_TRUE(s.respect_gitignore);
    EXPECT_EQ(s.respect_gitignore->text(), "Respect .gitignore");
    EXPECT_FALSE(s.respect_gitignore->isChecked());
    EXPECT_EQ(s.respect_gitignore->parentWidget(), s.include_subdirs->parentWidget());
    EXPECT_EQ(s.respect_gitignore->styleSheet(), s.include_subdirs->styleSheet());
    EXPECT_EQ(s.respect_gitignore->font(), s.include_subdirs->font());

    work.write("proj/.gitignore", "skip.txt\n");
    work.write("proj/keep.txt", "k");
    work.write("proj/skip.txt", "s");
    s.folder_path->setText(work.file("proj"));
    s.output_file_text->setText(work.file("out.txt"));
    tick({"txt"});
    vantrel::preview_files(*f.app);
    // Baseline with the box unticked: it shows that skip.txt would be listed, which gives the
    // later absence its meaning.
    EXPECT_TRUE(log().contains("- skip.txt")) << log().toStdString();

    s.respect_gitignore->setChecked(true);
    vantrel::preview_files(*f.app);
    EXPECT_TRUE(log().contains("Left out by .gitignore: 1\n")) << log().toStdString();
    EXPECT_FALSE(log().contains("- skip.txt")) << log().toStdString();

    vantrel::run_copy(*f.app);
    wait_for_jobs();
    EXPECT_TRUE(log().contains("Left out by .gitignore: 1")) << log().toStdString();
    EXPECT_FALSE(TempDir::read(work.file("out.txt")).contains("skip.txt"));

    bool dialog_asked = false;
    // The last argument carries the state of the box. The hook captures a local by reference, so
    // it must not be called after this test ends.
    s.select_items = [&](QWidget*, const QString&, bool, bool respect) {
        dialog_asked = respect;
        return std::optional<QStringList>();
    };
    f.desktop.file_answers = {work.file("proj")};
    vantrel::browse_folder(*f.app);
    EXPECT_TRUE(dialog_asked);
}

TEST_F(TabTest, CopyWithoutOutputShowsTheErrorBox) {
    s.output_file_text->setText(work.file("none.txt"));
    vantrel::copy_to_clipboard(*f.app);
    // Stops the test before the indexing below if no box was shown.
    ASSERT_EQ(f.desktop.boxes().size(), 1u);
    EXPECT_EQ(f.desktop.boxes()[0].title, "Error");
    EXPECT_EQ(f.desktop.boxes()[0].message,
              "No output file generated yet. Please run 'Convert Files' first.");
    EXPECT_EQ(status(), "Error: No output file to copy");
}
