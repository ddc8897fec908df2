/*
 * Checks how a file on disk becomes a meeting coach reference or a refusal with a message. The
 * tests put real files, pipes, links and folders in a temporary directory, hand each path to
 * Import::read and look at the variant it returns: a reference with title, text and id, or a
 * Failure. Title shortening is tested directly through Import::title and again with names read
 * from disk.
 */
#include "UI/MeetingNotes/MeetingCoachReferenceImport.h"
#include "WaitScale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vrell;
namespace Import = MeetingCoachReferenceImport;

namespace {

class ReferenceImportTest : public ::testing::Test {
public:
    // The QFile goes out of scope on return, which flushes and closes it, so the bytes are on disk
    // before the caller reads the path.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = m_directory.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Gives nullopt for an accepted file, so one comparison with an optional message covers both
    // acceptance and the exact refusal.
    static std::optional<QString> failure(const Import::Result &result)
    {
        if (const auto *failed = std::get_if<Import::Failure>(&result))
            return failed->message;
        return std::nullopt;
    }

    QTemporaryDir m_directory;
};

// Pipes, devices and folders get this wording too, not only files over the limit.
QString sizeMessage(const QString &name)
{
    return name + QStringLiteral(" must be a text file of 64 KB or less.");
}

QString textMessage(const QString &name)
{
    return name + QStringLiteral(" must contain readable UTF-8 text.");
}

const QString extensionMessage = QStringLiteral("Choose a plain text (.txt) or Markdown (.md) file.");

} // namespace

TEST_F(ReferenceImportTest, AcceptsOrRefusesByContentSizeAndExtension)
{
    // The two newlines bring the content to exactly maximumBytes, the largest accepted size; one
    // more byte is refused in the next case.
    const QByteArray full = QByteArray(Import::maximumBytes - 2, 'a') + "\n\n";
    // The explicit length of 7 keeps the bytes after the NUL, where a plain C string would end.
    // The byte E9 announces a three-byte sequence that a space cannot continue, and C0 AF is an
    // overlong slash, so neither is valid UTF-8. Whitespace alone is refused just like an empty
    // file.
    const struct {
        QString name;
        QByteArray bytes;
        std::optional<QString> refusal;
    } cases[] = {
        {QStringLiteral("exact.txt"), full, std::nullopt},
        {QStringLiteral("over.txt"), full + "b", sizeMessage(QStringLiteral("over.txt"))},
        {QStringLiteral("NOTES.TXT"), "Upper case extension", std::nullopt},
        {QStringLiteral("plan.Md"), "# Plan", std::nullopt},
        {QStringLiteral("nul.txt"), QByteArray("one\0two", 7), textMessage(QStringLiteral("nul.txt"))},
        {QStringLiteral("latin1.txt"), "caf\xe9 au lait", textMessage(QStringLiteral("latin1.txt"))},
        {QStringLiteral("overlong.txt"), "\xc0\xaf", textMessage(QStringLiteral("overlong.txt"))},
        {QStringLiteral("blank.md"), "\n   \n\t\n", textMessage(QStringLiteral("blank.md"))},
        {QStringLiteral("empty.md"), "", textMessage(QStringLiteral("empty.md"))},
        {QStringLiteral("notes.markdown"), "text", extensionMessage},
        {QStringLiteral("notes.rtf"), "text", extensionMessage},
        {QStringLiteral("README"), "text", extensionMessage},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name.toStdString());
        const Import::Result result = Import::read(write(testCase.name, testCase.bytes));
        EXPECT_EQ(failure(result), testCase.refusal);
        if (const auto *reference = std::get_if<MeetingCoachReference>(&result)) {
            EXPECT_EQ(reference->title, testCase.name);
            EXPECT_EQ(reference->text.toUtf8(), testCase.bytes);
            EXPECT_FALSE(reference->id.isNull());
        }
    }
}

