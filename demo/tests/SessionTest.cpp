// Scan sessions driven through the window against the scanner simulator: the worker's codes,
// waits and retries, the card cycle, the image job's files and the chip and recognition fields.
// Each case checks the calls the simulator saw, the status texts shown and the files saved.
#include "MainDialog.h"
#include "ProgramFolder.h"
#include "WindowProbe.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

using demo::testing::ProgramFolder;
using demo::testing::countOf;
using demo::ui::CKV27DLLDemo_VCDlg;

namespace {

// Keeps a window together with the statuses it has shown. The window is empty when OnInitDialog
// returned false.
struct Session {
    std::unique_ptr<CKV27DLLDemo_VCDlg> window;
    // Shared with the window's observer, so that moving the session keeps it valid.
    std::shared_ptr<QStringList> statusList = std::make_shared<QStringList>();
    const QStringList& statuses() const { return *statusList; }
};

// Starts the window, enumerates, starts a session on the first device and records every status.
Session startSession(ProgramFolder& folder) {
    // The order matters: the shortened sleep and the status observer must be in place before
    // OnStartScan, or the worker could run with full pauses and its first statuses would go
    // unrecorded. A 2 s pause becomes 200 ms and 500 ms becomes 50 ms; the division is on whole
    // milliseconds, so anything under 10 ms becomes zero.
    Session session;
    session.window = std::make_unique<CKV27DLLDemo_VCDlg>(demo::DemoPaths::forProgramFolder(folder.path()));
    if (!session.window->OnInitDialog()) return {};
    // The program's own pauses (2 s, 500 ms) shortened tenfold keep the tests quick; the order is unchanged.
    session.window->workerSleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms / 10); };
    // The list is captured as a shared pointer by value, so the observer does not refer to the
    // local session object.
    QObject::connect(session.window.get(), &CKV27DLLDemo_VCDlg::statusShown,
                     [list = session.statusList](bool, const QString& text) { list->append(text); });
    session.window->show();
    session.window->OnEnumerate();
    session.window->OnStartScan();
    return session;
}

// Returns false on timeout. The running check comes first because a spy sees only signals sent
// after it is made: for a session already over, it would wait out the whole timeout. The wait runs
// the event loop, so posted statuses are delivered meanwhile.
bool waitForEnd(CKV27DLLDemo_VCDlg& window, int timeoutMs = 120000) {
    if (!window.sessionRunning()) return true;
    QSignalSpy finished(&window, &CKV27DLLDemo_VCDlg::sessionFinished);
    return finished.wait(timeoutMs);
}

// The function names of the calls from the session's OpenConnection on.
std::vector<std::string> sessionCalls(const ProgramFolder& folder) {
    // Calls made before the connection, such as the enumeration, are dropped. Without an
    // OpenConnection both iterators are the end and the result is empty.
    std::vector<std::string> calls = folder.calls();
    auto open = std::find(calls.begin(), calls.end(), "OpenConnection");
    return {open, calls.end()};
}

// Result codes of one function in the trace, in order.
std::vector<int> resultsOf(const ProgramFolder& folder, const std::string& name) {
    // The space added to the name stops GetID2Info from also matching GetID2InfoEx. The code is
    // read after the last arrow, so a line ending in "-> 12" gives 12; each matching line must
    // carry an arrow and a number.
    std::vector<int> codes;
    for (const std::string& line : folder.trace())
        if (line.rfind(name + " ", 0) == 0) codes.push_back(std::stoi(line.substr(line.rfind("-> ") + 3)));
    return codes;
}

// Reads single-line and multi-line fields alike. A control of another kind, or none under that id,
// also gives an empty string, so an emptiness check alone does not prove that the field exists.
QString field(const CKV27DLLDemo_VCDlg& window, int id) {
    if (auto* line = qobject_cast<QLineEdit*>(window.control(id))) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(window.control(id))) return text->toPlainText();
    return {};
}

const char* kConfigure = "[Device1]\nFileFormat=%1\nScanNum=%2\nDPI=0\nMergeImage=%3\n";

// Replaces the whole settings file written by the folder. The tests here pair format 0 with .bmp,
// 1 with .jpg and 2 with .png names; scanNum is the number of counted cards that ends a session,
// with 0 for no limit. The tests call it before starting the session.
void configure(ProgramFolder& folder, int format, int scanNum, int merge) {
    folder.writeFile("Lib/Configure.ini", QString(kConfigure).arg(format).arg(scanNum).arg(merge).toStdString());
}

} // namespace

