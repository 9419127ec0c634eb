#include "PurposeShareJob.hpp"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QUrl>

namespace plenwick {

namespace {

// "--", then the absolute path of each local file and the URL of any other (a file URL that names
// another host, too), which the share reports as not a file here. The dash keeps "-x.jpg" a file.
QStringList shareArguments(const QJsonArray& urls) {
    QStringList arguments{QStringLiteral("--")};
    for (const QJsonValue& value : urls) {
        QString text = value.toString();
        QUrl url(text);
        if (url.isLocalFile() && url.host().isEmpty())
            arguments += QFileInfo(url.toLocalFile()).absoluteFilePath();
        else if (url.isRelative())
            arguments += QFileInfo(text).absoluteFilePath();
        else
            arguments += text;
    }
    return arguments;
}

} // namespace

void PurposeShareJob::start() {
    // A job reports its result after start() returns, so that whoever started it is listening.
    QMetaObject::invokeMethod(this, &PurposeShareJob::launch, Qt::QueuedConnection);
}

void PurposeShareJob::launch() {
    const QJsonArray urls = data().value(QStringLiteral("urls")).toArray();
    if (urls.isEmpty()) {
        setError(UserDefinedError);
        setErrorText(QStringLiteral("There are no files to export."));
        emitResult();
        return;
    }
    // Detached, so that the share goes on when the application that offered the menu, or
    // Purpose's helper process, quits.
    QProcess share;
    share.setProgram(QStringLiteral("plenwick-share"));
    share.setArguments(shareArguments(urls));
    share.setStandardInputFile(QProcess::nullDevice());
    if (!share.startDetached()) {
        setError(UserDefinedError);
        setErrorText(QStringLiteral("Plenwick could not be started: plenwick-share is not "
                                    "installed or cannot be run."));
    }
    emitResult();
}

} // namespace plenwick
