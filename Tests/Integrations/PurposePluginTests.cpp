#include "ScopedEnvironment.hpp"

#include <Purpose/AlternativesModel>
#include <Purpose/Configuration>
#include <Purpose/Job>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace plenwick;

namespace {

const QString label = QStringLiteral(PLENWICK_MENU_LABEL);

// The rows KDE's Share menu would offer for a selection of files of that MIME type.
struct ShareMenu {
    explicit ShareMenu(const QString& mimeType, const QStringList& files = {}) {
        QJsonArray urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
        model.setInputData(
            QJsonObject{{QStringLiteral("mimeType"), mimeType}, {QStringLiteral("urls"), urls}});
        model.setPluginType(QStringLiteral("Export"));
    }

    int plenwickRow() const {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row), Qt::DisplayRole).toString() == label)
                return row;
        return -1;
    }

    Purpose::AlternativesModel model;
};

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A stand-in plenwick-share on PATH: it records its arguments, one a line, then runs until the
// test lets it go, so that a job that waited for it would still be waiting.
class StandInShare {
public:
    StandInShare() {
        QFile script(m_folder.filePath(QStringLiteral("plenwick-share")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n"
                           "for i in $(seq 400); do [ -e '%2' ] && break; sleep 0.05; done\n"
                           "touch '%3'\n")
                .arg(path("arguments"), path("release"), path("ended"))
                .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        m_environment.set("PATH", m_folder.path().toStdString() + ":/usr/bin:/bin");
    }
    ~StandInShare() {
        release();
        waitFor([&] { return ended(); });
    }

    QString path(const char* name) const { return m_folder.filePath(QString::fromLatin1(name)); }
    bool ended() const { return QFile::exists(path("ended")); }
    void release() { QFile(path("release")).open(QIODevice::WriteOnly); }

    QStringList arguments() const {
        QFile file(path("arguments"));
        if (!waitFor([&] { return file.exists(); }) || !file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_folder;
    test::ScopedEnvironment m_environment;
};

struct Finished {
    bool done = false;
    int error = 0;
    QString errorText;
};

// Runs Plenwick's job from the Share menu as Purpose does, in this process.
Finished share(ShareMenu& menu) {
    Finished finished;
    int row = menu.plenwickRow();
    if (row < 0) {
        ADD_FAILURE() << "the Share menu does not offer " << label.toStdString();
        return finished;
    }
    Purpose::Configuration* configuration = menu.model.configureJob(row);
    configuration->setUseSeparateProcess(false);
    EXPECT_TRUE(configuration->isReady());
    Purpose::Job* job = configuration->createJob();
    if (!job) {
        ADD_FAILURE() << "Purpose could not create Plenwick's job";
        delete configuration;
        return finished;
    }
    QObject::connect(job, &KJob::result, [&](KJob* ended) {
        finished = {true, ended->error(), ended->errorText()};
    });
    job->start();
    EXPECT_TRUE(waitFor([&] { return finished.done; })) << "the job never finished";
    return finished;
}

// The Share menu offers Plenwick for photos, one type or several, and not for other files.
TEST(PurposePlugin, IsOfferedForImagesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"image/jpeg", true},  {"image/heic", true},       {"image/*", true},
        {"text/plain", false}, {"application/pdf", false},
    };
    for (const auto& [mimeType, offered] : cases) {
        ShareMenu menu(QString::fromLatin1(mimeType), {QStringLiteral("/tmp/a")});
        EXPECT_EQ(menu.plenwickRow() >= 0, offered) << mimeType;
    }
    ShareMenu menu(QStringLiteral("image/jpeg"), {QStringLiteral("/tmp/a")});
    int row = menu.plenwickRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(menu.model.data(menu.model.index(row), Purpose::AlternativesModel::IconNameRole),
              QStringLiteral("plenwick"));
}

// Picking it starts plenwick-share with the absolute paths after "--", and the job finishes
// while the share still runs.
TEST(PurposePlugin, StartsTheShareWithTheFilesAndDoesNotWaitForIt) {
    QTemporaryDir photos;
    QString first = photos.filePath(QStringLiteral("-beach at noon.jpg"));
    QString second = photos.filePath(QStringLiteral("50% off #2.jpg"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PLENWICK_FIXTURES_DIR "/orientation/Landscape_6.jpg"), first));
    ASSERT_TRUE(QFile::copy(first, second));
    StandInShare standIn;
    ShareMenu menu(QStringLiteral("image/jpeg"), {first, second});

    Finished finished = share(menu);
    EXPECT_TRUE(finished.done);
    EXPECT_EQ(finished.error, 0) << finished.errorText.toStdString();
    EXPECT_FALSE(standIn.ended()) << "the job waited for the share to end";
    EXPECT_EQ(
        standIn.arguments().join(QLatin1Char('\n')).toStdString(),
        QStringList({QStringLiteral("--"), first, second}).join(QLatin1Char('\n')).toStdString());
}

// Without plenwick-share the job ends with an error Purpose shows, instead of nothing happening.
TEST(PurposePlugin, FailsWhenTheShareCannotStart) {
    QTemporaryDir empty;
    test::ScopedEnvironment environment;
    environment.set("PATH", empty.path().toStdString());
    ShareMenu menu(QStringLiteral("image/jpeg"), {QStringLiteral("/tmp/photo.jpg")});

    Finished finished = share(menu);
    EXPECT_TRUE(finished.done);
    EXPECT_NE(finished.error, 0);
    EXPECT_FALSE(finished.errorText.isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    // Purpose finds plugins through Qt's plugin path; this build's come first. Its list of
    // plugins the user switched off is read from a configuration folder of the test's own.
    QTemporaryDir configuration;
    qputenv("QT_PLUGIN_PATH", PLENWICK_PLUGIN_DIR);
    qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