// Qt Test runs the private slots as tests, calling init before each one and again before each data
// row. A slot ending in _data only supplies rows for the test of the same name.
class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void oneCardThenTheCardActionAndTheEnd();
    void countZeroRunsUntilStopped();
    void endingCodes_data();
    void endingCodes();
    void jamClearedAndNotCleared_data();
    void jamClearedAndNotCleared();
    void coverOpenRepeatsUntilStopped();
    void cardTakenAwayIsNotCounted();
    void startDuringTheEndStepsBeginsTheNextSession();
    void stopAfterAStartInTheEndStepsTakesTheStartBack();
    void photoShownWhateverTheProgramFolderIsCalled_data();
    void photoShownWhateverTheProgramFolderIsCalled();
    void stopDuringTheImageJobCompletesThePass();
    void jpgNamesAndBmpCopies();
    void mergedImageIsSavedOnce();
    void noImageDataSavesNothingButCounts();
    void failedSaveStopsTheJob();
    void chipReadOfEachCardType_data();
    void chipReadOfEachCardType();
    void permitsAreRecognised_data();
    void permitsAreRecognised();
    void residentCardFromImages();

private:
    // Replaced by init for each test, so files, trace and image names never carry over from one
    // case to the next.
    std::unique_ptr<ProgramFolder> folder_;
};

// The new folder is built before the old one is destroyed; that is harmless because the destructor
// leaves the environment variables alone. The default settings are BMP files, one card and
// separate sides. A skip here also skips the test about to run.
void SessionTest::init() {
    folder_ = std::make_unique<ProgramFolder>();
    if (!folder_->complete()) QSKIP("the scanner simulator is not built");
    configure(*folder_, 0, 1, 0);
}

void SessionTest::oneCardThenTheCardActionAndTheEnd() {
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = resident\n");
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window));
    // The whole call order is compared, so one extra poll or retry fails the test. The chip is
    // read before the scan, one memory read feeds two file saves, and the last two calls are the
    // end steps that follow the counted card.
    const std::vector<std::string> expected = {
        "OpenConnection", "CheckHaveIdCard", "GetIDCardType", "GetID2InfoEx", "GetReadCardTryTime",
        "StartScanIdCard", "SavePicToMemory", "SavePicToFileII", "SavePicToFileII", "BackIdCardToRerec",
        "GetDevStatus", "BackAndHoldIdCard", "CloseConnection"};
    QCOMPARE(sessionCalls(*folder_), expected);
    // In a name such as 1-1_0.bmp the middle number goes up with each card and the last one is the
    // image index, 0 or 1.
    QCOMPARE(folder_->savedImages(), (std::vector<std::string>{"1-1_0.bmp", "1-1_1.bmp"}));
    const QStringList announced = {QString::fromUtf8("启动扫描成功"), QString::fromUtf8("开始证件扫描。"),
                                   QString::fromUtf8("正在读取二代证信息..."), QString::fromUtf8("正在读取图像"),
                                   QString::fromUtf8("正在退卡...")};
    for (const QString& text : announced) QVERIFY2(s.statuses().contains(text), qPrintable(text));
    // Retried rather than compared once, because a posted status can arrive after the session has
    // been reported as finished.
    QTRY_COMPARE(s.window->statusText(), QString::fromUtf8("扫描已停止。"));
    QTRY_COMPARE(qobject_cast<QLineEdit*>(s.window->control(1070))->text(), QString());
    // 1051 is the Start button and 1052 the Stop button: at the end Start must be usable again and
    // Stop must not.
    QVERIFY(s.window->button(1051)->isEnabled());
    QVERIFY(!s.window->button(1052)->isEnabled());
    // Field 1010 shows the card's number, which has 18 characters on a resident card.
    QCOMPARE(field(*s.window, 1010).size(), 18);
    auto* images = qobject_cast<QComboBox*>(s.window->control(1004));
    QCOMPARE(images->count(), 2);
    // Image 1 is saved and listed first, so image 0, coming last, is the one left selected.
    QCOMPARE(images->currentText(), QString::fromStdString(folder_->file("Images/1-1_0.bmp")));
}

