/*
 * Covers the CSV texts for medicines and the functions that save text to a file. The CSV tests
 * compare whole outputs and read them back through read_csv_records, which gives one map per row,
 * keyed by the header's names. The file tests work in a temporary folder and check that a write
 * either replaces the file in full or leaves the earlier one as it was. The writers return an
 * empty optional on success and write_file_whole gives a reason on failure, so ASSERT_FALSE around
 * a call means that the write worked.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <stdexcept>

#include "core/csv.h"
#include "core/file_io.h"
#include "core/medication_csv.h"

using namespace medivane;

TEST(MedicationCsv, TemplateIsTheTwoSampleRowsIn232Bytes) {
    const std::string t = medication_template_csv();
    // Counts the line ends too: 72 bytes of header, 82 and 78 of rows, each with its "\r\n".
    EXPECT_EQ(t.size(), 232u);
    EXPECT_EQ(t,
              "code,name,category,stock,unit,min_threshold,price,batch_no,expiry_date\r\n"
              "CIP-500,Ciprofloxacin Tablets,Antibiotic,200,Tablets,50,14.50,BT-9901,2028-06-30\r\n"
              "IBU-400,Ibuprofen Capsules,Analgesic,150,Capsules,40,9.20,BT-8812,2027-11-15\r\n");
    auto records = read_csv_records(t);
    ASSERT_TRUE(records);
    // Three lines give two records, since the header only supplies the keys.
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].size(), 9u);
    EXPECT_EQ((*records)[0].at("code"), "CIP-500");
    EXPECT_EQ((*records)[1].at("price"), "9.20");
}

TEST(MedicationCsv, ExportWritesTenColumnsWithShortestPricesAndEmptyNulls) {
    // The first row carries what needs care in CSV: a comma, double quotes, a price without a
    // fraction and two nulls.
    Rows meds = {
        Row::make({{"id", "med-1"}, {"code", "A,1"}, {"name", "Amoxicillin \"500\""}, {"category", "Antibiotic"},
                   {"stock", std::int64_t{12}}, {"unit", "Capsules"}, {"min_threshold", std::int64_t{5}},
                   {"price", 100.0}, {"batch_no", Value{}}, {"expiry_date", Value{}}}),
        Row::make({{"id", "med-2"}, {"code", "B2"}, {"name", "Bisoprolol"}, {"category", "Cardiac"},
                   {"stock", std::int64_t{0}}, {"unit", "Tablets"}, {"min_threshold", std::int64_t{50}},
                   {"price", 14.5}, {"batch_no", "BT-1"}, {"expiry_date", "2029-01-31"}}),
    };
    const std::string out = medication_export_csv(meds);
    EXPECT_EQ(out,
              "id,code,name,category,stock,unit,min_threshold,price,batch_no,expiry_date\r\n"
              "med-1,\"A,1\",\"Amoxicillin \"\"500\"\"\",Antibiotic,12,Capsules,5,100.0,,\r\n"
              "med-2,B2,Bisoprolol,Cardiac,0,Tablets,50,14.5,BT-1,2029-01-31\r\n");
    auto back = read_csv_records(out);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].at("name"), "Amoxicillin \"500\"");
    // A null is written as an empty field, so after a round trip it can no longer be told from an
    // empty text.
    EXPECT_EQ((*back)[0].at("batch_no"), "");
}

class WriteFileWhole : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each one gets its own empty folder,
    // removed when the fixture is destroyed.
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(name); }
    static std::string contents(const QString& p) { return read_file_whole(p).bytes; }
};

TEST_F(WriteFileWhole, ReplacesTheFileWhole) {
    // The first text is longer than the second, so a write that did not drop the old bytes would
    // leave a visible tail.
    ASSERT_FALSE(write_file_whole(path("a.csv"), "old old old\r\n"));
    ASSERT_FALSE(write_file_whole(path("a.csv"), "new\r\n"));
    EXPECT_EQ(contents(path("a.csv")), "new\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.csv"});  // no temporary file left
}

TEST_F(WriteFileWhole, TheFileIsTheOwnersAloneEvenOverAWiderOne) {
    ASSERT_FALSE(write_file_whole(path("new.csv"), "x\r\n"));
    // The unnamed QFile closes at the end of the statement and leaves an empty file, which is then
    // opened to group and others for reading.
    ASSERT_TRUE(QFile(path("wide.csv")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::setPermissions(path("wide.csv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                            QFile::ReadOther));
    // The producer is called again and again until it returns an empty view. Here the counter
    // makes the first call give the text and the second one end the file.
    ASSERT_FALSE(write_file_in_parts(path("wide.csv"), [n = 0]() mutable -> std::string_view {
        return n++ ? std::string_view() : std::string_view("x\r\n");
    }));
    for (const char* name : {"new.csv", "wide.csv"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path(name).toLocal8Bit().constData(), &st), 0);
        // The mask drops the file type bits from st_mode and leaves the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(WriteFileWhole, PartsJoinIntoOneFileAndAThrowLeavesTheEarlierOne) {
    ASSERT_FALSE(write_file_whole(path("a.csv"), "earlier\r\n"));
    const std::vector<std::string> parts = {"id,summary\r\n", "1,a\r\n", "2,b\r\n"};
    std::size_t next = 0;
    // The views point into parts, which is not changed while the writer runs, so they stay valid.
    ASSERT_FALSE(write_file_in_parts(path("a.csv"), [&]() -> std::string_view {
        return next < parts.size() ? std::string_view(parts[next++]) : std::string_view();
    }));
    EXPECT_EQ(contents(path("a.csv")), "id,summary\r\n1,a\r\n2,b\r\n");

    // The producer fails after some parts are written: nothing of them stays.
    next = 0;
    // The third call throws, after two parts were handed over, and the writer must let the
    // exception through to its caller.
    EXPECT_THROW(write_file_in_parts(path("a.csv"),
                                     [&]() -> std::string_view {
                                         if (next == 2) throw std::runtime_error("store gone");
                                         return parts[next++];
                                     }),
                 std::runtime_error);
    EXPECT_EQ(contents(path("a.csv")), "id,summary\r\n1,a\r\n2,b\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.csv"});
}

TEST_F(WriteFileWhole, AFailureGivesTheReasonAndKeepsTheEarlierFile) {
    // A folder that does not exist.
    auto reason = write_file_whole(path("missing/a.csv"), "x");
    ASSERT_TRUE(reason);
    EXPECT_FALSE(reason->isEmpty());

    ASSERT_FALSE(write_file_whole(path("a.csv"), "earlier\r\n"));
    // A read-only folder (root writes anyway, so only then is this checked).
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (geteuid() != 0) {
        // Only the folder has lost its write permission. The file itself could still be written in
        // place, so the expected failure shows that the writer needs to create something beside
        // it.
        EXPECT_TRUE(write_file_whole(path("a.csv"), "later\r\n"));
        EXPECT_EQ(contents(path("a.csv")), "earlier\r\n");
    }
    // Write permission has to come back for the rest of the test and for the removal of the
    // folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A full disk, as a file size limit that the new bytes exceed.
    struct rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that can be returned.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    // 1 << 20 is 1,048,576 bytes, far above the limit of 4096.
    auto full = write_file_whole(path("a.csv"), std::string(1 << 20, 'x'));
    // The limit and the handler belong to the whole process, so both are restored before the
    // assertion, which could leave the test early.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->isEmpty());
    EXPECT_EQ(contents(path("a.csv")), "earlier\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.csv"});
}