TEST_F(ReferenceImportTest, KeepsTheTextExactlyAsReadWithAFreshIdentity)
{
    // A byte order mark in the middle is ordinary content and has to survive, as do the outer
    // blank lines and spaces.
    const QByteArray text = "\n\n  Budget: 40k\n\n\xef\xbb\xbf\xe2\x80\x94 end \n\n";
    const QString path = write(QStringLiteral("notes.txt"), text);
    // If the read were refused, std::get would throw and fail the test here.
    const auto first = std::get<MeetingCoachReference>(Import::read(path));
    const auto second = std::get<MeetingCoachReference>(Import::read(path));
    EXPECT_EQ(first.text.toUtf8(), text);
    EXPECT_NE(first.id, second.id);
}

TEST_F(ReferenceImportTest, FifosDevicesAndFoldersAreRefusedWithoutBlocking)
{
    const QString fifo = m_directory.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = m_directory.filePath(QStringLiteral("zero.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString linkToFifo = m_directory.filePath(QStringLiteral("link.md"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString folder = m_directory.filePath(QStringLiteral("folder.md"));
    ASSERT_TRUE(QDir().mkpath(folder));

    for (const QString &path : {fifo, device, linkToFifo, folder}) {
        SCOPED_TRACE(path.toStdString());
        // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends, so the
        // read runs on its own thread under a time limit.
        auto reading = std::async(std::launch::async, [path] { return Import::read(path); });
        // A future from std::async waits for its thread when destroyed, so returning with a reader
        // stuck on the pipe would hang the test.
        if (reading.wait_for(vrell::testing::scaledBound(std::chrono::seconds(20))) != std::future_status::ready) {
            // Release the reader so that the test can end, then fail.
            QFile writer(fifo);
            (void)writer.open(QIODevice::WriteOnly);
            FAIL() << "reading blocked";
        }
        // The message names the path that was passed in: the link is reported as link.md, not as
        // the pipe it leads to.
        EXPECT_EQ(failure(reading.get()), sizeMessage(QFileInfo(path).fileName()));
    }
}

TEST_F(ReferenceImportTest, FileSystemErrorsKeepTheirOwnDescription)
{
    const std::optional<QString> missing = failure(Import::read(m_directory.filePath(QStringLiteral("gone.txt"))));
    EXPECT_EQ(missing, QStringLiteral("No such file or directory"));

    const QString locked = write(QStringLiteral("locked.txt"), "secret");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    // Root may read a file whatever its mode, so the refusal is expected only for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(failure(Import::read(locked)), QStringLiteral("Permission denied"));
    }
}

TEST_F(ReferenceImportTest, TitlesKeepWholeCharactersWithinBothLimits)
{
    const QString ascii = QString(96, QLatin1Char('n')) + QStringLiteral(".txt");
    // On disk this name takes 83 * 3 + 3 = 252 bytes, under the usual limit of 255, so it can also
    // be written below. The thumbs name needs 70 * 8 + 4 = 564 bytes and goes only through
    // Import::title.
    const QString decomposed = QString(QStringLiteral("e\u0301")).repeated(83) + QStringLiteral(".md");
    const QString thumbs = QString(QStringLiteral("\U0001F44D\U0001F3FD")).repeated(70) + QStringLiteral(".txt");
    const struct {
        QString name;
        QString title;
    } cases[] = {
        {QStringLiteral("short.txt"), QStringLiteral("short.txt")},
        {ascii, ascii.left(80)},
        // Eighty characters of three bytes each, never a letter without its accent.
        {decomposed, QString(QStringLiteral("e\u0301")).repeated(80)},
        // Forty characters of eight bytes reach the byte limit first.
        {thumbs, QString(QStringLiteral("\U0001F44D\U0001F3FD")).repeated(40)},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name.toStdString());
        const QString title = Import::title(testCase.name);
        EXPECT_EQ(title, testCase.title);
        MeetingCoachGuidance guidance;
        guidance.references.append({QUuid::createUuid(), title, QStringLiteral("text")});
        EXPECT_TRUE(guidance.isValid());
    }

    // A name of 100 characters read from disk is titled by its first 80.
    const QString hundred = QString(96, QLatin1Char('x')) + QStringLiteral(".txt");
    const auto reference = std::get<MeetingCoachReference>(Import::read(write(hundred, "text")));
    EXPECT_EQ(reference.title, hundred.left(80));
    const auto accented = std::get<MeetingCoachReference>(Import::read(write(decomposed, "text")));
    EXPECT_EQ(accented.title, QString(QStringLiteral("e\u0301")).repeated(80));
}