void SessionTest::countZeroRunsUntilStopped() {
    configure(*folder_, 0, 0, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 2\ndocuments = resident\n");
    Session s = startSession(*folder_);
    // Five checks are more than the two cards account for, so the worker has also polled an empty
    // feeder.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(sessionCalls(*folder_), "CheckHaveIdCard") >= 5, 60000);
    // Two cards scanned, the count (0) never ends the session; the idle polls show "device free".
    QTRY_COMPARE_WITH_TIMEOUT(countOf(sessionCalls(*folder_), "GetDevStatus"), 2, 60000);
    QTRY_VERIFY(s.statuses().contains(QString::fromUtf8("设备空闲")));
    QVERIFY(s.window->sessionRunning());
    s.window->button(1052)->click();
    QVERIFY(waitForEnd(*s.window));
    const std::vector<std::string> calls = sessionCalls(*folder_);
    QCOMPARE(calls.back(), std::string("CloseConnection"));
    // A stop by the operator goes through the same two end steps as a session that reaches its
    // count.
    QCOMPARE(calls[calls.size() - 2], std::string("BackAndHoldIdCard"));
    // Two cards with two images each give four files.
    QCOMPARE(folder_->savedImages().size(), 4u);
    // A second stop finds no session.
    s.window->button(1052)->setEnabled(true);
    // Called directly on the window's thread, so the status can be compared at once, without a
    // retry.
    s.window->OnStopScan();
    QCOMPARE(s.window->statusText(), QString::fromUtf8("未启动扫描"));
    QVERIFY(!s.window->statusOk());
}

// Each scenario is appended to a common beginning and so opens with its own section header. An
// empty shown text means that the row expects no particular message; opens counts the
// OpenConnection calls.
void SessionTest::endingCodes_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("opens");
    QTest::newRow("port lost: reopened once, then the end")
        << "[faults]\nportLost = 1\n" << QString::fromUtf8("通讯错误") << 2;
    QTest::newRow("power off") << "[faults]\npowerOff = 1\n" << QString::fromUtf8("设备已掉电") << 1;
    QTest::newRow("code 17") << "[results]\nCheckHaveIdCard = 17\n" << QString() << 1;
}

void SessionTest::endingCodes() {
    QFETCH(QString, scenario);
    QFETCH(QString, shown);
    QFETCH(int, opens);
    // The limit of five is above the three cards supplied, so reaching the count cannot end the
    // session: the end has to come from the fault.
    configure(*folder_, 0, 5, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 3\ndocuments = resident\n" + scenario.toStdString());
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window, 60000));
    const std::vector<std::string> calls = sessionCalls(*folder_);
    QCOMPARE(countOf(calls, "OpenConnection"), opens);
    QCOMPARE(calls.back(), std::string("CloseConnection"));
    // GetDevStatus is called once for each card that completes its cycle, so zero means that none
    // was counted.
    QCOMPARE(countOf(calls, "GetDevStatus"), 0);
    // On failure the recorded statuses are printed, joined by bars, to show what appeared instead.
    if (!shown.isEmpty()) QVERIFY2(s.statuses().count(shown) >= 1, qPrintable(s.statuses().join('|')));
    QTRY_COMPARE(s.window->statusText(), QString::fromUtf8("扫描已停止。"));
}

// The rows lie around the worker's limit of three back attempts: a jam needing three is cleared by
// the last one, while a jam needing four still gets only three and ends the session.
void SessionTest::jamClearedAndNotCleared_data() {
    QTest::addColumn<int>("backsNeeded");
    QTest::addColumn<int>("backCalls");
    QTest::addColumn<bool>("sessionCompletes");
    QTest::newRow("cleared by the first back") << 1 << 1 << true;
    QTest::newRow("cleared by the third back") << 3 << 3 << true;
    QTest::newRow("not cleared") << 4 << 3 << false;
}

