/*
 * Runs the program under test in the calling process and plays its user. Run sets the command
 * line, starts a 5 ms polling timer, the timed actions and a time limit, and then lets the
 * program's event loop take over. From inside that loop Poll looks through the visible top-level
 * widgets for a dialog it has not met, and Handle reads it, writes it to the transcript and
 * presses a button, taking answers in list order. The shell's globals outlive a run; ResetShell
 * sets them back.
 */
#include "qt/driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <cstring>

#include "dialogs/dialogs.h"
#include "common/texts.h"
#include "frontend/qt/qtfront.h"
#include "frontend/window.h"
#include "shell/shell.h"

namespace vk::qtest {

namespace {

// A text as the user reads it: without the invisible break opportunities
// that the dialogs give long words.
std::string Std(const QString& s) {
    QString shown = s;
    shown.remove(QChar(0x200B));
    return shown.toStdString();
}

bool Named(const QWidget* w, const char* name) { return w->objectName() == QLatin1String(name); }

const char* IconName(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Information: return "information";
    case QMessageBox::Warning: return "warning";
    case QMessageBox::Critical: return "critical";
    case QMessageBox::Question: return "question";
    default: return "none";
    }
}

frontend::BoxIcon BoxIconOf(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Warning: return frontend::BoxIcon::Exclamation;
    case QMessageBox::Critical: return frontend::BoxIcon::Stop;
    case QMessageBox::Question: return frontend::BoxIcon::Question;
    default: return frontend::BoxIcon::Information;
    }
}

// Compares the whole text, the & of a shortcut included, so the caller has to pass the same text
// the dialog gave its button. Null when no child button has it.
QPushButton* ButtonNamed(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The item number of a menu answer, or 0 when it is none.
int ItemNumber(const std::string& answer, int count) {
    // At most six digits pass, so the number is 999999 or less and atoi cannot overflow an int.
    if (answer.empty() || answer.size() > 6) return 0;
    for (char c : answer)
        if (c < '0' || c > '9') return 0;
    int n = atoi(answer.c_str());
    return n <= count ? n : 0;
}

// Types text into w one character at a time, as the keyboard (or an input
// method, for characters no key gives) delivers it.
void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}

// Goes by object name alone. A dialog of a new kind needs its name in this list, or Poll passes it
// by and the program waits until the time limit.
bool OurDialog(const QWidget* w) {
    for (const char* name : {qt::BoxName, qt::InputName, qt::MenuName, qt::FileName, qt::AboutName})
        if (Named(w, name)) return true;
    return false;
}

// Notes when the first message box is being made (its first event, once
// its name is given), just after the shell's decision to open it; and the
// main window's new titles.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(Driver& d) : driver(d) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::WindowTitleChange && driver.titles && o == qt::MainWindow())
            driver.Line("title: ", Std(qt::MainWindow()->windowTitle()));
        // Just the first box counts, as the field starts at -1. Taking the time here leaves out
        // the wait for the next poll, up to 5 ms, which would spoil a limit of 10 ms. The filter
        // also sees objects that are no widgets, hence the check before the cast.
        if (driver.boxShownAt < 0 && o->isWidgetType() &&
            Named(static_cast<QWidget*>(o), qt::BoxName))
            driver.boxShownAt = driver.clock.nsecsElapsed();
        return false;
    }
    Driver& driver;
};

} // namespace

void ResetShell() {
    runTally = {};
    scriptComplete = 0;
    closePending = 0;
    running = 0;
    inRunLoop = 0;
    waitingForSync = 0;
    runArgument[0] = '\0';
    commandLine = {};
}

void DropOn(QWidget* w, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data.setUrls(urls);
    QPoint at = w->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
}

void Driver::at(int ms, std::function<void(Driver&)> action) { actions.emplace_back(ms, std::move(action)); }

void Driver::Line(const std::string& prefix, const std::string& text) {
    transcript += prefix;
    for (char c : text) {
        if (c == '\n') {
            transcript += "\\n";
        } else {
            transcript += c;
        }
    }
    transcript += '\n';
}

