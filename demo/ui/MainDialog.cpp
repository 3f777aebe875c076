/*
 * Builds the main window from its template and runs scan sessions on a worker thread, with widget
 * work kept on the window's thread. The constructor creates the controls, and OnInitDialog must
 * then succeed before commands can use the SDK. During a session the worker reaches the window
 * through the send and post methods: a send waits until the window's thread has handled the
 * request, a post does not. scanStopped_ tells the worker to end, while scanThread_ stays set
 * until the window has handled the thread's finish, so both together tell whether a session is
 * still alive. Closing and restarting in between are remembered as flags and carried out by the
 * finish handler.
 */
#include "MainDialog.h"

#include "AboutDialog.h"
#include "DialogLayout.h"
#include "DialogUnits.h"
#include "ImageFolder.h"
#include "ImageView.h"
#include "SettingDialog.h"
#include "ViewRules.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

// The icons are compiled into the window library; a static library registers them explicitly.
static void registerIcons() { Q_INIT_RESOURCE(demo); }

namespace demo::ui {

namespace {

// The input-code field's initial sample value.
constexpr const char* kSampleInputCode = "12345678";
constexpr const char* kSdkErrorCaption = "二代证扫描仪演示程序";

} // namespace

CKV27DLLDemo_VCDlg::CKV27DLLDemo_VCDlg(const DemoPaths& paths, QWidget* parent)
    : QDialog(parent), paths_(paths), jobs_(sdk_, settings_, paths_) {
    // Must run before the window icon below is loaded from the resource path.
    registerIcons();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle("LM-KV27 DLL Demo");
    setWindowIcon(QIcon(":/icons/128.svg"));
    // A cancelled dialog returns an empty string.
    chooseFirmwareFile = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(), "RV File (*.rv);;All Files (*)");
    };
    workerSleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    buildTemplate();
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        // Moves while the update runs; the bar stays full from the last step on.
        if (fwBusy_.load() == 1) progress_->setValue(firmwareProgress(++progressPosition_));
    });
}

CKV27DLLDemo_VCDlg::~CKV27DLLDemo_VCDlg() {
    // The window is only destroyed with no worker left (closing waits for them); joining here is
    // the last line of defence for an abnormal end.
    for (QThread* thread : {scanThread_, firmwareThread_}) {
        if (thread == nullptr) continue;
        scanStopped_.store(true);
        thread->wait();
    }
}

// The dialog template: controls at their places in dialog units, initial states as designed.
void CKV27DLLDemo_VCDlg::buildTemplate() {
    // The font is set before any control exists: DialogUnits measures it, and the children inherit
    // it, so text and geometry come from the same face.
    setFont(templateFont());
    const DialogUnits du(font());
    // Maps a push button's control id to its command. A button whose id is absent here is still
    // created but gets no handler.
    const std::map<int, void (CKV27DLLDemo_VCDlg::*)()> commands = {
        {1060, &CKV27DLLDemo_VCDlg::OnCtrlVersion},    {1067, &CKV27DLLDemo_VCDlg::OnInputCode},
        {1072, &CKV27DLLDemo_VCDlg::OnValidation},     {1041, &CKV27DLLDemo_VCDlg::OnEnumerate},
        {1054, &CKV27DLLDemo_VCDlg::OnSettings},       {1051, &CKV27DLLDemo_VCDlg::OnStartScan},
        {1052, &CKV27DLLDemo_VCDlg::OnStopScan},       {1017, &CKV27DLLDemo_VCDlg::OnClearInfo},
        {1057, &CKV27DLLDemo_VCDlg::OnCisCalibrate},   {1059, &CKV27DLLDemo_VCDlg::OnSensorCalibrate},
        {1058, &CKV27DLLDemo_VCDlg::OnFirmwareUpdate}, {1053, &CKV27DLLDemo_VCDlg::OnExit},
    };
    const DialogTemplate& dialog = mainDialogTemplate();
    for (const ControlSpec& spec : dialog.controls) {
        QWidget* widget = createControl(this, spec, language_);
        widget->setObjectName(QString("ctl%1").arg(spec.id));
        du.place(widget, spec.x, spec.y, spec.width, spec.height);
        // Controls with an id of zero or below are created and placed but cannot be looked up
        // later. A translated caption therefore needs a positive id, because setCaptions finds its
        // widget with at(), which throws for a missing key.
        if (spec.id > 0) controls_[spec.id] = widget;
        if (auto* b = qobject_cast<QPushButton*>(widget)) {
            // Without this, a push button in a QDialog reacts to Enter while it has the focus.
            b->setAutoDefault(false);
            if (auto command = commands.find(spec.id); command != commands.end())
                connect(b, &QPushButton::clicked, this, command->second);
        }
    }
    // at() throws when the template lacks the id, but the static casts are unchecked: changing a
    // control's kind in the template means changing the matching cast and member type here.
    imageView_ = static_cast<ImageView*>(controls_.at(1002));
    imageList_ = static_cast<QComboBox*>(controls_.at(1004));
    // Text typed into the box does not become a list entry.
    imageList_->setInsertPolicy(QComboBox::NoInsert);
    connect(imageList_, &QComboBox::currentTextChanged, this, [this] { refreshImageView(); });
    photo_ = static_cast<QLabel*>(controls_.at(1045));
    // The pixmap is stretched to the label's size, without keeping its aspect.
    photo_->setScaledContents(true);
    inputCode_ = static_cast<QLineEdit*>(controls_.at(1073));
    verificationResult_ = static_cast<QPlainTextEdit*>(controls_.at(1016));
    deviceList_ = static_cast<QComboBox*>(controls_.at(1038));
    counter_ = static_cast<QLineEdit*>(controls_.at(1070));
    counter_->setAlignment(Qt::AlignCenter);
    progress_ = static_cast<QProgressBar*>(controls_.at(1069));
    // QProgressBar ignores values outside its range, so firmwareProgress has to stay within 0 to
    // 40 for its steps to show.
    progress_->setRange(0, 40);
    progress_->setValue(0);
    statusIcon_ = static_cast<QLabel*>(controls_.at(1032));
    statusLine_ = static_cast<QLineEdit*>(controls_.at(1027));

    setFixedSize(du.x(dialog.width), du.y(dialog.height));
    applyButtons(Situation::StartUp);
}

