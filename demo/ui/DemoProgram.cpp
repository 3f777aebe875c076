/*
 * Runs the demo from its command line until the dialog finishes. Options are handled first, then
 * the check for a running copy, then the language of Qt's own texts, and last the window; a second
 * copy or a refused start-up ends quietly with 0. Scans and screenshots are queued on timers and
 * signals, so they happen only once the event loop runs.
 */
#include "DemoProgram.h"

#include "MainDialog.h"
#include "SingleInstance.h"

#include "platform/ModulePath.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace demo::ui {

int runDemoProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("KV27DLLDemo_VC");
    app.setWindowIcon(QIcon(":/icons/128.svg"));

    QCommandLineParser options;
    options.setApplicationDescription("The LM-KV27 card scanner's demo program.");
    options.addHelpOption();
    const QCommandLineOption scanOption("scan", "Enumerate, select the first device and scan N cards.", "N");
    const QCommandLineOption screenshotOption(
        "screenshot", "Save a picture of the window once start-up (or the --scan session) has finished, then exit.",
        "FILE");
    options.addOption(scanOption);
    options.addOption(screenshotOption);
    options.process(app);

    // The key is the executable's file name, so a copy under another name may run beside this one.
    SingleInstance instance(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
    if (!instance.acquire()) return 0;

    const DemoPaths paths = DemoPaths::forProgramFolder(platform::programFolder());
    // Qt's own buttons (message boxes, file dialogs) speak the window's language.
    DemoSettings startup;
    readStartupSettings(startup, paths.demoIni);
    // Installing a translator does not hand over ownership; it has to live here until exec()
    // returns.
    QTranslator qtTexts;
    if (languageFromSetting(startup.Language) == Language::Chinese &&
        qtTexts.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);

    CKV27DLLDemo_VCDlg window(paths);
    if (!window.OnInitDialog()) return 0;
    instance.onRaiseRequested = [&window] { window.bringToFront(); };
    QObject::connect(&window, &QDialog::finished, &app, &QApplication::quit);
    window.show();

    const QString screenshot = options.value(screenshotOption);
    // Holds the file name by value, because copies of this lambda are kept by the timers and the
    // connection.
    auto takeScreenshotAndExit = [&window, screenshot] {
        if (!window.grab().save(screenshot)) std::fprintf(stderr, "could not write %s\n", qPrintable(screenshot));
        window.OnExit();
    };
    if (options.isSet(scanOption)) {
        const int cards = options.value(scanOption).toInt();
        QTimer::singleShot(0, &window, [&window, cards] {
            window.OnEnumerate();
            // Start stays disabled when enumeration found no device, so no session is begun then.
            if (window.button(1051)->isEnabled()) {
                window.scanNumOverride = cards;
                window.OnStartScan();
            }
        });
        if (!screenshot.isEmpty()) {
            QObject::connect(&window, &CKV27DLLDemo_VCDlg::sessionFinished, &window, takeScreenshotAndExit);
            // No device or no session: the picture shows why.
            QTimer::singleShot(100, &window, [&window, takeScreenshotAndExit] {
                // If a session is running by now, the connection above takes the picture when it
                // ends.
                if (!window.sessionRunning()) takeScreenshotAndExit();
            });
        }
    } else if (!screenshot.isEmpty()) {
        QTimer::singleShot(300, &window, takeScreenshotAndExit);
    }
    return app.exec();
}

} // namespace demo::ui