bool Driver::TakeAnswer(std::string* answer) {
    // Once the list is used up *answer stays as it was, and Handle chooses No in a question and
    // cancel in the other dialogs.
    if (next >= answers.size()) return false;
    *answer = answers[next++];
    return true;
}

void Driver::Shot(QWidget* w, const std::string& name) {
    const char* scale = getenv("QT_SCALE_FACTOR");
    std::string file = name + (scale != nullptr && strcmp(scale, "1") != 0 ? std::string("@") + scale + "x" : "");
    QString dir = QStringLiteral(VELKOR_SOURCE_DIR "/artifacts/qt");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + QString::fromStdString(file) + QStringLiteral(".png"));
    shotNames.insert(name);
}

void Driver::AnswerOpenDialog() {
    QPointer<QWidget> w = leftOpen;
    leftOpen = nullptr;
    // Has to be cleared before Handle, which would otherwise leave the box open again. Later boxes
    // are then answered as they come.
    manualBoxes = false;
    if (w) Handle(w);
}

void Driver::Handle(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && Named(w, qt::BoxName)) {
        if (!leftOpen) {
            ++boxes;
            boxCaptions.push_back(Std(box->windowTitle()));
            if (box->icon() >= 0 && box->icon() < 5) sawIcon[box->icon()] = true;
            Line(BoxPrefix(BoxIconOf(box->icon())), Std(box->text()));
            if (shots) Shot(box, std::string("box-") + IconName(box->icon()));
            if (onBox) onBox(*this, box);
        }
        if (manualBoxes) {
            leftOpen = box;
            return;
        }
        if (!box->isVisible()) return; // closed by the callback
        if (box->icon() != QMessageBox::Question) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        questionButtons = {Std(box->button(QMessageBox::Yes)->text()), Std(box->button(QMessageBox::No)->text())};
        std::string answer;
        bool yes = false;
        if (TakeAnswer(&answer)) {
            // Upper-case ASCII letters move up by 32, so Y (89) becomes y (121) and YES is taken
            // as yes. Other text presses No, and so does a missing answer.
            for (char& c : answer) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            yes = answer == "yes" || answer == "y";
        }
        Line("> ", yes ? "yes" : "no");
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        return;
    }
    if (onDialog) onDialog(*this, w);
    if (Named(w, qt::AboutName)) {
        aboutText = Std(w->findChild<QLabel*>()->text());
        Line("information: ", aboutText);
        if (shots) Shot(w, "about");
        w->findChild<QPushButton*>()->click();
        return;
    }
    if (Named(w, qt::InputName)) {
        Line("input: ", Std(w->findChild<QLabel*>()->text()));
        auto* edit = w->findChild<QLineEdit*>();
        std::string answer;
        // An empty answer is valid here: nothing is typed and OK is pressed. In the file dialog
        // below it cancels.
        if (!TakeAnswer(&answer) || answer == ":cancel") {
            if (shots) Shot(w, "input");
            Line("> ", ":cancel");
            ButtonNamed(w, QString::fromUtf8(Text(TextId::CancelButton)))->click();
            return;
        }
        Type(edit, QString::fromStdString(answer));
        if (shots) Shot(w, "input");
        // The transcript gets what the field holds after typing, in the form InputAnswerAsKept
        // gives it, since the field may take fewer characters than the answer has.
        char kept[1024];
        InputAnswerAsKept(edit->text().toUtf8().constData(), kept, sizeof kept);
        Line("> ", kept);
        ButtonNamed(w, QString::fromUtf8(Text(TextId::OkButton)))->click();
        return;
    }
    if (Named(w, qt::MenuName)) {
        Line("menu: ", Std(w->windowTitle()));
        auto* list = w->findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i)
            Line("  " + std::to_string(i + 1) + ". ", Std(list->item(i)->text()));
        if (shots) Shot(w, "menu-dialog");
        QPushButton* run = ButtonNamed(w, QString::fromUtf8(Text(TextId::MenuRunButton)));
        QPushButton* close = ButtonNamed(w, QString::fromUtf8(Text(TextId::MenuCloseButton)));
        // Run with nothing selected leaves the dialog visible, so the loop takes the next answer.
        // With the answers "" and ":cancel" the first round presses Run in vain and the second
        // closes the dialog.
        for (std::string answer; w->isVisible();) {
            if (!TakeAnswer(&answer) || answer == ":cancel") {
                Line("> ", ":cancel");
                close->click();
                return;
            }
            Line("> ", answer);
            int n = ItemNumber(answer, list->count());
            // Without this, an answer that names no item would run the row selected in an earlier
            // round.
            list->clearSelection();
            // Answers count from 1 and rows from 0, so answer 2 clicks the middle of row 1.
            if (n > 0) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(n - 1)).center());
            run->click();
        }
        return;
    }
    if (Named(w, qt::FileName)) {
        auto* d = qobject_cast<QFileDialog*>(w);
        Line("fileselect:", "");
        if (shots) Shot(w, "file");
        std::string answer;
        if (!TakeAnswer(&answer) || answer == ":cancel" || answer.empty()) {
            Line("> ", ":cancel");
            d->reject();
            return;
        }
        // As the user goes to the file's folder and picks its name.
        d->selectFile(QString::fromStdString(answer));
        Line("> ", answer);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        return;
    }
}

