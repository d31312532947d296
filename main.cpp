#include "core/paths.h"
#include "core/platform.h"
#include "mainwin/mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

namespace {
QtMessageHandler defaultHandler = nullptr;

// A log line may carry the register's location, and a location may carry a password.
void logWithoutPasswords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    defaultHandler(type, context, withoutPasswords(message));
}
} // namespace

int main(int argc, char **argv)
{
    // Answered before any window system is reached, so that both work without a display (and, on
    // Windows, in the console the program was started from). Other options are Qt's own
    // (-platform, -style …), taken by QApplication.
    platform::prepareProcess();
    platform::useStartingConsole();
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption chosen(QStringLiteral("register"), QString(), QStringLiteral("PATH|URI"));
    parser.addOption(version);
    parser.addOption(help);
    parser.addOption(chosen);
    parser.parse(args);
    if (parser.isSet(version)) {
        std::printf("kavro %s\n", KAVRO_VERSION);
        return 0;
    }
    if (parser.isSet(help)) {
        const QCoreApplication core(argc, argv); // no display: for the program's own folder only
        const RegisterPlace place = registerPlace(QCoreApplication::applicationDirPath());
        std::printf("usage: kavro [--register PATH|URI] [--version] [--help] [Qt's options, such as -platform NAME]\n"
                    "  the register window. The register is kavrodb.mdb, or the register whose location\n"
                    "  kavrodb.conn holds (a file or a PostgreSQL connection URI), in the db folder beside the\n"
                    "  program where there is one (the portable layout), else in the user's data folder:\n"
                    "  here %s (%s)\n"
                    "  --register PATH|URI  opens that register for this run instead\n",
                    place.folder.toUtf8().constData(), place.layoutName().toUtf8().constData());
        return 0;
    }
    if (parser.isSet(chosen))
        chooseRegisterForRun(parser.value(chosen));
    defaultHandler = qInstallMessageHandler(logWithoutPasswords);
    QApplication app(argc, argv);
    setUpApplication(app);
    MainWindow mainWindow(QCoreApplication::applicationDirPath());
    return app.exec();
}
