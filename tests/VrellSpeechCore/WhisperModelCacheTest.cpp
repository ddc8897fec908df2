/*
 * Exercises the record that tells whether a cached Whisper model is whole. recordCompleteCache
 * writes ready.json with the model's name and the size of each listed file, cacheIsComplete
 * compares that manifest with the folder, and removeInvalidCachedFiles deletes listed files that
 * no longer match. The fixture sets up two small files of known size; the tests then alter the
 * files or the manifest and check the answers. Repair must stay inside the cache and leave alone
 * whatever the manifest does not validly list.
 */
#include "WhisperModelCache.h"
#include "ModelRepositories.h"
#include "ScopedEnvironment.h"
#include "StateDirectoryTest.h"
#include "WhisperPreparationError.h"
#include "WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

// Starts each test with both files on disk but no ready.json, so the cache counts as incomplete
// until a test records it or writes a manifest.
class WhisperModelCacheTest : public StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        folder = temporaryPath("cache");
        modelFile = WhisperModelCache::requiredFiles().first();
        extraFile = WhisperModelCache::modelDirectory() + "/config.json";
        writeFile(modelFile, "model-bytes");
        writeFile(extraFile, "{}");
    }

    QString path(const QString &relative) const { return QDir(folder).filePath(relative); }

    // Creates parent folders as needed and replaces old content, so the size on disk is the length
    // of the bytes given. Opening follows links: writing to a path that is a link changes its
    // target. A failed ASSERT_TRUE leaves only this helper and the calling test goes on.
    void writeFile(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Writes the manifest by hand so that tests can state entries recordCompleteCache would not
    // produce, such as another model's name or a size of zero.
    void writeManifest(const QJsonObject &files, const QString &model = ModelRepositories::whisperModelName) const
    {
        writeFile("ready.json", QJsonDocument(QJsonObject{{"model", model}, {"files", files}}).toJson());
    }

    // The sizes of the files from SetUp: "model-bytes" is 11 bytes and "{}" is 2. Change them
    // together.
    QJsonObject intactFiles() const { return {{modelFile, 11}, {extraFile, 2}}; }

    // A missing or malformed manifest gives an empty object, which then fails the comparison in
    // the test.
    QJsonObject manifestFiles() const
    {
        QFile file(path("ready.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object().value("files").toObject();
    }

    QString folder;
    QString modelFile;
    QString extraFile;
};

} // namespace

TEST(WhisperModelCache, CacheResourcesLieInsideTheModelDirectory)
{
    const QString directory = WhisperModelCache::modelDirectory();
    EXPECT_EQ(directory,
              "models/" + QString(ModelRepositories::whisperRepository) + "/" + ModelRepositories::whisperModelName);
    // The path alone decides, as nothing here exists on disk. "/./" cleans away and stays inside,
    // while "/../a.bin" climbs out of the model directory. Absolute paths, the manifest and the
    // directory itself are no resources either.
    EXPECT_TRUE(WhisperModelCache::isCacheResource(directory + "/a.bin"));
    EXPECT_TRUE(WhisperModelCache::isCacheResource(directory + "/./a.bin"));
    EXPECT_FALSE(WhisperModelCache::isCacheResource(directory + "/../a.bin"));
    EXPECT_FALSE(WhisperModelCache::isCacheResource("/" + directory + "/a.bin"));
    EXPECT_FALSE(WhisperModelCache::isCacheResource("ready.json"));
    EXPECT_FALSE(WhisperModelCache::isCacheResource(directory));
}

TEST(WhisperModelCache, DefaultFolderFollowsTheStateDirectory)
{
    ScopedEnvironment environment;
    environment.set("VELMORA_DICTATION_STATE_DIR", "/tmp/state-x");
    EXPECT_EQ(WhisperTranscriber::defaultCacheDirectory(), "/tmp/state-x/Models/Whisper");
    environment.unset("VELMORA_DICTATION_STATE_DIR");
    EXPECT_TRUE(WhisperTranscriber::defaultCacheDirectory().endsWith("/Velmora Dictation/Models/Whisper"));
}

TEST_F(WhisperModelCacheTest, RecordedCacheIsCompleteAndSkipsHiddenAndEmptyFiles)
{
    // Four files the record must pass over: a hidden one, one inside a hidden folder, an empty one
    // and one outside the model directory. Listing the empty one would give a size of zero, which
    // cacheIsComplete refuses.
    writeFile(WhisperModelCache::modelDirectory() + "/.partial", "x");
    writeFile(WhisperModelCache::modelDirectory() + "/.hidden/inside.bin", "x");
    writeFile(WhisperModelCache::modelDirectory() + "/empty.bin", "");
    writeFile("elsewhere.bin", "x");
    // The files are all there, but without a manifest the cache is not complete.
    EXPECT_FALSE(WhisperModelCache::cacheIsComplete(folder));
    WhisperModelCache::recordCompleteCache(folder);

    EXPECT_EQ(manifestFiles(), intactFiles());
    EXPECT_TRUE(WhisperModelCache::cacheIsComplete(folder));
}

TEST_F(WhisperModelCacheTest, RecordingWithoutTheModelFileFails)
{
    QFile::remove(path(modelFile));
    try {
        WhisperModelCache::recordCompleteCache(folder);
        FAIL() << "expected an incomplete cache";
    } catch (const WhisperPreparationError &error) {
        EXPECT_EQ(error.kind(), WhisperPreparationError::Kind::IncompleteCache);
    }
    // A manifest left behind here would describe a cache that lacks its model.
    EXPECT_FALSE(QFile::exists(path("ready.json")));
}

TEST_F(WhisperModelCacheTest, ManifestsThatDoNotDescribeTheCacheAreIncomplete)
{
    struct Case {
        const char *name;
        QByteArray manifest;
    };
    const QByteArray modelName = ModelRepositories::whisperModelName;
    // The files on disk stay intact throughout, so each refusal comes from the manifest alone. The
    // text is written out because writeManifest cannot produce broken JSON, a missing model key or
    // an array of files. In the dot-dot case the model's entry is right, yet the one bad path
    // spoils the whole manifest.
    const std::vector<Case> cases = {
        {"other variant", R"({"model":"other","files":{")" + modelFile.toUtf8() + R"(":11}})"},
        {"required file missing", R"({"model":")" + modelName + R"(","files":{")" + extraFile.toUtf8() + R"(":2}})"},
        {"size zero", R"({"model":")" + modelName + R"(","files":{")" + modelFile.toUtf8() + R"(":0}})"},
        {"dot-dot path",
         R"({"model":")" + modelName + R"(","files":{")" + modelFile.toUtf8() + R"(":11,"models/../x":1}})"},
        {"files not an object", R"({"model":")" + modelName + R"(","files":[]})"},
        {"no model key", R"({"files":{")" + modelFile.toUtf8() + R"(":11}})"},
        {"not json", "{"},
    };
    for (const Case &testCase : cases) {
        writeFile("ready.json", testCase.manifest);
        EXPECT_FALSE(WhisperModelCache::cacheIsComplete(folder)) << testCase.name;
    }
    QFile::remove(path("ready.json"));
    EXPECT_FALSE(WhisperModelCache::cacheIsComplete(folder));
    // With no manifest there is nothing to compare against, so repair does nothing and reports no
    // error.
    EXPECT_NO_THROW(WhisperModelCache::removeInvalidCachedFiles(folder));
}

TEST_F(WhisperModelCacheTest, DamagedFilesMakeTheCacheIncompleteAndTheRepairRemovesThem)
{
    struct Case {
        const char *name;
        std::function<void()> damage;
        bool modelFileRemains;
    };
    // The first case is 12 bytes against a listed 11. The link to a correct copy would pass a size
    // check that follows links, so it shows that the model must be a regular file. The links here
    // point inside the cache, which lets repair delete them; links leading outside are refused in
    // the next test.
    const std::vector<Case> cases = {
        {"grown by one byte", [&] { writeFile(modelFile, "model-bytes!"); }, false},
        {"deleted", [&] { QFile::remove(path(modelFile)); }, false},
        {"link to a correct copy inside",
         [&] {
             writeFile("copy.bin", "model-bytes");
             QFile::remove(path(modelFile));
             QFile::link(path("copy.bin"), path(modelFile));
         },
         false},
        {"broken link into the cache",
         [&] {
             QFile::remove(path(modelFile));
             QFile::link(path("gone.bin"), path(modelFile));
         },
         false},
        {"broken relative link through a missing folder",
         [&] {
             QFile::remove(path(modelFile));
             // Cleaned as text the target is "../gone.bin", one folder above the link and still in
             // the cache. The folder "missing" does not exist, so the file system cannot resolve
             // the path and the decision has to come from the text.
             ASSERT_EQ(::symlink("missing/../../gone.bin", QFile::encodeName(path(modelFile)).constData()), 0);
         },
         false},
    };
    for (const Case &testCase : cases) {
        // The previous round's repair removed the item, so this creates a regular file and does
        // not write through an old link.
        writeFile(modelFile, "model-bytes");
        writeManifest(intactFiles());
        ASSERT_TRUE(WhisperModelCache::cacheIsComplete(folder)) << testCase.name;
        testCase.damage();
        EXPECT_FALSE(WhisperModelCache::cacheIsComplete(folder)) << testCase.name;
        EXPECT_NO_THROW(WhisperModelCache::removeInvalidCachedFiles(folder)) << testCase.name;
        // exists() follows links and is false for a broken one, so isSymLink() is needed to notice
        // a link left behind.
        EXPECT_EQ(QFileInfo(path(modelFile)).exists() || QFileInfo(path(modelFile)).isSymLink(),
                  testCase.modelFileRemains)
            << testCase.name;
        // Only the damaged file goes. The matching file and the manifest stay.
        EXPECT_TRUE(QFile::exists(path(extraFile))) << testCase.name;
        EXPECT_TRUE(QFile::exists(path("ready.json"))) << testCase.name;
    }
    // Removing a link must not remove the file it points to.
    EXPECT_TRUE(QFile::exists(path("copy.bin")));
}

TEST_F(WhisperModelCacheTest, RepairRefusesItemsOutsideTheCacheAndFolders)
{
    struct Case {
        const char *name;
        std::function<void()> damage;
    };
    const QString outside = temporaryPath("outside.bin");
    // Here repair must throw and touch nothing. The first link leads to bytes of the right size,
    // so its location alone disqualifies it. The folder is refused too, since deleting it would
    // take unlisted content along.
    const std::vector<Case> cases = {
        {"link pointing outside",
         [&] {
             QFile out(outside);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write("model-bytes");
             out.close();
             QFile::remove(path(modelFile));
             QFile::link(outside, path(modelFile));
         }},
        {"broken link pointing outside",
         [&] {
             QFile::remove(path(modelFile));
             QFile::link(temporaryPath("gone.bin"), path(modelFile));
         }},
        {"folder in place of the file",
         [&] {
             QFile::remove(path(modelFile));
             QDir().mkpath(path(modelFile));
             writeFile(modelFile + "/inner", "x");
         }},
    };
    for (const Case &testCase : cases) {
        // QFile::remove deletes a file or a link but not a folder, so the folder case needs the
        // second call. The link must be gone before writeFile, which would otherwise write through
        // it to a file outside the cache.
        QFile::remove(path(modelFile));
        QDir(path(modelFile)).removeRecursively();
        writeFile(modelFile, "model-bytes");
        writeManifest(intactFiles());
        testCase.damage();
        EXPECT_FALSE(WhisperModelCache::cacheIsComplete(folder)) << testCase.name;
        try {
            WhisperModelCache::removeInvalidCachedFiles(folder);
            ADD_FAILURE() << testCase.name << ": expected an incomplete cache";
        } catch (const WhisperPreparationError &error) {
            EXPECT_EQ(error.kind(), WhisperPreparationError::Kind::IncompleteCache) << testCase.name;
        }
        // The refused item is still in place, as a link or as a folder.
        EXPECT_TRUE(QFileInfo(path(modelFile)).isSymLink() || QFileInfo(path(modelFile)).isDir()) << testCase.name;
    }
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(WhisperModelCacheTest, RepairLeavesOtherVariantsAndSkipsUnlistedOrInvalidMembers)
{
    // The model file is now 19 bytes against a listed 11, but the manifest belongs to another
    // variant, so repair has no say over it.
    writeManifest(intactFiles(), "another-variant");
    writeFile(modelFile, "model-bytes-changed");
    WhisperModelCache::removeInvalidCachedFiles(folder);
    EXPECT_TRUE(QFile::exists(path(modelFile)));

    // Only the first entry is acted on: it is valid and its size is wrong. The second cleans to
    // escape.bin in the cache folder, whose 2 bytes differ from the listed 1, and the third lists
    // zero for a 2-byte file. Both would be deleted if their entries were taken at face value.
    // Where cacheIsComplete rejects a manifest for one bad entry, repair skips that entry and
    // handles the others.
    writeManifest(QJsonObject{{modelFile, 11}, {"models/../escape.bin", 1}, {extraFile, 0}});
    writeFile("escape.bin", "xx");
    WhisperModelCache::removeInvalidCachedFiles(folder);
    EXPECT_FALSE(QFile::exists(path(modelFile)));
    EXPECT_TRUE(QFile::exists(path("escape.bin")));
    EXPECT_TRUE(QFile::exists(path(extraFile)));
}
