// A driver for the desktop front end in the test's own process: runs the
// program on a command line, finds each dialog the moment it is open,
// writes what it shows in the terminal front end's transcript form,
// answers it as a user would (from a list of answers in the terminal's
// answer form), and can act at given times or take screenshots.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace vk::qtest {

struct Driver {
    std::vector<std::string> answers;
    bool closeWhenIdle = false;   // close the program once the runs have ended
    bool manualBoxes = false;     // leave message boxes open (AnswerOpenDialog)
    bool shots = false;           // a screenshot of every dialog
    bool titles = false;          // the main window's title and hiding in the transcript
    std::function<void(Driver&, QMessageBox*)> onBox;   // before a box is answered
    std::function<void(Driver&, QWidget*)> onDialog;    // before another dialog is answered

    int boxes = 0;
    std::vector<std::string> boxCaptions;
    bool sawIcon[5] = {};
    std::string aboutText;
    std::vector<std::string> questionButtons; // of the last question box
    std::set<std::string> shotNames;
    QElapsedTimer clock;          // started by Run
    long long boxShownAt = -1;    // ns on the clock when the first box showed

    // Acts once, ms after the start.
    void at(int ms, std::function<void(Driver&)> action);
    // Runs the program until its main window is gone (or limitMs passed:
    // a failure); its exit status.
    int Run(const std::string& commandLine, int limitMs = 15000);
    const std::string& Transcript() const { return transcript; }
    // Saves a picture of w as artifacts/qt/NAME.png (NAME@2x at scale 2).
    void Shot(QWidget* w, const std::string& name);
    // Answers the box left open.
    void AnswerOpenDialog();

    // Internals.
    std::string transcript;
    std::vector<std::pair<int, std::function<void(Driver&)>>> actions;
    std::vector<QPointer<QWidget>> handled;
    QPointer<QWidget> leftOpen;
    size_t next = 0;
    int idlePolls = 0;
    bool busy = false;
    void Poll();
    void Handle(QWidget* w);
    void Line(const std::string& prefix, const std::string& text);
    bool TakeAnswer(std::string* answer);
};

// Clears the shell's state between two programs in one process.
void ResetShell();
// Drags the files onto w and drops them, as the window system delivers it.
void DropOn(QWidget* w, const std::vector<std::string>& paths);

} // namespace vk::qtest
