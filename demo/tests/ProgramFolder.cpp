/*
 * Builds a throwaway program folder on disk, points the simulator at it through process-wide
 * environment variables, and reads back the trace and images left there. The constructor must run
 * before the simulator looks up its variables, and the newest folder wins. The readers open the
 * files afresh at each call, so they can be polled during a session. A separate timer-driven
 * helper answers a modal box while the test is blocked inside it.
 */
#include "ProgramFolder.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>

namespace demo::testing {

namespace fs = std::filesystem;

// If no folder can be made, path_ stays empty, complete_ stays false and the environment is
// unchanged.
ProgramFolder::ProgramFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    fs::create_directories(file("Lib"));
    fs::create_directories(file("Images/bmp"));
    const fs::path bin = DEMO_BIN_DIR;
    complete_ = fs::exists(bin / "libKV27DLL.so");
    std::error_code error;
    // The error code keeps a missing file from throwing; complete_ depends on the simulator
    // library alone.
    for (const char* name : {"libKV27DLL.so", "libCardTrim.so", "libPermitScan.so", "libGlyphSort.so",
                             "libQrPeek.so", "SegRecog.dat", "card-design.json"})
        fs::copy_file(bin / name, file(std::string("Lib/") + name), error);
    writeFile("Lib/Configure.ini", "[Device1]\nFileFormat=0\nScanNum=60\nScanLight=4\nScanIdentity=1\nDPI=2\nMergeImage=0\n");
    writeScenario("[scanner]\ndevices = 1\nseed = 1\n[feeder]\ncards = 0\n");
    ::setenv("KV27_SIM_CONFIG", file("scenario.ini").c_str(), 1);
    ::setenv("KV27_SIM_TRACE", file("trace.txt").c_str(), 1);
}

// The variables stay set, so destroying an older folder does not disturb a newer one.
ProgramFolder::~ProgramFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
}

void ProgramFolder::writeFile(const std::string& relative, const std::string& text) const {
    std::ofstream(file(relative), std::ios::binary) << text;
}

// A file that does not exist reads as an empty string.
std::string ProgramFolder::readFile(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ProgramFolder::trace() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile("trace.txt"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> ProgramFolder::calls() const {
    std::vector<std::string> names;
    // A line without a space is kept whole, since find then gives npos.
    for (const std::string& line : trace()) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

std::vector<std::string> ProgramFolder::savedImages() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(file("Images")))
        // The chip photo ("photo<device>.bmp") is the simulator's, not a saved scan.
        if (entry.is_regular_file() && entry.path().filename().string().rfind("photo", 0) != 0)
            names.push_back(fs::relative(entry.path(), file("Images")).string());
    // Directory order is unspecified, so sorting makes exact comparison possible.
    std::sort(names.begin(), names.end());
    return names;
}

void ProgramFolder::replaceSdk(const std::string& library) const {
    std::error_code error;
    // copy_file does not overwrite by default, so the old library goes first.
    fs::remove(file("Lib/libKV27DLL.so"), error);
    if (!library.empty()) fs::copy_file(library, file("Lib/libKV27DLL.so"), error);
}

ModalAnswer::ModalAnswer(bool accept) : timer_(new QTimer) {
    QObject::connect(timer_, &QTimer::timeout, [this, accept] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        // Stopped before the click, so a following box is not answered too.
        timer_->stop();
        answered_ = true;
        title_ = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text_ = box->text();
            QAbstractButton* button = accept ? box->defaultButton() : box->escapeButton();
            // A box may lack the wanted button; its first one then serves.
            if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
            if (button != nullptr) button->click();
            else box->close();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // A result box shows its text in a read-only field.
            if (auto* field = dialog->findChild<QPlainTextEdit*>("resultText")) text_ = field->toPlainText();
            accept ? dialog->accept() : dialog->reject();
        } else {
            modal->close();
        }
    });
    // The modal's own event loop delivers these 20 ms polls.
    timer_->start(20);
}

ModalAnswer::~ModalAnswer() { delete timer_; }

} // namespace demo::testing