bool CKV27DLLDemo_VCDlg::OnInitDialog() {
    std::string message;
    // Loading comes first: on failure no settings are read and the window keeps the state the
    // constructor gave it.
    if (!sdk_.load(paths_.sdkLibrary, message)) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kSdkErrorCaption), QString::fromStdString(message),
                        QMessageBox::Ok);
        box.exec();
        return false;
    }
    readStartupSettings(settings_, paths_.demoIni);
    // The template was built with the default language, Chinese. The configured one must be known
    // before the welcome text is shown and setCaptions redoes the captions below.
    language_ = languageFromSetting(settings_.Language);

    // The status line's face: bold "楷体" where it exists, else a Kai or other CJK face.
    QFont statusFont = statusLine_->font();
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const char* name : {"楷体", "KaiTi", "AR PL UKai CN", "Noto Sans CJK SC"})
        if (installed.contains(QString::fromUtf8(name))) families << QString::fromUtf8(name);
    if (!families.isEmpty()) statusFont.setFamilies(families);
    // A size in pixels replaces the inherited point size, so this text does not follow the
    // template font's scaling.
    statusFont.setPixelSize(18);
    statusFont.setBold(true);
    statusLine_->setFont(statusFont);

    ShowStatus(true, tr2(Text::Welcome));
    inputCode_->setText(kSampleInputCode);
    setCaptions();
    return true;
}

void CKV27DLLDemo_VCDlg::setCaptions() {
    // Captions not marked as translated keep the text they received when the template was built.
    for (const ControlSpec& spec : mainDialogTemplate().controls)
        if (spec.caption.translated) setControlCaption(controls_.at(spec.id), spec, language_);
}

QWidget* CKV27DLLDemo_VCDlg::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Gives null both for an unknown id and for a control that is not a push button, since
// qobject_cast passes null through.
QPushButton* CKV27DLLDemo_VCDlg::button(int id) const { return qobject_cast<QPushButton*>(control(id)); }

int CKV27DLLDemo_VCDlg::DeviceNumber() const { return deviceNumberFromText(deviceList_->currentText().toStdString()); }

QString CKV27DLLDemo_VCDlg::statusText() const { return statusLine_->text(); }

void CKV27DLLDemo_VCDlg::ShowStatus(bool ok, const QString& text) {
    // Stored before the signal goes out, so an observer that calls statusOk() or statusText() in
    // its handler sees the values just announced.
    statusOk_ = ok;
    statusIcon_->setPixmap(QIcon(ok ? ":/icons/139.svg" : ":/icons/140.svg").pixmap(16, 16));
    statusLine_->setText(text);
    emit statusShown(ok, text);
}

void CKV27DLLDemo_VCDlg::ShowCodeText(int code) {
    ShowStatus(isOkCode(code), QString::fromStdString(codeText(code, language_)));
}

