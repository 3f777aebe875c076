#pragma once
// A complete program folder for one test: Lib/ with the scanner simulator and what it loads,
// Images/bmp, and the settings files the test writes. The simulator's scenario and call trace are
// files in the folder too, named through the simulator's environment variables.
#include <QString>
#include <QStringList>
#include <QTimer>

#include <string>
#include <vector>

namespace demo::testing {

class ProgramFolder {
public:
    // The folder is made in the temporary folder, its name starting with `prefix` (UTF-8).
    explicit ProgramFolder(const std::string& prefix = "demo-program-");
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // False when the simulator has not been built (the test then skips).
    bool complete() const { return complete_; }
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

    void writeFile(const std::string& relative, const std::string& text) const;
    std::string readFile(const std::string& relative) const;
    // The scenario the simulator reads at its next connection.
    void writeScenario(const std::string& text) const { writeFile("scenario.ini", text); }
    // The simulator's trace lines so far, and the function names in them.
    std::vector<std::string> trace() const;
    std::vector<std::string> calls() const;
    // The names of the saved images under Images (relative), sorted.
    std::vector<std::string> savedImages() const;
    // Replaces Lib/libKV27DLL.so with another library file (or removes it when empty).
    void replaceSdk(const std::string& library) const;

private:
    std::string path_;
    bool complete_ = false;
};

// Answers the next modal dialog or message box: `handle` sees it (to read its text) and then it is
// closed with its default or escape button. Returns the text of a message box, once answered.
class ModalAnswer {
public:
    explicit ModalAnswer(bool accept = true);
    ~ModalAnswer();
    bool answered() const { return answered_; }
    QString text() const { return text_; }
    QString title() const { return title_; }

private:
    bool answered_ = false;
    QString text_, title_;
    QTimer* timer_;
};

} // namespace demo::testing