void SessionTest::jamClearedAndNotCleared() {
    QFETCH(int, backsNeeded);
    QFETCH(int, backCalls);
    QFETCH(bool, sessionCompletes);
    // Two cards are to be counted out of three supplied, which leaves one to spare for the jam.
    configure(*folder_, 0, 2, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 3\ndocuments = resident\n[faults]\njam = 1\n"
                           "jamBacks = " + std::to_string(backsNeeded) + "\n");
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window, 60000));
    const std::vector<std::string> calls = sessionCalls(*folder_);
    QVERIFY(s.statuses().contains(QString::fromUtf8("塞卡")));
    if (sessionCompletes) {
        QCOMPARE(countOf(calls, "BackIdCard"), backCalls);
        QCOMPARE(countOf(calls, "GetDevStatus"), 2);  // two cards counted after the jam
    } else {
        QCOMPARE(countOf(calls, "BackIdCard"), backCalls);
        // The session gave up with the jam still there, so no card reached the status check after
        // a scan.
        QCOMPARE(countOf(calls, "GetDevStatus"), 0);
        QTRY_VERIFY(s.statuses().contains(QString::fromUtf8("设备出错，请进行排错")));
    }
}

void SessionTest::coverOpenRepeatsUntilStopped() {
    configure(*folder_, 0, 1, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = resident\n[faults]\n"
                           "coverOpen = 1\ncoverOpenCalls = 1\n");
    Session s = startSession(*folder_);
    // The code stays 7: every pass shows it again without asking the device.
    QTRY_VERIFY_WITH_TIMEOUT(s.statuses().count(QString::fromUtf8("上盖打开")) >= 20, 30000);
    // Twenty displays came from a single device check, which shows that the worker repeats the
    // stored code instead of polling.
    QCOMPARE(countOf(sessionCalls(*folder_), "CheckHaveIdCard"), 1);
    // Nothing else would end this session, since the stored code never changes by itself.
    s.window->OnStopScan();
    QVERIFY(waitForEnd(*s.window));
    // With the cover open no scan may begin, although a card is waiting in the feeder.
    QCOMPARE(countOf(sessionCalls(*folder_), "StartScanIdCard"), 0);
}

void SessionTest::cardTakenAwayIsNotCounted() {
    configure(*folder_, 0, 1, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 2\ndocuments = resident\n[faults]\n"
                           "takenAway = 1\n");
    Session s = startSession(*folder_);
    QList<bool> takenAwayIcons;
    // The window is given as context, so the lambda runs on its thread and can fill the local list
    // without a lock. Connecting after the start is in time for this status, which comes late in
    // the card cycle.
    QObject::connect(s.window.get(), &CKV27DLLDemo_VCDlg::statusShown, s.window.get(),
                     [&](bool ok, const QString& text) {
                         if (text == QString::fromUtf8("卡被取走。")) takenAwayIcons.append(ok);
                     });
    QVERIFY(waitForEnd(*s.window, 60000));
    // The operator sees that the card went, with the error icon.
    QCOMPARE(takenAwayIcons, QList<bool>{false});
    // Both cards were scanned and saved; only the second one counted and ended the session.
    QCOMPARE(countOf(sessionCalls(*folder_), "StartScanIdCard"), 2);
    // The second card's files are numbered 1-2: the image number advances for the card taken away
    // too, although the session's own count does not.
    QCOMPARE(folder_->savedImages(),
             (std::vector<std::string>{"1-1_0.bmp", "1-1_1.bmp", "1-2_0.bmp", "1-2_1.bmp"}));
}