void CKV27DLLDemo_VCDlg::applyButtons(Situation situation) {
    const ButtonStates s = buttonStates(situation);
    // Each call sets all eight buttons, so nothing is left over from the previous situation. The
    // clear, version and verification buttons are not governed here.
    const std::pair<int, bool> states[] = {{1041, s.enumerate},     {1051, s.startScan},      {1052, s.stopScan},
                                           {1054, s.settings},      {1053, s.exit},           {1057, s.cisCalibrate},
                                           {1059, s.sensorCalibrate}, {1058, s.firmwareUpdate}};
    for (auto [id, enabled] : states) controls_.at(id)->setEnabled(enabled);
}

void CKV27DLLDemo_VCDlg::bringToFront() {
    // Clears only the minimized bit, so a maximized or other state survives the restore.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// ---- Device control -------------------------------------------------------------------------

void CKV27DLLDemo_VCDlg::OnEnumerate() {
    // Emptied first, so that a search without a result leaves no old device number to be picked up
    // by DeviceNumber().
    deviceList_->clear();
    int devices[KV27_MAX_DEVICES] = {};
    // Starting from zero means that a call which writes no count ends in the no-device branch.
    unsigned int count = 0;
    sdk_.EnumScannerDevice(devices, &count);
    if (count == 0) {
        ShowStatus(false, tr2(Text::NoDevice));
        applyButtons(Situation::NoDevices);
        return;
    }
    QStringList numbers;
    // The reported count is capped at the array's size, so a larger one cannot lead to reading
    // past its end.
    for (unsigned int i = 0; i < std::min<unsigned int>(count, KV27_MAX_DEVICES); ++i)
        numbers << QString::number(devices[i]);
    std::sort(numbers.begin(), numbers.end());  // the list sorts as text: "10" before "2"
    deviceList_->addItems(numbers);
    deviceList_->setCurrentIndex(0);
    deviceList_->setFocus();
    ShowStatus(true, tr2(Text::GetDeviceOk));
    applyButtons(Situation::Ready);
}

void CKV27DLLDemo_VCDlg::OnClearInfo() {
    for (int id : {1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1020, 1015}) setField(id, {});
    removePhoto();
    // The label is hidden as well as emptied; showPhoto makes it visible again.
    photo_->hide();
    clearImageList();
}

void CKV27DLLDemo_VCDlg::refreshImageView() {
    if (imageList_->count() == 0) {
        imageView_->hide();
        // The empty path also drops the loaded bitmap, which hiding alone would keep in memory.
        imageView_->setFile({});
        return;
    }
    imageView_->show();
    const std::optional<std::string> file = imageFileToShow(imageList_->currentText().toStdString(),
                                                            paths_.imagesFolder, platform::fileExists);
    // With no file to show, the view stays visible but blank; it is hidden only when the list is
    // empty.
    imageView_->setFile(file ? QString::fromStdString(*file) : QString());
}

// ---- Scan session ---------------------------------------------------------------------------

void CKV27DLLDemo_VCDlg::OnStartScan() {
    // The end steps of a session enable Start before its worker has finished them; a start in
    // that gap waits for the worker, so that one session's thread is never taken for another's.
    if (refusedDuringUpdate(MainCommand::StartScan)) return;
    if (scanThread_ != nullptr) {
        startWhenIdle_ = true;
        return;
    }
    beginSession();
}

void CKV27DLLDemo_VCDlg::beginSession() {
    const int device = DeviceNumber();
    readScanStartFormat(settings_, paths_.configureIni, device);
    // Applied after the configuration is read, so that reading cannot replace the override.
    if (scanNumOverride) settings_.ScanNum = *scanNumOverride;
    // On a nonzero result no thread is created and scanStopped_ keeps its value, so the window
    // does not count as scanning.
    if (sdk_.OpenConnection(device) != 0) {
        ShowStatus(false, tr2(Text::StartScanFailed));
        return;
    }
    readScanInterval(settings_, paths_.demoIni);
    // Cleared before the thread starts; otherwise the new worker could find the last session's
    // stop request and end at once.
    scanStopped_.store(false);
    // The device number is captured by value because this method returns while the worker is still
    // running.
    scanThread_ = QThread::create([this, device] {
        ScanSessionContext context{sdk_, settings_, language_, scanStopped_, mailbox_, *this, gate_, workerSleep};
        runScanSession(device, context);
    });
    // Passing the window as context makes the handler run on the window's thread. The thread
    // pointer is captured by value because scanThread_ is reset inside.
    connect(scanThread_, &QThread::finished, this, [this, thread = scanThread_] {
        thread->deleteLater();
        // Reset before the signal and before close() or beginSession(): closeEvent would otherwise
        // defer again, and beginSession stores its new thread in this member.
        scanThread_ = nullptr;
        emit sessionFinished();
        // A pending close wins over a pending start.
        if (closeWhenIdle_) {
            startWhenIdle_ = false;
            close();
        } else if (std::exchange(startWhenIdle_, false)) {
            // The flag is already cleared by the exchange, so a start that waited leads to one new
            // session and not to another after it.
            beginSession();
        }
    });
    // Whatever the worker sends from here on is queued for the window's event loop, which cannot
    // run it before this method returns. The start message and scanning buttons set below
    // therefore always come before the session's own messages.
    scanThread_->start(QThread::NormalPriority);
    ShowStatus(true, tr2(Text::StartScanOk));
    applyButtons(Situation::Scanning);
}

void CKV27DLLDemo_VCDlg::OnStopScan() {
    // A Start that waits for the last session's worker is taken back: Stop is the operator's last word.
    startWhenIdle_ = false;
    // With no session to stop, the message goes through the mailbox and is shown as a failure, by
    // the same path as a worker's status.
    if (scanStopped_.load()) {
        mailbox_.put("未启动扫描");
        onScanStatus(false);
        return;
    }
    // Only the request is made here; the method neither waits for the worker nor changes the
    // buttons.
    scanStopped_.store(true);
}

// The text is fetched when the status is shown, not when it is announced. If the worker posts a
// status and puts a new text before the window gets to it, the new text appears; sendStatus avoids
// this by holding the worker until the text is shown.
void CKV27DLLDemo_VCDlg::onScanStatus(bool ok) { ShowStatus(ok, QString::fromStdString(mailbox_.copy())); }

void CKV27DLLDemo_VCDlg::sendStatus(bool ok) {
    // A blocking queued call deadlocks when made from the receiver's own thread, so the send
    // methods are for the worker only. The window's thread must also keep handling events for the
    // worker to go on.
    QMetaObject::invokeMethod(this, [this, ok] { onScanStatus(ok); }, Qt::BlockingQueuedConnection);
}
void CKV27DLLDemo_VCDlg::postStatus(bool ok) {
    QMetaObject::invokeMethod(this, [this, ok] { onScanStatus(ok); }, Qt::QueuedConnection);
}
void CKV27DLLDemo_VCDlg::sendCode(int code) {
    QMetaObject::invokeMethod(this, [this, code] { ShowCodeText(code); }, Qt::BlockingQueuedConnection);
}
void CKV27DLLDemo_VCDlg::sendReadCardInfo(int device) {
    // The job runs on the window's thread because it fills widgets through the CardView methods,
    // and the worker waits until it has finished.
    QMetaObject::invokeMethod(this, [this, device] { jobs_.readCardInfo(device, *this); },
                              Qt::BlockingQueuedConnection);
}
void CKV27DLLDemo_VCDlg::sendReadImage(int device) {
    QMetaObject::invokeMethod(this, [this, device] { jobs_.readImage(device, *this); },
                              Qt::BlockingQueuedConnection);
}
void CKV27DLLDemo_VCDlg::postCounterText(const std::string& text) {
    // The text is converted and captured by value, as the caller's string may be gone when the
    // queued call runs.
    QMetaObject::invokeMethod(this, [this, t = QString::fromStdString(text)] { counter_->setText(t); },
                              Qt::QueuedConnection);
}
void CKV27DLLDemo_VCDlg::postButtons(Situation situation) {
    QMetaObject::invokeMethod(this, [this, situation] { applyButtons(situation); }, Qt::QueuedConnection);
}

// ---- Card view ------------------------------------------------------------------------------

void CKV27DLLDemo_VCDlg::setField(int field, const std::string& utf8) {
    // An unknown id gives null, both casts fail and the value is dropped. In the multi-line field,
    // "a\r\nb" is set as "a\nb".
    QWidget* widget = control(field);
    QString value = QString::fromStdString(utf8);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(value);
        line->setCursorPosition(0);  // show a long field from its start
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) text->setPlainText(value.replace("\r\n", "\n"));
}

