// The main window: start-up, the scanner SDK's loading, captions in both languages, the button
// rules, device enumeration, the status line, clearing, the image view, closing and the single
// running copy. Run on the offscreen platform against the scanner simulator.
#include "DialogLayout.h"
#include "DialogUnits.h"
#include "ImageView.h"
#include "MainDialog.h"
#include "ProgramFolder.h"
#include "WindowProbe.h"
#include "SingleInstance.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

using demo::ui::CKV27DLLDemo_VCDlg;
using demo::testing::ModalAnswer;
using demo::testing::ProgramFolder;
using demo::testing::buttonRow;
namespace fs = std::filesystem;

namespace {

// Runs start-up in the order the program itself uses, OnInitDialog() first and show() only after
// it succeeds. A refused start-up gives a null pointer, so each caller checks the result before
// using it. Callers declare their ProgramFolder first, which makes the window go before the folder
// when a test ends.
std::unique_ptr<CKV27DLLDemo_VCDlg> startWindow(const ProgramFolder& folder) {
    auto window = std::make_unique<CKV27DLLDemo_VCDlg>(demo::DemoPaths::forProgramFolder(folder.path()));
    if (!window->OnInitDialog()) return nullptr;
    window->show();
    return window;
}

// Tries the three widget classes that carry a caption, one after another. qobject_cast of a null
// pointer is null, so a missing control, like one of another class, gives an empty string and
// shows up as a failed comparison instead of a crash.
QString caption(const CKV27DLLDemo_VCDlg& window, int id) {
    QWidget* widget = window.control(id);
    if (auto* b = qobject_cast<QPushButton*>(widget)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(widget)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(widget)) return l->text();
    return {};
}

} // namespace

// Qt Test runs the private slots in the order they are declared; the slot ending in _data fills
// the table for its namesake, which then runs once per row. No window is shared: a test that needs
// one builds its own folder and window, so no state passes from one test to the next.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsInChineseWithoutSettingsFiles();
    void languageOtherThanZeroSelectsEnglish();
    void missingSdkOrFunctionEndsStartUp_data();
    void missingSdkOrFunctionEndsStartUp();
    void enumerationSortsAsTextAndSetsTheButtons();
    void enumerationFindingNothing();
    void codeTexts();
    void clearEmptiesTheCardFields();
    void imageViewRules();
    void closeIsRefusedWhileASessionRuns();
    void escapeAndEnterNeverCloseTheWindow();
    void exitDeletesImagesWithoutFollowingLinks();
    void secondStartRaisesTheFirstWindow();
    void windowHasTheTemplateSize();
    void controlsSitAtTheirTemplateRectangles();
};

// No demo.ini is written here, so the language, the greeting and the four settings checked below
// are the defaults.
void WindowTest::startsInChineseWithoutSettingsFiles() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    auto window = startWindow(folder);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString("LM-KV27 DLL Demo"));
    QCOMPARE(window->statusText(), QString::fromUtf8("欢迎使用证件扫描仪演示程序!"));
    QVERIFY(window->statusOk());
    QCOMPARE(caption(*window, 1041), QString::fromUtf8("枚举设备(&E)"));
    QCOMPARE(caption(*window, 1083), QString::fromUtf8("扫描图像区"));
    QCOMPARE(caption(*window, 1053), QString::fromUtf8("退出(&X)"));
    QCOMPARE(qobject_cast<QLineEdit*>(window->control(1073))->text(), QString("12345678"));
    const demo::DemoSettings& s = window->settings();
    QCOMPARE(s.Read2IDInfo, 1);
    QCOMPARE(s.PassoportRec, 0);
    QCOMPARE(s.ActionAfterScan, 0);
    QCOMPARE(s.ScanIntervalTime, 0);
    // Before any enumeration only 1041 (enumerate) and 1053 (exit) can be pressed; the other six
    // need a device.
    QCOMPARE(buttonRow(*window), (QList<bool>{true, false, false, false, true, false, false, false}));
    // Start-up reads; it writes nothing.
    QVERIFY(!fs::exists(folder.file("demo.ini")));
}

// Uses 2 rather than 1, so a check for exactly 1 would fail here; enumerationFindingNothing()
// covers the value 1.
void WindowTest::languageOtherThanZeroSelectsEnglish() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    folder.writeFile("demo.ini", "[config]\nLanguage=2\n");
    auto window = startWindow(folder);
    QVERIFY(window);
    QCOMPARE(window->statusText(), QString("Welcome to use IDCard Scanner Demo."));
    QCOMPARE(caption(*window, 1041), QString("EnumDev"));
    QCOMPARE(caption(*window, 1085), QString("HK Card"));
    QCOMPARE(caption(*window, 1084), QString("Switch:"));
    // The card field labels stay Chinese.
    QStringList labels;
    // These labels are searched by their text among all descendants, so the test does not depend
    // on their ids.
    for (QLabel* label : window->findChildren<QLabel*>()) labels << label->text();
    QVERIFY(labels.contains(QString::fromUtf8("中文姓名：")));
    QVERIFY(labels.contains(QString::fromUtf8("指纹信息：")));
}