void SessionTest::startDuringTheEndStepsBeginsTheNextSession() {
    // One card per session with two in the feeder, so the second session has a card of its own to
    // finish on.
    configure(*folder_, 0, 1, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 2\ndocuments = resident\n");
    Session s = startSession(*folder_);
    QSignalSpy finished(s.window.get(), &CKV27DLLDemo_VCDlg::sessionFinished);
    // The worker enables Start and then announces its end while it still runs: the operator's
    // next start lands in that gap. (An earlier posted status may show the end text before Start
    // is enabled; the start waits for the button, as the operator's would.)
    bool startedInTheGap = false, workerStillRan = false;
    QObject::connect(s.window.get(), &CKV27DLLDemo_VCDlg::statusShown, s.window.get(),
                     [&](bool, const QString& text) {
                         if (text != QString::fromUtf8("扫描已停止。") || startedInTheGap ||
                             !s.window->button(1051)->isEnabled())
                             return;
                         // Set before OnStartScan, so that a status shown inside that call cannot
                         // start yet another session through this same lambda.
                         startedInTheGap = true;
                         // Read before the start, since afterwards it could no longer tell the old
                         // worker from the next session.
                         workerStillRan = s.window->sessionRunning();
                         s.window->OnStartScan();
                     });
    // Both sessions must report their end. The spy was made before the event loop ran, so it
    // misses neither.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QVERIFY(startedInTheGap);
    // Without this the test could pass on an ordinary start made after the worker had gone.
    QVERIFY(workerStillRan);
    QVERIFY(!s.window->sessionRunning());
    // Two whole sessions, one card each, one after the other.
    QCOMPARE(countOf(folder_->calls(), "OpenConnection"), 2);
    QCOMPARE(countOf(folder_->calls(), "CloseConnection"), 2);
    // The image number carries on over sessions of the same window, so the second session does not
    // overwrite the first one's files.
    QCOMPARE(folder_->savedImages(),
             (std::vector<std::string>{"1-1_0.bmp", "1-1_1.bmp", "1-2_0.bmp", "1-2_1.bmp"}));
    for (const std::string& line : folder_->trace()) QVERIFY2(line.find("overlapped") == std::string::npos, line.c_str());
}

void SessionTest::stopAfterAStartInTheEndStepsTakesTheStartBack() {
    configure(*folder_, 0, 1, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 2\ndocuments = resident\n");
    Session s = startSession(*folder_);
    QSignalSpy finished(s.window.get(), &CKV27DLLDemo_VCDlg::sessionFinished);
    // Start lands in the gap while the worker still runs, and Stop follows it there.
    bool startedInTheGap = false;
    // The running check is part of the condition here, so the start and the stop both land while
    // the old worker is still alive.
    QObject::connect(s.window.get(), &CKV27DLLDemo_VCDlg::statusShown, s.window.get(),
                     [&](bool, const QString& text) {
                         if (text != QString::fromUtf8("扫描已停止。") || startedInTheGap ||
                             !s.window->button(1051)->isEnabled() || !s.window->sessionRunning())
                             return;
                         startedInTheGap = true;
                         s.window->OnStartScan();
                         s.window->OnStopScan();
                     });
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY(startedInTheGap);
    // A start that had not been taken back would need time to show itself; the two checks after
    // this second rule out a late session.
    QTest::qWait(1000);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!s.window->sessionRunning());
    QCOMPARE(countOf(folder_->calls(), "OpenConnection"), 1);
}

// The prefix ends up in the path of every file the program handles, so the rows vary its
// characters: plain ASCII, a letter outside GBK, and Chinese.
void SessionTest::photoShownWhateverTheProgramFolderIsCalled_data() {
    QTest::addColumn<QString>("prefix");
    QTest::newRow("plain") << "demo-program-";
    QTest::newRow("a letter GBK lacks") << QString::fromUtf8("Søren-");
    QTest::newRow("Chinese") << QString::fromUtf8("证件扫描-");
}

void SessionTest::photoShownWhateverTheProgramFolderIsCalled() {
    QFETCH(QString, prefix);
    // A second folder is needed because the one from init has a fixed ASCII name. Being built
    // later, it owns the simulator's environment variables for this test.
    ProgramFolder folder(prefix.toStdString());
    // Verified rather than skipped: init has already skipped the test if the simulator is absent,
    // so a failure here means that the folder itself could not be made.
    QVERIFY(folder.complete());
    configure(folder, 1, 1, 0);
    folder.writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = resident\n");
    Session s = startSession(folder);
    QVERIFY(waitForEnd(*s.window, 60000));
    auto* photo = qobject_cast<QLabel*>(s.window->control(1045));
    QVERIFY(photo != nullptr);
    QVERIFY(!photo->pixmap().isNull());
    QVERIFY(std::filesystem::exists(folder.file("Images/photo1.bmp")));
    // The chip photo lies in the same folder but is left out of this list by its name. With JPG
    // output each image also gets a BMP copy under bmp/.
    QCOMPARE(folder.savedImages(), (std::vector<std::string>{"1-1_0.jpg", "1-1_1.jpg", "bmp/1-1_0.bmp", "bmp/1-1_1.bmp"}));
    QCOMPARE(field(*s.window, 1005).isEmpty(), false);
}

void SessionTest::stopDuringTheImageJobCompletesThePass() {
    configure(*folder_, 0, 5, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 5\ndocuments = resident\n");
    Session s = startSession(*folder_);
    // Stops the session as soon as the image job announces itself, with four of the five cards
    // still to come.
    QObject::connect(s.window.get(), &CKV27DLLDemo_VCDlg::statusShown, s.window.get(),
                     [&](bool, const QString& text) {
                         if (text == QString::fromUtf8("正在读取图像")) s.window->OnStopScan();
                     });
    QVERIFY(waitForEnd(*s.window, 60000));
    const std::vector<std::string> calls = sessionCalls(*folder_);
    QCOMPARE(countOf(calls, "StartScanIdCard"), 1);
    // The card in progress still goes through its return and its status check, and both its images
    // are saved; the stop takes effect only before the next card.
    QCOMPARE(countOf(calls, "BackIdCardToRerec"), 1);
    QCOMPARE(countOf(calls, "GetDevStatus"), 1);
    QCOMPARE(folder_->savedImages(), (std::vector<std::string>{"1-1_0.bmp", "1-1_1.bmp"}));
}

void SessionTest::jpgNamesAndBmpCopies() {
    configure(*folder_, 1, 7, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 7\ndocuments = resident\n");
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window, 120000));
    const std::vector<std::string> files = folder_->savedImages();
    // Seven cards with two images each make 14 JPG files, and their BMP copies bring the total to
    // 28.
    QCOMPARE(files.size(), 28u);
    for (const char* name : {"1-7_1.jpg", "1-7_0.jpg", "bmp/1-7_1.bmp", "bmp/1-7_0.bmp"})
        QVERIFY2(std::count(files.begin(), files.end(), name) == 1, name);
    auto* images = qobject_cast<QComboBox*>(s.window->control(1004));
    // The list is emptied for each card: after seven cards it holds just the last one's two
    // images, without the BMP copies.
    QCOMPARE(images->count(), 2);
    QCOMPARE(images->itemText(0), QString::fromStdString(folder_->file("Images/1-7_1.jpg")));
    QCOMPARE(images->currentText(), QString::fromStdString(folder_->file("Images/1-7_0.jpg")));
    // The counter starts at 1 and names the next card's images, so it stands at 8 after seven
    // cards.
    QCOMPARE(s.window->cardJobs().imageCounter(), 8);
}

void SessionTest::mergedImageIsSavedOnce() {
    configure(*folder_, 2, 1, 1);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = resident\n");
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window));
    // Merging leaves one image per card, under index 0. The second file is its BMP copy, which is
    // why the list below has a single entry.
    QCOMPARE(folder_->savedImages(), (std::vector<std::string>{"1-1_0.png", "bmp/1-1_0.bmp"}));
    QCOMPARE(qobject_cast<QComboBox*>(s.window->control(1004))->count(), 1);
}