void CKV27DLLDemo_VCDlg::showPhoto(const std::string& path) {
    photo_->show();
    // The file is read as BMP whatever its extension. An empty path or an unreadable file leaves
    // the label visible but blank.
    photo_->setPixmap(path.empty() ? QPixmap() : QPixmap(QString::fromStdString(path), "BMP"));
}

void CKV27DLLDemo_VCDlg::removePhoto() { photo_->setPixmap(QPixmap()); }

void CKV27DLLDemo_VCDlg::showStatus(bool ok, const std::string& utf8) { ShowStatus(ok, QString::fromStdString(utf8)); }

void CKV27DLLDemo_VCDlg::showCode(int code) { ShowCodeText(code); }

// The image job fills the list without the view following each step (every step would load
// the bitmap); the view shows the selection once the job selects it.
void CKV27DLLDemo_VCDlg::clearImageList() {
    const QSignalBlocker quiet(imageList_);
    imageList_->clear();
    // Called directly, because the blocked signal would not update the view; with the list empty,
    // it hides the view.
    refreshImageView();
}

void CKV27DLLDemo_VCDlg::addImage(const std::string& path) {
    // Adding to an empty combo box makes the new item current, which would otherwise trigger a
    // load.
    const QSignalBlocker quiet(imageList_);
    imageList_->addItem(QString::fromStdString(path));
}

