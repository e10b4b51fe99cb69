// The upstream_url setting's helpers: where the password goes and how the
// URI is shown, and the text PostgreSQL is handed. No server needed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "services/pg_connection.h"
#include "services/pg_sender.h"

using namespace medivane;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(UpstreamSetting, ThePasswordIsMaskedForShowingAndTakenOutForStoring) {
    struct Case { const char* url; const char* masked; const char* stored; const char* password; } cases[] = {
        {"postgresql://medivane@regional-db:5432/region?sslmode=verify-full",
         "postgresql://medivane@regional-db:5432/region?sslmode=verify-full",
         "postgresql://medivane@regional-db:5432/region?sslmode=verify-full", ""},
        {"postgresql://medivane:s3cret@regional-db:5432/region",
         "postgresql://medivane:****@regional-db:5432/region", "postgresql://medivane@regional-db:5432/region",
         "s3cret"},
        // Percent-encoded: the passfile gets what libpq would send.
        {"postgres://medivane:p%40ss%3Aw@db/region", "postgres://medivane:****@db/region",
         "postgres://medivane@db/region", "p@ss:w"},
        {"postgresql://medivane@db/region?password=abc&sslmode=require",
         "postgresql://medivane@db/region?password=****&sslmode=require",
         "postgresql://medivane@db/region?sslmode=require", "abc"},
        {"postgresql://medivane@db/region?sslmode=require&password=abc",
         "postgresql://medivane@db/region?sslmode=require&password=****",
         "postgresql://medivane@db/region?sslmode=require", "abc"},
        {"postgresql://db/region?password=abc", "postgresql://db/region?password=****", "postgresql://db/region",
         "abc"},
        {"host=db dbname=region user=medivane password='x y\\'z' sslmode=require",
         "host=db dbname=region user=medivane password='****' sslmode=require",
         "host=db dbname=region user=medivane sslmode=require", "x y'z"},
        {"host=db password=plain", "host=db password=****", "host=db", "plain"},
        // The key written percent-encoded is still the password to libpq: the
        // connection is written anew from what libpq read.
        {"postgresql://medivane@db/region?pass%77ord=S3cret",
         "user='medivane' password='****' dbname='region' host='db'", "user='medivane' dbname='region' host='db'",
         "S3cret"},
        {"postgresql://medivane@db/region?sslmode=require&%70assword=it's",
         "user='medivane' password='****' dbname='region' host='db' sslmode='require'",
         "user='medivane' dbname='region' host='db' sslmode='require'", "it's"},
        // libpq cannot read it: the password is still not shown.
        {"postgresql://medivane:s3cret@db/region?no_such_option=1", "postgresql://medivane:****@db/region?no_such_option=1",
         "postgresql://medivane@db/region?no_such_option=1", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_password(c.url), c.masked) << c.url;
        const auto [stored, password] = split_password(c.url);
        EXPECT_EQ(stored, c.stored) << c.url;
        EXPECT_EQ(password, c.password) << c.url;
        EXPECT_EQ(split_password(stored).second, "") << c.url;
    }
}

TEST(UpstreamSetting, AnotherDatabaseOnTheSameServer) {
    struct Case { const char* url; const char* other; } cases[] = {
        {"postgresql:///postgres?host=/tmp/pg&port=5432&user=postgres", "postgresql:///other?host=/tmp/pg&port=5432&user=postgres"},
        {"postgresql://medivane@db:5432/region?sslmode=require", "postgresql://medivane@db:5432/other?sslmode=require"},
        {"postgres://medivane@db", "postgres://medivane@db/other"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_database(c.url, "other"), c.other) << c.url;
}

TEST(UpstreamSetting, ThePasswordFileIsTheOwnersAloneAndKeepsOneLinePerServer) {
    QTemporaryDir dir;
    const std::string db = dir.filePath("medivane.db").toStdString();
    const std::string file = passfile_for(db);
    EXPECT_EQ(file, dir.filePath("medivane.pgpass").toStdString());
    EXPECT_EQ(passfile_in_use(db), "");  // none yet: libpq's own places apply

    save_password(file, "postgresql://medivane@regional-db:5433/region", "first");
    save_password(file, "postgresql://other@regional-db/region", "o:th\\er");
    save_password(file, "postgresql:///region?host=/run/pg", "sock");
    save_password(file, "postgresql://medivane@regional-db:5433/region", "second");  // replaces the first
    EXPECT_EQ(read_file(file), "regional-db:*:region:other:o\\:th\\\\er\n"
                               "/run/pg:*:region:*:sock\n"
                               "regional-db:5433:region:medivane:second\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(passfile_in_use(db), file);
    EXPECT_THROW(save_password(file, "postgresql://db/region?bogus=1", "x"), std::runtime_error);
}

TEST(UpstreamSetting, AnUnreachableServerIsReportedWithoutThePassword) {
    // Port 1 on the loopback: refused at once.
    const UpstreamCheck check = test_upstream("postgresql://medivane:TopSecret@127.0.0.1:1/region", "", 5);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.text.find("127.0.0.1"), std::string::npos) << check.text;
    EXPECT_EQ(check.text.find("TopSecret"), std::string::npos) << check.text;
    EXPECT_EQ(check.text.find('\n'), std::string::npos) << check.text;
}

TEST(UpstreamSetting, TextForPostgresqlIsValidUtf8WithoutNulAndEscapedForCopy) {
    struct Case { std::string in, text, copy; } cases[] = {
        {"plain ascii", "plain ascii", "plain ascii"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {std::string("a\0b", 3), "a\xef\xbf\xbd" "b", "a\xef\xbf\xbd" "b"},
        {"bad \xff end", "bad \xef\xbf\xbd end", "bad \xef\xbf\xbd end"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
         "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"tab\there\nline\\back\rx", "tab\there\nline\\back\rx", "tab\\there\\nline\\\\back\\rx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pg_text(c.in), c.text) << c.in;
        std::string copy;
        append_copy_field(copy, c.in);
        EXPECT_EQ(copy, c.copy) << c.in;
    }
}
