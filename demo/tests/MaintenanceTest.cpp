// The settings dialog, the maintenance commands (firmware update, calibrations) and the
// verification-code commands, driven through the window against the scanner simulator.
#include "MainDialog.h"
#include "ProgramFolder.h"
#include "RunTool.h"
#include "WindowProbe.h"
#include "SettingDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using demo::testing::ModalAnswer;
using demo::testing::ProgramFolder;
using demo::testing::buttonRow;
using demo::testing::countOf;
using demo::ui::CKV27DLLDemo_VCDlg;
using demo::ui::CSettingDlg;

namespace {

// Builds the window on a program folder, shows it and lists the devices. Tests that need their own
// scenario or settings write those files first, so that the window starts with them. The result is
// null when the dialog's initialisation fails, which is why callers verify it before use.
std::unique_ptr<CKV27DLLDemo_VCDlg> readyWindow(const ProgramFolder& folder) {
    auto window = std::make_unique<CKV27DLLDemo_VCDlg>(demo::DemoPaths::forProgramFolder(folder.path()));
    if (!window->OnInitDialog()) return nullptr;
    window->show();
    window->OnEnumerate();
    return window;
}

// Runs `act` on the next modal dialog once it shows (then the test's code closes it).
void onNextModal(std::function<void(QWidget*)> act) {
    // A modal dialog blocks the call that opens it but runs its own event loop, in which this
    // timer still fires. The function therefore has to be called before the dialog is opened, and
    // act has to close the dialog, or the opening call does not return.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before act runs, because act can process events itself and must not be
            // entered a second time. deleteLater is used since the timer is still emitting its
            // signal here.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start(20);
}

// The controls carry the object name "ctl" followed by their id, for example "ctl1061". The result
// is null when no child has both that name and the type T.
template <class T> T* child(QWidget* parent, int id) { return parent->findChild<T*>(QString("ctl%1").arg(id)); }

// The expected rows of buttonRow, in its order. They equal the Ready and Maintaining rows of the
// button rules, so a change there has to be repeated here.
const QList<bool> kReady{true, true, false, true, true, true, true, true};
const QList<bool> kBusy{false, false, false, false, false, false, false, false};

std::string writeFirmware(const ProgramFolder& folder, const QString& name, const QStringList& options) {
    const std::string path = folder.file(name.toStdString());
    // Through the shell rather than QProcess: under qemu user emulation (a cross build's tests)
    // QProcess cannot start a program, while the C library's process calls can.
    std::string arguments;
    // Single quotes keep each option one argument for the shell, even with spaces in it. An option
    // must not contain a single quote itself.
    for (const QString& option : options) arguments += "'" + option.toStdString() + "' ";
    testing_support::runTool(DEMO_BIN_DIR "/kv27firmware", arguments + "-o '" + path + "'", false);
    return path;
}

// With $DEMO_SCREENSHOT_DIR set, pictures of the dialogs for review are saved there.
void saveForReview(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("DEMO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name. init runs before each test and each row, so no test sees files or recorded
// calls left by another. Commands that open a modal dialog need their answer prepared beforehand.
class MaintenanceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void settingsLabelsInBothLanguages_data();
    void settingsLabelsInBothLanguages();
    void settingsShowTheStoredValues_data();
    void settingsShowTheStoredValues();
    void confirmWritesBothFiles_data();
    void confirmWritesBothFiles();
    void cancelWritesNothing();
    void firmwareUpdateInBootMode();
    void firmwareUpdateCancelledAfterTheVersion();
    void firmwareUpdateSucceeds();
    void firmwareUpdateOfADamagedFile();
    void longUpdateKeepsTheBarFull();
    void calibrations_data();
    void calibrations();
    void verificationCodes();
    void validationAnsweringTwoIsASuccess();
    void verificationFailureShowsTheCode();
    void verificationWaitsForAFirmwareUpdate();
    void resultAndAboutBoxesShowTheirWholeText();

private:
    // Replaced by init for each run. The windows are local to the tests and are gone before the
    // folder they work on is replaced.
    std::unique_ptr<ProgramFolder> folder_;
};

void MaintenanceTest::init() {
    folder_ = std::make_unique<ProgramFolder>();
    // QSKIP in init skips the test about to run instead of failing it.
    if (!folder_->complete()) QSKIP("the scanner simulator is not built");
}

// The labels must stand in the order in which the test collects them, since the two lists are
// compared position by position.
void MaintenanceTest::settingsLabelsInBothLanguages_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("labels");  // 1087 .. 1091, 1025, 1046, OK, Cancel
    QTest::newRow("Chinese") << 0
                             << QStringList{"图像格式：", "扫描光源：", "扫描后动作：", "分辨率：", "连续扫描次数：",
                                            "正反面图像合并", "电子信息识读：", "确定(&O)", "取消(&C)"};
    QTest::newRow("English") << 1
                             << QStringList{"ImageFormat：", "ScanLight：", "AfterScan：", "Resolutioin：", "ScanTimes：",
                                            "front-back merge", "read card info", "OK", "Cancel"};
}

void MaintenanceTest::settingsLabelsInBothLanguages() {
    QFETCH(int, language);
    QFETCH(QStringList, labels);
    folder_->writeFile("demo.ini", "[config]\nLanguage=" + std::to_string(language) + "\n");
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    QStringList shown;
    QString title;
    // The lambda fills the local variables while OnSettings is blocked below, so they can be
    // captured by reference. The comparisons wait until the dialog is closed, because a failing
    // QCOMPARE inside the lambda would leave only the lambda.
    onNextModal([&](QWidget* dialog) {
        for (int id : {1087, 1088, 1089, 1090, 1091}) shown << child<QLabel>(dialog, id)->text();
        for (int id : {1025, 1046}) shown << child<QCheckBox>(dialog, id)->text();
        for (int id : {1, 2}) shown << child<QPushButton>(dialog, id)->text();
        title = dialog->windowTitle();
        saveForReview(dialog, language == 0 ? "settings-zh.png" : "settings-en.png");
        static_cast<QDialog*>(dialog)->reject();
    });
    window->OnSettings();
    QCOMPARE(shown, labels);
    // The title is expected in Chinese for both rows; it does not follow the language setting.
    QCOMPARE(title, QString::fromUtf8("参数设置"));
}

// Each row gives the keys under [Device1], the stored action, and what the dialog should show. An
// index of -1 stands for a list without a selection.
void MaintenanceTest::settingsShowTheStoredValues_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("action");
    QTest::addColumn<QList<int>>("expected");  // format, light, action, dpi, merge, identity
    QTest::addColumn<QString>("scanNum");
    QTest::newRow("section without keys") << "" << 0 << QList<int>{0, 4, 0, 2, 1, 1} << "60";
    // Format, light, resolution, merge and identity fall back to 0, 4, 2, 1 and 1. Action 3 is a
    // valid entry and stays, and the ScanNum of 0 is shown as stored because reading does not
    // check it.
    QTest::newRow("values out of range") << "FileFormat=3\nScanLight=-1\nDPI=7\nMergeImage=2\nScanIdentity=5\nScanNum=0\n"
                                         << 3 << QList<int>{0, 4, 3, 2, 1, 1} << "0";
    QTest::newRow("stored values") << "FileFormat=2\nScanLight=1\nDPI=0\nMergeImage=0\nScanIdentity=0\nScanNum=123\n"
                                   << 1 << QList<int>{2, 1, 1, 0, 0, 0} << "123";
    // Action 7 lies beyond the list. It selects nothing rather than falling back to the first
    // entry, so that confirming does not replace the stored value unasked.
    QTest::newRow("action 7 selects nothing") << "" << 7 << QList<int>{0, 4, -1, 2, 1, 1} << "60";
}