// An empty library stands for no SDK at all. Its message is left empty too, because the expected
// text holds the path of a folder that exists only once the test body runs.
void WindowTest::missingSdkOrFunctionEndsStartUp_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("message");
    QTest::newRow("library missing") << QString() << QString();
    QTest::newRow("function missing") << QString(PARTIAL_SDK_NO_TAKEOUT) << QString::fromUtf8("加载'TakeOutIdCard'失败!");
    QTest::newRow("GetID2Info missing") << QString(PARTIAL_SDK_NO_GETID2INFO) << QString::fromUtf8("加载'GetIDInfo'失败!");
}

// Does not skip when the simulator is missing, since each row replaces the SDK anyway. A refused
// start-up must do three things: show one message with the right title and text, return false from
// OnInitDialog(), and leave the window hidden.
void WindowTest::missingSdkOrFunctionEndsStartUp() {
    QFETCH(QString, library);
    QFETCH(QString, message);
    ProgramFolder folder;
    folder.replaceSdk(library.toStdString());
    // Has to exist before OnInitDialog(): the error box is modal, and without something to answer
    // it the call would not return.
    ModalAnswer box;
    CKV27DLLDemo_VCDlg window(demo::DemoPaths::forProgramFolder(folder.path()));
    QVERIFY(!window.OnInitDialog());
    QVERIFY(box.answered());
    QCOMPARE(box.title(), QString::fromUtf8("二代证扫描仪演示程序"));
    // Only the row without a library gets here; its message begins with the full path of the
    // library inside this run's folder.
    if (message.isEmpty())
        message = QString::fromStdString(folder.file("Lib/libKV27DLL.so")) + QString::fromUtf8("\\加载'libKV27DLL.so'失败!");
    QCOMPARE(box.text(), message);
    QVERIFY(!window.isVisible());
}

// The scenario names device 2 before device 10, yet the list must start with "10", because as text
// '1' sorts before '2'. The first entry is also the selected one, so DeviceNumber() is 10, neither
// the lowest number nor the first one reported.
void WindowTest::enumerationSortsAsTextAndSetsTheButtons() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    folder.writeScenario("[scanner]\ndevices = 2, 10\n[feeder]\ncards = 0\n");
    auto window = startWindow(folder);
    QVERIFY(window);
    window->OnEnumerate();
    auto* list = qobject_cast<QComboBox*>(window->control(1038));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->itemText(0), QString("10"));
    QCOMPARE(list->currentText(), QString("10"));
    QCOMPARE(window->DeviceNumber(), 10);
    QCOMPARE(window->statusText(), QString::fromUtf8("获取成功"));
    QVERIFY(window->statusOk());
    // With a device selected everything is enabled except 1052 (stop), which has no session to
    // end.
    QCOMPARE(buttonRow(*window), (QList<bool>{true, true, false, true, true, true, true, true}));
}

// An empty enumeration counts as a failure on the status line, leaves the buttons as they were at
// start-up and keeps the device number at 0.
void WindowTest::enumerationFindingNothing() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    folder.writeScenario("[scanner]\ndevices = none\n");
    folder.writeFile("demo.ini", "[config]\nLanguage=1\n");
    auto window = startWindow(folder);
    QVERIFY(window);
    window->OnEnumerate();
    QCOMPARE(window->statusText(), QString("No Device"));
    QVERIFY(!window->statusOk());
    QCOMPARE(buttonRow(*window), (QList<bool>{true, false, false, false, true, false, false, false}));
    QCOMPARE(window->DeviceNumber(), 0);
}

// Covers the three outcomes of a code: 19 has a text and counts as good, 8 has a text and counts
// as bad, 17 has no text.
void WindowTest::codeTexts() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    auto window = startWindow(folder);
    QVERIFY(window);
    window->ShowCodeText(19);
    QCOMPARE(window->statusText(), QString::fromUtf8("设备空闲"));
    QVERIFY(window->statusOk());
    // Follows a code that did show a text, so this also proves that the old text is wiped and does
    // not stay beside the new state.
    window->ShowCodeText(17);
    QCOMPARE(window->statusText(), QString());
    QVERIFY(!window->statusOk());
    window->ShowCodeText(8);
    QCOMPARE(window->statusText(), QString::fromUtf8("塞卡"));
    QVERIFY(!window->statusOk());
}