void SessionTest::noImageDataSavesNothingButCounts() {
    configure(*folder_, 0, 1, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = resident\n[results]\n"
                           "SavePicToMemory = 12\n");
    Session s = startSession(*folder_);
    // The session ends by its count of one, so a card without image data still counts as scanned.
    QVERIFY(waitForEnd(*s.window));
    QVERIFY(folder_->savedImages().empty());
    QCOMPARE(countOf(sessionCalls(*folder_), "SavePicToFileII"), 0);
    QCOMPARE(qobject_cast<QComboBox*>(s.window->control(1004))->count(), 0);
    QVERIFY(!s.window->control(1002)->isVisible());
    // The number moves from 1 to 2 even though no file used it, in contrast to a failed save.
    QCOMPARE(s.window->cardJobs().imageCounter(), 2);
}

void SessionTest::failedSaveStopsTheJob() {
    configure(*folder_, 0, 1, 0);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = resident\n[results]\n"
                           "SavePicToFileII = 5\n");
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window));
    QCOMPARE(countOf(sessionCalls(*folder_), "SavePicToFileII"), 1);  // the first image is not tried
    QVERIFY(s.statuses().contains(QString::fromUtf8("图像保存失败...")));
    // After a failed save the number stays at 1, so it is not used up by a card whose images were
    // not stored.
    QCOMPARE(s.window->cardJobs().imageCounter(), 1);
}