void MaintenanceTest::settingsShowTheStoredValues() {
    QFETCH(QString, section);
    QFETCH(int, action);
    QFETCH(QList<int>, expected);
    QFETCH(QString, scanNum);
    folder_->writeFile("Lib/Configure.ini", "[Device1]\n" + section.toStdString());
    folder_->writeFile("demo.ini", "[config]\nActionAfterScan=" + std::to_string(action) + "\nScanIntervalTime=250\n");
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    QList<int> shown;
    QString shownScanNum, shownInterval;
    bool passportHidden = false;
    onNextModal([&](QWidget* dialog) {
        // The order follows the expected column: format, light, action, resolution, merge,
        // identity. Check boxes are turned into 1 and 0 so that one list can hold them all.
        shown = {child<QComboBox>(dialog, 1038)->currentIndex(), child<QComboBox>(dialog, 1023)->currentIndex(),
                 child<QComboBox>(dialog, 1027)->currentIndex(), child<QComboBox>(dialog, 1029)->currentIndex(),
                 child<QCheckBox>(dialog, 1025)->isChecked() ? 1 : 0, child<QCheckBox>(dialog, 1062)->isChecked() ? 1 : 0};
        shownScanNum = child<QLineEdit>(dialog, 1061)->text();
        shownInterval = child<QLineEdit>(dialog, 1075)->text();
        // Boxes 1047 and 1062 are hidden but still hold their values; the state of 1062 has just
        // been read above. This must be asked while the dialog is open, since the children of a
        // closed dialog are not visible either.
        passportHidden = !child<QCheckBox>(dialog, 1047)->isVisible() && !child<QCheckBox>(dialog, 1062)->isVisible();
        static_cast<QDialog*>(dialog)->reject();
    });
    window->OnSettings();
    QCOMPARE(shown, expected);
    QCOMPARE(shownScanNum, scanNum);
    QCOMPARE(shownInterval, QString("250"));
    QVERIFY(passportHidden);
}