void Driver::Poll() {
    // A callback may run an event loop of its own, for example with QTest::qWait, and the timer
    // then fires inside Handle. The flag turns such a call away.
    if (busy || qt::Destroyed()) return;
    busy = true;
    bool open = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !OurDialog(w)) continue;
        // Set for a dialog already handled too, so a box left open holds back closeWhenIdle.
        open = true;
        bool seen = false;
        // A QPointer goes null when its dialog is destroyed, so a later dialog at the same address
        // is not taken for one already handled.
        for (const QPointer<QWidget>& h : handled) seen = seen || h == w;
        if (seen) continue;
        handled.emplace_back(w);
        Handle(w);
        break;
    }
    // Waits for at least one run, then for four idle polls in a row, about 20 ms, so a shorter gap
    // does not end the program. The comparison is == so that a longer idle stretch posts a single
    // close.
    if (closeWhenIdle && !open && running == 0 && inRunLoop == 0 && runTally.runs > 0) {
        if (++idlePolls == 4) frontend::PostShellMessage(MsgClose, 0);
    } else {
        idlePolls = 0;
    }
    busy = false;
}

int Driver::Run(const std::string& commandLine, int limitMs) {
    SetCommandLine(commandLine.c_str());
    clock.start();
    ShowWatch watch(*this);
    qApp->installEventFilter(&watch);
    // The timer fires in whatever event loop is running, a modal dialog's own included. That is
    // how Poll gets to act while the program waits inside the dialog.
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [this] { Poll(); });
    poll.start();
    std::vector<QTimer*> timers;
    for (auto& timed : actions) {
        auto* t = new QTimer;
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        // The callback keeps a reference to the stored action, so the list must not grow while the
        // program runs.
        auto& action = timed.second;
        QObject::connect(t, &QTimer::timeout, [this, &action] {
            if (!qt::Destroyed()) action(*this);
        });
        t->start(timed.first);
        timers.push_back(t);
    }
    bool overran = false;
    QTimer limit;
    QObject::connect(&limit, &QTimer::timeout, [&] {
        // As a user would: close the program, and every dialog it has open.
        overran = true;
        // From here on the attempt is repeated every 500 ms until the loop ends, since one close
        // may leave a further dialog open.
        limit.setInterval(500);
        frontend::PostShellMessage(MsgClose, 0);
        qt::CloseOpenDialogs();
    });
    limit.start(limitMs);
    if (qt::Start()) qt::RunUntilDestroyed();
    for (QTimer* t : timers) delete t;
    qApp->removeEventFilter(&watch);
    // The widgets the program let go of.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overran) << "the program did not end within " << limitMs << " ms";
    return RunExitStatus();
}

} // namespace vk::qtest