void WindowTest::clearEmptiesTheCardFields() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    auto window = startWindow(folder);
    QVERIFY(window);
    auto line = [&](int id) { return qobject_cast<QLineEdit*>(window->control(id)); };
    auto text = [&](int id) { return qobject_cast<QPlainTextEdit*>(window->control(id)); };
    // Fills the fields that must survive as well as those to be cleared; otherwise an empty field
    // afterwards would prove nothing.
    for (int id : {1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1014, 1018, 1019}) line(id)->setText("x");
    for (int id : {1013, 1015, 1016, 1020}) text(id)->setPlainText("x");
    auto* images = qobject_cast<QComboBox*>(window->control(1004));
    images->addItem("a.bmp");
    window->OnClearInfo();
    for (int id : {1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012}) QCOMPARE(line(id)->text(), QString());
    for (int id : {1013, 1015, 1020}) QCOMPARE(text(id)->toPlainText(), QString());
    // Left as they are.
    for (int id : {1014, 1018, 1019}) QCOMPARE(line(id)->text(), QString("x"));
    QCOMPARE(text(1016)->toPlainText(), QString("x"));
    QCOMPARE(images->count(), 0);
    // isVisible() is also false for a child of a hidden window. The check means something only
    // because startWindow() has shown the window.
    QVERIFY(!window->control(1045)->isVisible());
    QVERIFY(!window->control(1002)->isVisible());
}

// Walks through the ways an entry of the image list is turned into a file: a full BMP path, a bare
// name looked up in Images, and a JPG entry that is drawn from the BMP of the same name in
// Images/bmp.
void WindowTest::imageViewRules() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    auto window = startWindow(folder);
    QVERIFY(window);
    QImage picture(40, 20, QImage::Format_RGB888);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(QString::fromStdString(folder.file("Images/1-1_0.bmp")), "BMP"));
    QVERIFY(picture.save(QString::fromStdString(folder.file("Images/1-1_0.jpg")), "JPG"));
    auto* images = qobject_cast<QComboBox*>(window->control(1004));
    auto* view = window->control(1002);
    // Empties the list first, so that each entry arrives as a fresh selection even if it was the
    // previous one. The result is read straight afterwards without running the event loop, so the
    // window has to load the picture within the selection change.
    auto drawn = [&](const QString& entry) {
        images->clear();
        images->addItem(entry);
        images->setCurrentIndex(0);
        return static_cast<demo::ui::ImageView*>(view)->hasImage();
    };
    QVERIFY(drawn(QString::fromStdString(folder.file("Images/1-1_0.bmp"))));
    QVERIFY(view->isVisible());
    QVERIFY(drawn("1-1_0.bmp"));                                                    // relative to Images
    QVERIFY(!drawn(QString::fromStdString(folder.file("Images/1-1_0.jpg"))));      // its BMP copy is missing
    // The same JPG entry was refused just above; adding this copy is the only change, so the copy
    // is what makes it drawable.
    QVERIFY(picture.save(QString::fromStdString(folder.file("Images/bmp/1-1_0.bmp")), "BMP"));
    QVERIFY(drawn(QString::fromStdString(folder.file("Images/1-1_0.jpg"))));
    QVERIFY(!drawn(QString::fromStdString(folder.file("Images/deleted.bmp"))));    // nothing fails
    // An entry that cannot be drawn leaves the view visible but without a picture; only an empty
    // list hides it, as the last check shows.
    QVERIFY(view->isVisible());
    // Pads the name until the whole path has 260 characters. With a prefix of 40, for example, 260
    // - 40 - 4 gives 216 letters, and 40 + 216 + 4 for ".bmp" is 260 again.
    const QString long260 = QString::fromStdString(folder.file("Images/")) +
                            QString(260 - static_cast<int>(folder.file("Images/").size()) - 4, 'a') + ".bmp";
    QCOMPARE(long260.size(), 260);
    // The file really is written, so the refusal that follows comes from the length of the path
    // and not from a missing file.
    QVERIFY(picture.save(long260, "BMP"));
    QVERIFY(!drawn(long260));
    images->clear();
    QVERIFY(!view->isVisible());
}

// The feeder holds no cards, so the session stays open until it is stopped, which leaves time to
// try closing the window.
void WindowTest::closeIsRefusedWhileASessionRuns() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    folder.writeScenario("[scanner]\ndevices = 1\n[feeder]\ncards = 0\n");
    auto window = startWindow(folder);
    QVERIFY(window);
    window->OnEnumerate();
    window->OnStartScan();
    QVERIFY(window->sessionRunning());
    QCOMPARE(buttonRow(*window), (QList<bool>{false, false, true, false, false, false, false, false}));
    {
        // Must be in place before close(), which opens a modal warning and returns only once that
        // is answered. The block ends its life before the later close(), which should need no
        // answer.
        ModalAnswer warning;
        QVERIFY(!window->close());
        QVERIFY(warning.answered());
        QCOMPARE(warning.text(), QString::fromUtf8("正在运行扫描线程，请先停止。"));
    }
    QVERIFY(window->isVisible());
    // Created before the stop request so the spy is already connected. wait() counts only signals
    // that arrive while it runs, so the session has to end through the event loop, after
    // OnStopScan() has returned.
    QSignalSpy finished(window.get(), &CKV27DLLDemo_VCDlg::sessionFinished);
    window->OnStopScan();
    QVERIFY(finished.wait(10000));
    QCOMPARE(buttonRow(*window), (QList<bool>{true, true, false, true, true, true, true, true}));
    QVERIFY(window->close());
}