void MaintenanceTest::confirmWritesBothFiles_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("123456") << "123456" << "99999";
    // The first seven characters make 2000000, which is still above the limit and becomes 99999.
    QTest::newRow("20000000: seven characters count") << "20000000" << "99999";
    QTest::newRow("empty") << "" << "1";
    QTest::newRow("007 as typed") << "007" << "007";
}

// Changes the visible fields, confirms, and then checks three places: Configure.ini, demo.ini and
// the settings held by the window.
void MaintenanceTest::confirmWritesBothFiles() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    folder_->writeFile("Lib/Configure.ini", "[Device1]\n; the scanner's own notes stay\nScanNum=60\n");
    folder_->writeFile("demo.ini", "[config]\nLanguage=0\nPassoportRec=1\n");
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    bool digitsOnly = false;
    onNextModal([&](QWidget* dialog) {
        child<QComboBox>(dialog, 1038)->setCurrentIndex(1);
        child<QComboBox>(dialog, 1023)->setCurrentIndex(3);
        child<QComboBox>(dialog, 1027)->setCurrentIndex(2);
        child<QComboBox>(dialog, 1029)->setCurrentIndex(1);
        child<QCheckBox>(dialog, 1025)->setChecked(false);
        child<QCheckBox>(dialog, 1046)->setChecked(false);
        auto* count = child<QLineEdit>(dialog, 1061);
        count->clear();
        // Key events pass through the field's input filter as real typing would. Of the three
        // characters "a" and "-" are dropped, and "1" remains.
        QTest::keyClicks(count, "a-1");  // refused: digits only
        digitsOnly = count->text() == "1";
        count->setText(typed);
        child<QLineEdit>(dialog, 1075)->setText("1500");
        // Button 1 is OK. The click closes the dialog, so OnSettings returns with the files
        // already written.
        child<QPushButton>(dialog, 1)->click();
    });
    window->OnSettings();
    QVERIFY(digitsOnly);
    // ScanNum is changed in place and the note above it stays. The missing keys are appended in
    // writing order. ScanIdentity=1 comes from the hidden box, which the test did not touch and
    // which starts as 1 when the key is missing.
    QCOMPARE(QString::fromStdString(folder_->readFile("Lib/Configure.ini")),
             QString("[Device1]\n; the scanner's own notes stay\nScanNum=%1\nFileFormat=1\nScanLight=3\nScanIdentity=1\n"
                     "DPI=1\nMergeImage=0\n").arg(written));
    // Language and PassoportRec keep their lines, and the three keys that were missing follow
    // them.
    QCOMPARE(QString::fromStdString(folder_->readFile("demo.ini")),
             QString("[config]\nLanguage=0\nPassoportRec=1\nRead2IDInfo=0\nActionAfterScan=2\nScanIntervalTime=1500\n"));
    // In force at once.
    const demo::DemoSettings& s = window->settings();
    QCOMPARE(s.Read2IDInfo, 0);
    QCOMPARE(s.PassoportRec, 1);  // carried through the hidden box
    QCOMPARE(s.ActionAfterScan, 2);
    QCOMPARE(s.FileFormat, 1);
    QCOMPARE(s.ScanIntervalTime, 1500);
}