void CKV27DLLDemo_VCDlg::selectLastImage() {
    {
        const QSignalBlocker quiet(imageList_);
        // An empty list gives index -1, which means no selection, and the refresh below then hides
        // the view.
        imageList_->setCurrentIndex(imageList_->count() - 1);
    }
    refreshImageView();
    update();
}

// ---- Settings and closing -------------------------------------------------------------------

void CKV27DLLDemo_VCDlg::OnSettings() {
    CSettingDlg dialog(this, language_);
    // The dialog works on copies, so cancelling leaves settings_ as it was and writes no program
    // settings.
    dialog.device = DeviceNumber();
    dialog.configureIni = paths_.configureIni;
    dialog.Read2IDInfo = settings_.Read2IDInfo;
    dialog.PassoportRec = settings_.PassoportRec;
    dialog.ActionAfterScan = settings_.ActionAfterScan;
    dialog.ScanIntervalTime = settings_.ScanIntervalTime;
    if (dialog.exec() != QDialog::Accepted) return;
    settings_.PassoportRec = dialog.PassoportRec;
    settings_.ActionAfterScan = dialog.ActionAfterScan;
    settings_.FileFormat = dialog.FileFormat;
    settings_.ScanIntervalTime = dialog.ScanIntervalTime;
    settings_.Read2IDInfo = dialog.Read2IDInfo;
    dialog.writeProgramSettings(paths_.demoIni);
}

void CKV27DLLDemo_VCDlg::deleteImagesIfConfigured() {
    // The setting is read from the file at this moment, not taken from settings_.
    if (deleteImagesAtExit(paths_.demoIni)) deleteFilesKeepingFolders(paths_.imagesFolder);
}

void CKV27DLLDemo_VCDlg::OnExit() {
    deleteImagesIfConfigured();
    done(0);
}

void CKV27DLLDemo_VCDlg::closeEvent(QCloseEvent* event) {
    deleteImagesIfConfigured();
    // Closing has three outcomes: a session not yet told to stop refuses it with a warning, a
    // worker still finishing defers it, and with no worker left the window closes at once.
    if (!scanStopped_.load()) {
        event->ignore();
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(tr2(Text::ScanThreadOn)));
        return;
    }
    if (scanThread_ != nullptr || firmwareThread_ != nullptr) {
        // A worker is finishing its end steps (they still talk to the window), or an update runs,
        // which must not be cut short: close once it has ended.
        if (firmwareThread_ != nullptr && duringFirmwareUpdate(MainCommand::Close) == DuringUpdate::Deferred)
            ShowStatus(false, tr2(Text::WaitForFirmwareUpdate));
        // The scan thread's finish handler sees this flag and calls close() again; scanThread_ is
        // null by then, so that attempt no longer waits for the scan.
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    // QDialog's own close handling would go through reject(), which the main window ignores.
    event->accept();
    done(0);
}

void CKV27DLLDemo_VCDlg::keyPressEvent(QKeyEvent* event) {
    // Neither Escape nor Enter ends the main window.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Help: event->accept(); return;
    // Other keys keep their usual handling. The keys above must not get here, since QDialog turns
    // Escape into reject() and Enter into a click on the default button.
    default: QDialog::keyPressEvent(event);
    }
}

void CKV27DLLDemo_VCDlg::reject() {
    // Escape and the dialog's own cancel path do not close the window; closing goes through
    // closeEvent and the exit button.
}

void CKV27DLLDemo_VCDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window manager owns the system menu on Linux; the about item lives in the window's
    // context menu instead.
    QMenu menu(this);
    menu.addAction(QString::fromUtf8("关于 KV27DLLDemo_VC(&A)..."), this, &CKV27DLLDemo_VCDlg::OnAbout);
    menu.exec(event->globalPos());
}

void CKV27DLLDemo_VCDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

} // namespace demo::ui
