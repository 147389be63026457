/*
 * Tests a stream whose header states the length of the whole text, a number known only after the
 * body is written. Each test opens an OutputStream in a temporary folder, writes a header, starts
 * the count field with a function that gives an estimate, and then adds the body. The tests that
 * complete an output call finish_with_count() and then commit(); until commit() the old content of
 * the path stays.
 */
#include "files_to_text/output_stream.h"
#include "files_to_text/qstring_printer.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vantrel {
namespace {

using testing::TempDir;

// What the stream must leave for a header, the count field and a body given in pieces.
struct Job {
    const char* name;
    qsizetype buffer;
    std::vector<QByteArray> body; // written with write_utf8, in these pieces
    qint64 estimate_offset;       // added to the true count for the estimate
    // Expected body_moved(). The long body's true count is 15 + 12,300 = 12,315, five digits;
    // estimates of 1,315 and 1,012,315 have another width, so the text after the field must shift.
    bool moves;
};

TEST(OutputStream, FillsTheCountWithoutMovingTheBodyUnlessTheEstimateMissesItsDigits) {
    const QByteArray line(40, 'x');
    const QByteArray long_body = (line + "\r\n").repeated(300); // 12,600 bytes as written
    const std::vector<Job> jobs = {
        {"fits the buffer", 1 << 20, {long_body}, 0, false},
        {"right digits", 64, {long_body}, 0, false},
        {"estimate one digit short", 64, {long_body}, -11000, true},
        {"estimate one digit long", 64, {long_body}, 1000000, true},
        {"CR LF cut between pieces and buffers",
         8,
         {"ab\r", "\ncd\r", "\r\n", "\u00e9\r"},
         0,
         false},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        TempDir dir;
        const QString path = dir.file("out.txt");
        QByteArray body;
        for (const QByteArray& piece : job.body)
            body += piece;
        QByteArray normal = body;
        // CR LF goes first: replacing single CRs before it would turn each pair into two line
        // feeds.
        normal.replace("\r\n", "\n").replace('\r', '\n');
        // The field counts as one character however many digits fill it, so the total does not
        // depend on its own length.
        const qint64 header_chars = 12 + 1 + 2; // "Count: ", the field, "\n\n"
        // Counts code points, not bytes: in the last job U+00E9 is two bytes but one character,
        // and the total is 15 + 9 = 24.
        const qint64 total = header_chars + QString::fromUtf8(normal).toUcs4().size();

        OutputStream out(path, OutputKind::named, job.buffer);
        out.write(u"Head\nCount: ");
        out.begin_count_field([&] { return total + job.estimate_offset; });
        out.write(u"\n\n");
        for (const QByteArray& piece : job.body)
            out.write_utf8(piece.constData(), piece.size());
        out.finish_with_count();
        out.commit();

        EXPECT_EQ(out.char_count(), total);
        EXPECT_EQ(out.body_moved(), job.moves);
        EXPECT_EQ(TempDir::read(path),
                  "Head\nCount: " + QByteArray::number(total) + "\n\n" + normal);
    }
}

// Text placed straight into the buffer, as an input is read.
void put(OutputStream& out, const char* piece) {
    // A piece must fit in these 16 bytes; the longest used here has 11.
    char* room = out.reserve(16);
    const qsizetype n = qsizetype(std::strlen(piece));
    std::memcpy(room, piece, size_t(n));
    out.commit_utf8(n);
}

TEST(OutputStream, ReplacesTheFileOnlyOnCommitAndLeavesNothingBesideIt) {
    TempDir dir;
    const QString path = dir.write("out.txt", "previous output");
    {
        // The inner block destroys the stream before the file is read below.
        OutputStream out(path, OutputKind::named, 32);
        out.write(u"Count: ");
        out.begin_count_field([] { return 999; });
        for (const char* piece : {"0123456789\r", "\n0123456789", "0123456789", "0123456789"})
            put(out, piece);
        // The CR LF split over the first two pieces counts once, so 42 bytes give 41 characters.
        EXPECT_EQ(out.char_count(), 7 + 1 + 41);
        // Destroyed unfinished, as when a later write fails.
    }
    EXPECT_EQ(TempDir::read(path), "previous output");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"out.txt"});
}

TEST(OutputStream, RewindTakesBackWhatFollowedTheMarkOnDiskOrInTheBuffer) {
    // The 44 bytes dropped below overflow a buffer of 8 but fit in one of 1024.
    for (const qsizetype buffer : {qsizetype(8), qsizetype(1024)}) {
        SCOPED_TRACE(buffer);
        TempDir dir;
        const QString path = dir.file("out.txt");
        OutputStream out(path, OutputKind::named, buffer);
        out.write(u"Count: ");
        out.begin_count_field([] { return 99; });
        out.write(u"\nkept\n");
        const OutputStream::Mark mark = out.mark();
        const QByteArray dropped = "dropped text that outgrows the small buffer\r";
        out.write_utf8(dropped.constData(), dropped.size());
        EXPECT_TRUE(out.at_line_start());
        out.rewind(mark);
        put(out, "again");
        EXPECT_FALSE(out.at_line_start());
        out.finish_with_count();
        out.commit();
        // 7 for "Count: ", 1 for the field, 6 for "\nkept\n" and 5 for "again" make 19.
        EXPECT_EQ(TempDir::read(path), "Count: 19\nkept\nagain");
    }
}

} // namespace
} // namespace vantrel