// Gives the fields new values first, so that a write by mistake would show. The CRLF line ends and
// the indented note make even a rewrite with equal values visible in the comparison of bytes.
void MaintenanceTest::cancelWritesNothing() {
    const std::string configure = "[Device1]\r\nFileFormat=2\r\n ; note\r\nScanNum=5\r\n";
    const std::string demoIni = "[config]\nRead2IDInfo=1\n";
    folder_->writeFile("Lib/Configure.ini", configure);
    folder_->writeFile("demo.ini", demoIni);
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    onNextModal([&](QWidget* dialog) {
        child<QComboBox>(dialog, 1038)->setCurrentIndex(0);
        child<QComboBox>(dialog, 1023)->setCurrentIndex(0);
        child<QComboBox>(dialog, 1027)->setCurrentIndex(3);
        child<QComboBox>(dialog, 1029)->setCurrentIndex(0);
        child<QCheckBox>(dialog, 1025)->setChecked(false);
        child<QCheckBox>(dialog, 1046)->setChecked(false);
        child<QLineEdit>(dialog, 1061)->setText("9");
        child<QLineEdit>(dialog, 1075)->setText("9");
        // Escape closes the dialog the way Cancel does, without pressing a button.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    window->OnSettings();
    QCOMPARE(folder_->readFile("Lib/Configure.ini"), configure);
    QCOMPARE(folder_->readFile("demo.ini"), demoIni);
    // The settings in memory must be untouched too: box 1046 was cleared in the dialog, yet
    // Read2IDInfo is still 1.
    QCOMPARE(window->settings().Read2IDInfo, 1);
    QCOMPARE(window->settings().ActionAfterScan, 0);
}

// In boot mode the version is not requested, but the user is still asked for a file. Giving up at
// that point must close the connection and bring the buttons back.
void MaintenanceTest::firmwareUpdateInBootMode() {
    folder_->writeScenario("[scanner]\ndevices = 1\nbootMode = 1\n");
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    int asked = 0;
    // Takes the place of the file dialog. An empty string means that the user cancelled; the
    // counter proves that the question was asked once.
    window->chooseFirmwareFile = [&](QWidget*) {
        ++asked;
        return QString();
    };
    window->OnFirmwareUpdate();
    QCOMPARE(asked, 1);
    const std::vector<std::string> calls = folder_->calls();
    QCOMPARE(countOf(calls, "GetFWVersion"), 0);
    QCOMPARE(calls.back(), std::string("CloseConnection"));
    QCOMPARE(buttonRow(*window), kReady);
}

// The version is put in the status line before the file is chosen, so it stays there, marked as
// good, after the cancellation. The update call must not reach the SDK, and the connection must be
// closed.
void MaintenanceTest::firmwareUpdateCancelledAfterTheVersion() {
    folder_->writeScenario("[scanner]\ndevices = 1\nfirmware = V2.3.4\n");
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    window->chooseFirmwareFile = [](QWidget*) { return QString(); };
    window->OnFirmwareUpdate();
    QCOMPARE(window->statusText(), QString::fromUtf8("当前版本信息:V2.3.4"));
    QVERIFY(window->statusOk());
    QCOMPARE(folder_->calls().back(), std::string("CloseConnection"));
    QCOMPARE(countOf(folder_->calls(), "UpdateOnLine"), 0);
    QCOMPARE(buttonRow(*window), kReady);
}

// Follows one update from start to end. OnFirmwareUpdate returns while the update is still
// running, so the busy state can be checked right after it and the end has to be awaited.
void MaintenanceTest::firmwareUpdateSucceeds() {
    folder_->writeScenario("[scanner]\ndevices = 1\nfirmware = V1.0.0\nupdateMs = 300\n");
    const std::string file = writeFirmware(*folder_, "new.rv", {"--version", "V1.2.0"});
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    window->chooseFirmwareFile = [&](QWidget*) { return QString::fromStdString(file); };
    // In 300 ms about 15 steps of 20 ms pass. The 40 expected at the end therefore shows that
    // finishing fills the bar, whatever it had reached.
    window->progressStepMs = 20;
    // Created before the update starts, so that the signal cannot be missed.
    QSignalSpy finished(window.get(), &CKV27DLLDemo_VCDlg::firmwareFinished);
    window->OnFirmwareUpdate();
    QVERIFY(window->firmwareRunning());
    QCOMPARE(buttonRow(*window), kBusy);
    QVERIFY(finished.wait(20000));
    // Polls for the text instead of comparing once, so the check does not depend on whether the
    // status is set before or after the signal.
    QTRY_COMPARE(window->statusText(), QString::fromUtf8("固件升级完成。"));
    QCOMPARE(qobject_cast<QProgressBar*>(window->control(1069))->value(), 40);
    QCOMPARE(buttonRow(*window), kReady);
    QCOMPARE(folder_->calls().back(), std::string("CloseConnection"));
    // The device now reports the new version.
    window->chooseFirmwareFile = [](QWidget*) { return QString(); };
    // A second run with a cancelled choice is used just to read the version, which must now be the
    // one written into the firmware file.
    window->OnFirmwareUpdate();
    QCOMPARE(window->statusText(), QString::fromUtf8("当前版本信息:V1.2.0"));
}

// The file is made with a wrong checksum, so the update starts and then fails. Failure has to end
// like success as far as the window goes: full bar and buttons ready again, but with an error
// status in the selected language.
void MaintenanceTest::firmwareUpdateOfADamagedFile() {
    folder_->writeScenario("[scanner]\ndevices = 1\nupdateMs = 100\n");
    folder_->writeFile("demo.ini", "[config]\nLanguage=1\n");
    const std::string file = writeFirmware(*folder_, "bad.rv", {"--version", "V9", "--damage", "crc"});
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    window->chooseFirmwareFile = [&](QWidget*) { return QString::fromStdString(file); };
    QSignalSpy finished(window.get(), &CKV27DLLDemo_VCDlg::firmwareFinished);
    window->OnFirmwareUpdate();
    QVERIFY(finished.wait(20000));
    QTRY_COMPARE(window->statusText(), QString("Firmware error"));
    QVERIFY(!window->statusOk());
    QCOMPARE(qobject_cast<QProgressBar*>(window->control(1069))->value(), 40);
    QCOMPARE(buttonRow(*window), kReady);
}

void MaintenanceTest::longUpdateKeepsTheBarFull() {
    // 40 steps of 10 ms pass long before the 2-second update ends, as 40 s would pass before a
    // longer update: the bar stays full until the end.
    folder_->writeScenario("[scanner]\ndevices = 1\nupdateMs = 2000\n");
    const std::string file = writeFirmware(*folder_, "new.rv", {"--version", "V1.3.0"});
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    window->chooseFirmwareFile = [&](QWidget*) { return QString::fromStdString(file); };
    window->progressStepMs = 10;
    auto* bar = qobject_cast<QProgressBar*>(window->control(1069));
    QSignalSpy finished(window.get(), &CKV27DLLDemo_VCDlg::firmwareFinished);
    window->OnFirmwareUpdate();
    // Waits until the bar is partly filled, so the saved picture shows an update under way.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 10, 5000);
    saveForReview(window.get(), "firmware-update.png");
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 40, 5000);
    // The bar is full after about 400 ms while the update takes 2000 ms. A full bar must not be
    // taken for the end: the update still runs and the buttons stay off.
    QVERIFY(window->firmwareRunning());
    QCOMPARE(buttonRow(*window), kBusy);
    // The window keeps handling its events meanwhile.
    QVERIFY(window->isVisible());
    QVERIFY(finished.wait(20000));
    QCOMPARE(bar->value(), 40);
    QCOMPARE(buttonRow(*window), kReady);
}

// The scenario text is appended to the [scanner] section; its [results] section sets the code that
// an SDK call returns. Each failing calibration shows a fixed text for its kind, not the code.
void MaintenanceTest::calibrations_data() {
    QTest::addColumn<bool>("cis");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("ok");
    QTest::newRow("CIS") << true << "" << QString::fromUtf8("CIS校正成功") << true;
    QTest::newRow("CIS failing") << true << "[results]\nCISCalibrate = 18\n" << QString::fromUtf8("校正错误") << false;
    QTest::newRow("sensor") << false << "" << QString::fromUtf8("传感器校验成功") << true;
    QTest::newRow("sensor failing") << false << "[results]\nSensorCalibrate = 16\n" << QString::fromUtf8("传感器校验错误")
                                    << false;
    // The connection fails before the calibration begins, so the status names the port and not the
    // calibration.
    QTest::newRow("port not opened") << true << "[results]\nOpenConnection = 2\n" << QString::fromUtf8("打开端口失败")
                                     << false;
}

// No waiting is needed: the calibration is over when click returns, so status and buttons can be
// compared at once. The buttons must be ready again after a failure as well.
void MaintenanceTest::calibrations() {
    QFETCH(bool, cis);
    QFETCH(QString, scenario);
    QFETCH(QString, status);
    QFETCH(bool, ok);
    folder_->writeScenario("[scanner]\ndevices = 1\n" + scenario.toStdString());
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    window->button(cis ? 1057 : 1059)->click();
    QCOMPARE(window->statusText(), status);
    QCOMPARE(window->statusOk(), ok);
    QCOMPARE(buttonRow(*window), kReady);
}

// The blocks give each command its own ModalAnswer. It has to exist before the click, because the
// click does not return until the box it opens has been answered; title and text are read
// afterwards.
void MaintenanceTest::verificationCodes() {
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    auto* result = qobject_cast<QPlainTextEdit*>(window->control(1016));
    {
        ModalAnswer box;
        window->button(1060)->click();
        QCOMPARE(box.title(), QString("DNCode_CtrlVersion()"));
        QVERIFY(box.text().startsWith(QString::fromUtf8("控件版本号：")));
        QVERIFY(box.text().endsWith("        \n"));
        // The result field receives the same text as the box, trailing spaces and line end
        // included.
        QCOMPARE(result->toPlainText(), box.text());
    }
    {
        qobject_cast<QLineEdit*>(window->control(1073))->clear();
        ModalAnswer box;
        window->button(1067)->click();
        QCOMPARE(box.title(), QString("DNCode_Input()"));
        QVERIFY(box.text().startsWith(QString::fromUtf8("认证码数据\n\n输入参数 =   字节数 = ")));
        // An empty input code reaches the SDK as an empty text.
        const std::vector<std::string> trace = folder_->trace();
        // Finds the first traced call whose line begins with the name; rfind with position 0 tests
        // the start of the line alone.
        const auto input = std::find_if(trace.begin(), trace.end(),
                                        [](const std::string& l) { return l.rfind("DNCode_Input", 0) == 0; });
        QVERIFY(input != trace.end());
        QVERIFY2(input->find(" \"\" ") != std::string::npos, input->c_str());
        QVERIFY(input->find("\"178\"") != std::string::npos);
    }
    // The connection stays open after these commands.
    QCOMPARE(countOf(folder_->calls(), "CloseConnection"), 0);
}

// The call returns 2, not 0, and must still lead to the result box. The title tells the two
// outcomes apart, since a failure is headed with the error code text.
void MaintenanceTest::validationAnsweringTwoIsASuccess() {
    folder_->writeScenario("[scanner]\ndevices = 1\n[results]\nDNCode_Validation = 2\n[verification]\n"
                           "reserved = 保留R\n");
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    ModalAnswer box;
    window->button(1072)->click();
    QCOMPARE(box.title(), QString("DNCode_Validation()"));
    const QString head = QString::fromUtf8("身份证副本文件名|ID验证数据|保留字段\n\n字节数 = ");
    QVERIFY(box.text().startsWith(head));
    // The whole result: file name, the 256 data characters and the reserved output in that order,
    // and the byte count of the three (GBK) plus the two separators.
    const QStringList parts = box.text().section("\n\n\n", 1).split('|');
    QCOMPARE(parts.size(), 3);
    QVERIFY2(parts[0].startsWith("IDCOPY_") && parts[0].endsWith(".bmp"), qPrintable(parts[0]));
    QCOMPARE(parts[1].size(), 256);
    QVERIFY(parts[1].contains(QRegularExpression("^[0-9A-F]+$")));
    QCOMPARE(parts[2], QString::fromUtf8("保留R"));
    // Two bytes for each of the two Chinese characters and one for R make the 5. The size of the
    // file name counts characters, which equals its bytes as long as the name is ASCII.
    const int bytes = parts[0].size() + 256 + 5 + 2;  // "保留R" is five bytes in GBK
    QCOMPARE(box.text().section("\n\n\n", 0, 0), head + QString::number(bytes));
    QCOMPARE(qobject_cast<QPlainTextEdit*>(window->control(1016))->toPlainText(), box.text());
}

// The error box shows the bare number. The field is filled with "old" first, because a failure has
// to clear the previous result and an empty field would prove nothing.
void MaintenanceTest::verificationFailureShowsTheCode() {
    folder_->writeScenario("[scanner]\ndevices = 1\n[results]\nDNCode_CtrlVersion = 9\n");
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    auto* result = qobject_cast<QPlainTextEdit*>(window->control(1016));
    result->setPlainText("old");
    ModalAnswer box;
    window->button(1060)->click();
    QCOMPARE(box.title(), QString::fromUtf8("错误码"));
    QCOMPARE(box.text(), QString("9"));
    QCOMPARE(result->toPlainText(), QString());
}

// The update lasts 1500 ms, which leaves time for three presses with pauses of 100 ms. The
// commands are turned away with a message and are not queued for later.
void MaintenanceTest::verificationWaitsForAFirmwareUpdate() {
    folder_->writeScenario("[scanner]\ndevices = 1\nupdateMs = 1500\n");
    const std::string file = writeFirmware(*folder_, "new.rv", {"--version", "V1.2.0"});
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    window->chooseFirmwareFile = [&](QWidget*) { return QString::fromStdString(file); };
    window->progressStepMs = 20;
    QSignalSpy finished(window.get(), &CKV27DLLDemo_VCDlg::firmwareFinished);
    window->OnFirmwareUpdate();
    QVERIFY(window->firmwareRunning());
    // Pressed while the update runs: each says so at once, and no call reaches the SDK.
    for (int id : {1060, 1067, 1072}) {
        QTest::qWait(100);
        // These three buttons stay enabled while the row checked by buttonRow is off, so the
        // refusal has to come from the command itself.
        QVERIFY(window->button(id)->isEnabled());
        window->button(id)->click();
        QCOMPARE(window->statusText(), QString::fromUtf8("固件升级中，请在升级完成后再试。"));
        QVERIFY(!window->statusOk());
    }
    // Confirms that the update was still running after the last press; otherwise the refusals
    // would have been tested too late.
    QVERIFY(window->firmwareRunning());
    QVERIFY(finished.wait(20000));
    // Counted after the update has ended, so a call that was merely postponed would be found as
    // well.
    QCOMPARE(countOf(folder_->calls(), "DNCode_CtrlVersion") + countOf(folder_->calls(), "DNCode_Input") +
                 countOf(folder_->calls(), "DNCode_Validation"),
             0);
    // Once it has ended they work again, and no call ever began while another ran.
    ModalAnswer box;
    window->button(1060)->click();
    QCOMPARE(box.title(), QString("DNCode_CtrlVersion()"));
    // The simulator's trace marks calls that ran at the same time with "overlapped"; no line may
    // contain that word.
    for (const std::string& line : folder_->trace()) QVERIFY2(line.find("overlapped") == std::string::npos, line.c_str());
}

void MaintenanceTest::resultAndAboutBoxesShowTheirWholeText() {
    auto window = readyWindow(*folder_);
    QVERIFY(window);
    bool checked = false;
    // A failing QVERIFY in here returns from the lambda alone. checked is set after the checks, so
    // testing it outside proves that they were reached and passed.
    onNextModal([&](QWidget* modal) {
        auto* field = modal->findChild<QPlainTextEdit*>("resultText");
        QVERIFY(field != nullptr);
        // No icon, and the whole text fits without scrolling sideways.
        QVERIFY(modal->findChildren<QLabel*>().isEmpty());
        // The bar may be hidden, or shown without any range to scroll; both mean that no line is
        // cut off.
        QVERIFY(!field->horizontalScrollBar()->isVisible() || field->horizontalScrollBar()->maximum() == 0);
        saveForReview(modal, "validation-box.png");
        checked = true;
        qobject_cast<QDialog*>(modal)->accept();
    });
    window->button(1072)->click();
    QVERIFY(checked);

    // Reset for the second box, or the value left by the first would hide checks that did not run.
    checked = false;
    onNextModal([&](QWidget* modal) {
        // The name label is as tall as its font's lines, so the underscore shows.
        const auto labels = modal->findChildren<QLabel*>();
        // The label is recognised by the underscore in its text, the character that a label too
        // low for its font would cut off. The iterator is checked before it is dereferenced.
        const auto name = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text().contains('_'); });
        QVERIFY(name != labels.end());
        QVERIFY((*name)->height() >= (*name)->fontMetrics().height());
        saveForReview(modal, "about-box.png");
        checked = true;
        qobject_cast<QDialog*>(modal)->accept();
    });
    window->OnAbout();
    QVERIFY(checked);
}

// Supplies main with a QApplication and runs the test slots. The class with Q_OBJECT is declared
// in this source file and not in a header, so its moc output has to be included after it.
QTEST_MAIN(MaintenanceTest)
#include "MaintenanceTest.moc"