// Each kind of card has its own record call, and the last column says whether the fingerprint
// field must be filled.
void SessionTest::chipReadOfEachCardType_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("recordCall");
    QTest::addColumn<bool>("fingerprint");
    QTest::newRow("resident") << "resident" << "GetID2InfoEx" << true;
    QTest::newRow("foreign") << "foreign" << "GetIDInfoForeign" << false;
    QTest::newRow("residence") << "residence" << "GetIDInfoGAT" << true;
}

void SessionTest::chipReadOfEachCardType() {
    QFETCH(QString, document);
    QFETCH(QString, recordCall);
    QFETCH(bool, fingerprint);
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = " + document.toStdString() + "\n");
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window));
    QCOMPARE(countOf(sessionCalls(*folder_), recordCall.toStdString()), 1);
    QVERIFY(!field(*s.window, 1005).isEmpty());
    QVERIFY(!field(*s.window, 1010).isEmpty());
    // Compares two truth values, so the foreign row fails if the field does have that length.
    QCOMPARE(field(*s.window, 1013).size() == 3072, fingerprint);
    if (document == "foreign") QVERIFY(field(*s.window, 1012).contains('-'));
    // One read, one success and no failure: the counts shown belong to this single card.
    QVERIFY(field(*s.window, 1020).startsWith(QString::fromUtf8("读卡次数: 1\n成功:1\n失败:0\n")));
    QVERIFY(s.window->control(1045)->isVisible());
}

// The scenario begins with a documents line, which belongs to the [feeder] section, and goes on to
// [card1] with the number to be recognised. The two permits report in different fields, 1015 and
// 1020.
void SessionTest::permitsAreRecognised_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("resultField");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Taiwan") << "documents = tw-permit\n[card1]\ndocNumber = 01234567\n" << 1015
                            << QString::fromUtf8("证件号码: 01234567\n");
    QTest::newRow("Hong Kong and Macau") << "documents = hk-permit\n[card1]\ndocNumber = C87654321\n" << 1020
                                         << QString::fromUtf8("证件号码: C87654321\n");
}

void SessionTest::permitsAreRecognised() {
    QFETCH(QString, scenario);
    QFETCH(int, resultField);
    QFETCH(QString, expected);
    configure(*folder_, 0, 1, 0);
    // Written out by hand because configure always sets DPI=0, while this test runs with DPI=2.
    folder_->writeFile("Lib/Configure.ini", "[Device1]\nFileFormat=0\nScanNum=1\nDPI=2\nMergeImage=0\n");
    // Switches on permit recognition; it has to be in place before the window is created.
    folder_->writeFile("demo.ini", "[config]\nPassoportRec=1\n");
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\n" + scenario.toStdString());
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window));
    // A list with the single value 0 proves both that recognition ran exactly once and that it
    // succeeded.
    QCOMPARE(resultsOf(*folder_, "GetPassportInfoFromImage"), (std::vector<int>{0}));
    QVERIFY2(field(*s.window, resultField).contains(expected), qPrintable(field(*s.window, resultField)));
    // The result text opens with the position line, so the number is looked for anywhere in it and
    // not at its start.
    QVERIFY(field(*s.window, resultField).startsWith(QString::fromUtf8("正面定位坐标: ")));
}

void SessionTest::residentCardFromImages() {
    folder_->writeFile("Lib/Configure.ini", "[Device1]\nFileFormat=0\nScanNum=1\nDPI=2\nMergeImage=0\n");
    // With chip reading turned off, the card's data can come only from its images.
    folder_->writeFile("demo.ini", "[config]\nRead2IDInfo=0\n");
    folder_->writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 1\ndocuments = resident\n[card1]\n"
                           "idNumber = 110101199003074514\n");
    Session s = startSession(*folder_);
    QVERIFY(waitForEnd(*s.window));
    const std::vector<std::string> calls = sessionCalls(*folder_);
    // The card type is never asked, which shows that the chip read was left out altogether and did
    // not merely fail.
    QCOMPARE(countOf(calls, "GetIDCardType"), 0);
    QCOMPARE(countOf(calls, "GetID2InfoFromImage"), 1);
    QVERIFY(s.statuses().contains(QString::fromUtf8("正在二代证图像识别...")));
    // The number set in the scenario comes back through image recognition into the same field that
    // a chip read fills.
    QCOMPARE(field(*s.window, 1010), QString("110101199003074514"));
}

// Supplies main with the application object the widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SessionTest)
#include "SessionTest.moc"