// QDialog by default rejects on Escape and presses its default button on Enter. Watching finished
// as well as the visibility catches both ways of ending the dialog.
void WindowTest::escapeAndEnterNeverCloseTheWindow() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    auto window = startWindow(folder);
    QVERIFY(window);
    QSignalSpy finished(window.get(), &QDialog::finished);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Sent to a child this time: a key the button does not use travels up to the dialog, which
    // must ignore it there too.
    QTest::keyClick(window->control(1041), Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QCOMPARE(finished.count(), 0);
}

// With DeleteImage=1 the exit button removes the saved images but keeps the subfolders and
// whatever lies behind a link.
void WindowTest::exitDeletesImagesWithoutFollowingLinks() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    folder.writeFile("demo.ini", "[config]\nDeleteImage=1\n");
    fs::create_directories(folder.file("Images/bmp/nested"));
    fs::create_directories(folder.file("elsewhere"));
    for (const char* name : {"Images/1-1_0.jpg", "Images/bmp/1-1_0.bmp", "Images/bmp/nested/x.bmp", "elsewhere/keep.bmp"})
        folder.writeFile(name, "x");
    // Makes a folder outside Images reachable from inside it. A deletion that walked through the
    // link would take keep.bmp with it.
    fs::create_directory_symlink(folder.file("elsewhere"), folder.file("Images/link"));
    auto window = startWindow(folder);
    QVERIFY(window);
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->button(1053)->click();
    // Exactly one signal: the exit button must end the dialog, and must not end it twice.
    QCOMPARE(finished.count(), 1);
    QVERIFY(folder.savedImages().empty());
    QVERIFY(fs::is_directory(folder.file("Images/bmp/nested")));
    QVERIFY(fs::exists(folder.file("elsewhere/keep.bmp")));
}

// A private runtime folder keeps the test apart from a copy of the program running on the same
// machine. Both objects live in one process, so the name and the folder alone decide who is first.
void WindowTest::secondStartRaisesTheFirstWindow() {
    QTemporaryDir runtime;
    demo::ui::SingleInstance first("KV27DLLDemo_VC", runtime.path());
    QVERIFY(first.acquire());
    int raised = 0;
    first.onRaiseRequested = [&] { ++raised; };
    demo::ui::SingleInstance second("KV27DLLDemo_VC", runtime.path());
    QVERIFY(!second.acquire());
    // The request reaches the first instance through the event loop, so the check has to be
    // repeated while events are processed.
    QTRY_COMPARE(raised, 1);
    // Another program name is another program.
    demo::ui::SingleInstance other("Other", runtime.path());
    QVERIFY(other.acquire());
}

void WindowTest::windowHasTheTemplateSize() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    auto window = startWindow(folder);
    QVERIFY(window);
    // 538 x 401 dialog units at 1.5 pixels each (9 pt at 96 dpi), not resizable.
    QCOMPARE(window->size(), QSize(807, 602));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
}

// Compares in both directions: every numbered entry of the template must have a widget at its
// converted rectangle, and the window may have no further numbered children.
void WindowTest::controlsSitAtTheirTemplateRectangles() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    auto window = startWindow(folder);
    QVERIFY(window);
    // Built from the window's own font, so the expected rectangles scale with the font in use and
    // are not fixed pixel values.
    const demo::ui::DialogUnits du(window->font());
    int numbered = 0;
    for (const demo::ControlSpec& spec : demo::mainDialogTemplate().controls) {
        // Id 0 marks entries without a number of their own; control() cannot tell them apart, so
        // they are left out of the count as well.
        if (spec.id == 0) continue;
        ++numbered;
        QWidget* widget = window->control(spec.id);
        QVERIFY2(widget != nullptr, qPrintable(QString::number(spec.id)));
        QCOMPARE(widget->geometry(), du.rect(spec.x, spec.y, spec.width, spec.height));
    }
    // Every numbered control of the window comes from the table.
    QCOMPARE(window->findChildren<QWidget*>(QRegularExpression("^ctl[1-9][0-9]*$"), Qt::FindDirectChildrenOnly).size(),
             numbered);
}

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
