// The program's dialogs on the desktop: message boxes, the input, menu,
// message and about dialogs laid out after the Windows program's templates
// (their sizes are minimums here, in dialog units of the dialog's font, so
// that a larger font or scale grows them instead of cutting texts), and
// the open-file dialog. Texts cross here as UTF-8.
#include "frontend/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "common/encoding.h"
#include "common/texts.h"
#include "frontend/qt/qtfront.h"
#include "frontend/window.h"
#include "platform/files.h"
#include "shell/shell.h"

namespace vk::qt {

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }
QString Label(TextId id) { return QString::fromUtf8(Text(id)); }

// Dialog units of the widget's font: a quarter of the average character's
// width, an eighth of its height.
int UnitsX(const QWidget* w, int units) { return (units * w->fontMetrics().averageCharWidth() + 3) / 4; }
int UnitsY(const QWidget* w, int units) { return (units * w->fontMetrics().height() + 7) / 8; }

void SetMinimumUnits(QWidget* w, int x, int y) { w->setMinimumSize(UnitsX(w, x), UnitsY(w, y)); }

void KeepMessageWindowInSight(QWidget* box);

// A text as a label shows it with word wrap: a run of more than Run
// characters without a blank (a long path, a long word) gets invisible
// break opportunities, after a separator where there is one, so that it
// wraps instead of being cut at the dialog's edge.
QString Wrappable(const QString& text) {
    constexpr int Run = 24;
    constexpr QChar Break(0x200B); // ZERO WIDTH SPACE
    QString out;
    out.reserve(text.size() + text.size() / Run);
    int run = 0;
    for (QChar c : text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        ++run;
        bool separator = c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('.') ||
                         c == QLatin1Char('_') || c == QLatin1Char('-');
        if (run >= Run || (separator && run >= Run / 2)) {
            out += Break;
            run = 0;
        }
    }
    return out;
}

// The measure of a UTF-8 text as the script's texts are measured: the bytes
// its CP932 twin takes (see common/encoding.h).
size_t TwinMeasure(const QByteArray& utf8) {
    size_t measure = 0;
    for (qsizetype i = 0; i < utf8.size();) {
        Utf8Unit u = Utf8UnitAt(utf8.constData() + i, size_t(utf8.size() - i));
        measure += u.measure;
        i += u.bytes;
    }
    return measure;
}

// Lets the input field take no more than the 254 bytes the script keeps.
class MeasureValidator : public QValidator {
public:
    explicit MeasureValidator(QObject* owner) : QValidator(owner) {}
    State validate(QString& input, int&) const override {
        return TwinMeasure(input.toUtf8()) <= 254 ? Acceptable : Invalid;
    }
};

// Places a dialog: centred on its screen when it is shown (Qt would centre
// it on the main window), then off the message window of @msg by the
// frame the window manager gives it. The frame is known only once the
// manager has placed the window, which comes as a move or a resize after
// the show; each is looked at, and a dialog already clear stays.
class Placement : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = static_cast<QWidget*>(watched);
        switch (e->type()) {
        case QEvent::Show:
            if (QScreen* screen = w->screen()) {
                QRect area = screen->availableGeometry();
                QSize size = w->frameGeometry().size();
                w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
            }
            // Once more when the manager has had time to frame the windows
            // around: a move that came before their frames were known may
            // have left an overlap.
            for (int ms : {0, 60, 250}) QTimer::singleShot(ms, w, [w] { KeepMessageWindowInSight(w); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            KeepMessageWindowInSight(w);
            break;
        default: break;
        }
        return false;
    }
};

void Place(QWidget* d) { d->installEventFilter(new Placement(d)); }

// Every dialog is modal to the run and owned by the main window, whose
// input it blocks; the notification-area icon stays in reach, so that its
// menu's 停止 and 終了 can end a run whose box is open. A destroyed main
// window closes them (CloseOpenDialogs).
void Prepare(QDialog& d, const char* name, const QString& caption) {
    Place(&d);
    d.setObjectName(QLatin1String(name));
    d.setWindowTitle(caption);
    d.setWindowModality(Qt::WindowModal);
    d.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ShowRunState();
}

QPushButton* Button(QDialog& d, TextId text, bool isDefault) {
    auto* b = new QPushButton(Label(text), &d);
    b->setDefault(isDefault);
    b->setAutoDefault(isDefault);
    SetMinimumUnits(b, 50, 14);
    return b;
}

// The message window of @msg: no button, and neither Esc nor its close
// button removes it; only the script does.
class MessageWindowWidget : public QDialog {
public:
    QLabel* text;
    MessageWindowWidget() : QDialog(MainWindow()) {
        setObjectName(QLatin1String(MessageName));
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        auto* layout = new QVBoxLayout(this);
        text = new QLabel(this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        SetMinimumUnits(text, 176, 49);
        layout->addWidget(text);
    }

protected:
    // The window manager may give it a close button all the same: that
    // stops the run, whose end takes the window away.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (running == 1) frontend::PostShellMessage(MsgSysCommand, CmdStop);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Escape) QDialog::keyPressEvent(e);
    }
};

QPointer<MessageWindowWidget> messageWindow;

// Moves w off the rectangle keep (a frame): below it, else beside it
// (right, then left), else above it, wherever it fits on the screen; where
// none fits it stays.
void MoveOff(QWidget* w, const QRect& keep) {
    QRect b = w->frameGeometry();
    if (!b.intersects(keep)) return;
    QScreen* screen = w->screen();
    if (screen == nullptr) return;
    QRect area = screen->availableGeometry();
    constexpr int Gap = 4;
    const QPoint places[] = {
        {b.left(), keep.bottom() + 1 + Gap},
        {keep.right() + 1 + Gap, b.top()},
        {keep.left() - Gap - b.width(), b.top()},
        {b.left(), keep.top() - Gap - b.height()},
    };
    for (const QPoint& p : places) {
        if (!area.contains(QRect(p, b.size()))) continue;
        w->move(p);
        return;
    }
    // A screen too small for any of them: the place, pushed onto the
    // screen, that leaves the most of keep in sight.
    auto covered = [&](QPoint p) {
        QRect o = QRect(p, b.size()).intersected(keep);
        return o.isEmpty() ? 0 : o.width() * o.height();
    };
    QPoint best = b.topLeft();
    int least = covered(best);
    for (const QPoint& p : places) {
        QPoint at(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() + 1 - b.width())),
                  std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() + 1 - b.height())));
        if (int c = covered(at); c < least) least = c, best = at;
    }
    if (best != b.topLeft()) w->move(best);
}

// A dialog never hides the message window of @msg, and the message window
// never hides the main window (without a notification-area icon the only
// way left to stop or quit).
void KeepMessageWindowInSight(QWidget* w) {
    if (!w->isVisible()) return;
    if (w == messageWindow.data()) {
        QWidget* main = MainWindow();
        if (main != nullptr && main->isVisible()) MoveOff(w, main->frameGeometry());
        return;
    }
    if (messageWindow && messageWindow->isVisible()) MoveOff(w, messageWindow->frameGeometry());
}

void SetMessageTexts(const char* caption, const char* text) {
    messageWindow->setWindowTitle(Utf8(caption));
    messageWindow->text->setText(Wrappable(Utf8(text)));
}

// One filter of the open dialog in the form the dialog reads, from a
// description and a pattern list ("*.vks;*.txt").
QString NameFilter(const char* description, const char* patterns) {
    QString p = Utf8(patterns).trimmed();
    p.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString d = Utf8(description).trimmed();
    if (d.contains(QLatin1Char('(') + p + QLatin1Char(')'))) return d;
    return d + QStringLiteral(" (") + p + QLatin1Char(')');
}

} // namespace

QWidget* MessageWindow() { return messageWindow.data(); }

void RaiseOpenDialog() {
    QWidget* open = QApplication::activeModalWidget();
    if (open == nullptr) open = messageWindow.data();
    if (open == nullptr) return;
    open->raise();
    open->activateWindow();
}

void CloseOpenDialogs() {
    if (messageWindow) messageWindow->deleteLater();
    messageWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
}

} // namespace vk::qt

namespace vk::frontend {

using namespace vk::qt;

int ShowBox(const char* text, BoxIcon icon) {
    QMessageBox box(MainWindow());
    Prepare(box, BoxName, Label(TextId::BoxCaption));
    box.setTextFormat(Qt::PlainText);
    box.setText(Wrappable(Utf8(text)));
    // Wide enough for its caption beside the frame's buttons: a box of a
    // short text would show "V..." in its title bar.
    // (The box sizes itself from its label when it is shown.)
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setMinimumWidth(box.fontMetrics().horizontalAdvance(box.windowTitle()) + 100);
    switch (icon) {
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (icon == BoxIcon::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(Label(TextId::YesButton));
        box.button(QMessageBox::No)->setText(Label(TextId::NoButton));
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    int r = box.exec();
    return r == QMessageBox::Ok || r == QMessageBox::Yes ? 1 : 0;
}

int InputDialog(const char* prompt, char* answer, size_t size) {
    if (size == 0) return 0;
    QDialog d(MainWindow());
    Prepare(d, InputName, Label(TextId::InputCaption));
    auto* grid = new QGridLayout(&d);
    auto* text = new QLabel(Wrappable(Utf8(prompt)), &d);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetMinimumUnits(text, 121, 83);
    auto* edit = new QLineEdit(&d);
    // As much as the script keeps: 254 bytes as its CP932 twin measures them.
    edit->setValidator(new MeasureValidator(edit));
    edit->setAccessibleName(Utf8(prompt));
    SetMinimumUnits(edit, 176, 16);
    QPushButton* ok = Button(d, TextId::OkButton, true);
    QPushButton* cancel = Button(d, TextId::CancelButton, false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addWidget(text, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(edit, 1, 0, 1, 2);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    edit->setFocus();
    if (d.exec() != QDialog::Accepted) return 0;
    CopyUtf8(edit->text().toUtf8().constData(), answer, size);
    return 1;
}

int MenuDialog(const char* title, const char* const* captions, int count) {
    QDialog d(MainWindow());
    Prepare(d, MenuName, Utf8(title));
    auto* layout = new QVBoxLayout(&d);
    auto* list = new QListWidget(&d);
    SetMinimumUnits(list, 177, 103);
    list->setAccessibleName(Utf8(title));
    // A long item wraps within the list rather than needing a sideways scroll.
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < count; ++i) list->addItem(Wrappable(Utf8(captions[i])));
    // The first item starts selected, so that Enter chooses it and the first
    // arrow key moves from it.
    if (count > 0) list->setCurrentRow(0);
    QPushButton* run = Button(d, TextId::MenuRunButton, true);
    QPushButton* close = Button(d, TextId::MenuCloseButton, false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run);
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addStretch();
    layout->addWidget(list);
    layout->addLayout(buttons);
    int chosen = -1;
    // 実行 with nothing selected does nothing: the dialog stays.
    QObject::connect(run, &QPushButton::clicked, &d, [&] {
        QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty()) return;
        chosen = list->row(selected.first());
        d.accept();
    });
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::reject);
    // Enter (or a double-click) on an item chooses it, as 実行 does.
    QObject::connect(list, &QListWidget::itemActivated, run, &QPushButton::click);
    list->setFocus();
    if (d.exec() != QDialog::Accepted) return -1;
    return chosen;
}

void MessageWindowShow(const char* caption, const char* text) {
    if (messageWindow) {
        // Neither moved nor brought to the front: only its texts change.
        SetMessageTexts(caption, text);
        return;
    }
    messageWindow = new MessageWindowWidget;
    Place(messageWindow);
    SetMessageTexts(caption, text);
    messageWindow->show();
}

void MessageWindowDestroy() {
    if (!messageWindow) return;
    delete messageWindow.data();
    messageWindow = nullptr;
}

int ChooseFile(const char* filter, const char* defaultExtension, char* path, size_t size) {
    QStringList filters;
    for (const char* p = filter; *p != '\0';) {
        const char* patterns = p + strlen(p) + 1;
        if (*patterns == '\0') break;
        filters << NameFilter(p, patterns);
        p = patterns + strlen(patterns) + 1;
    }
    QFileDialog d(MainWindow(), Label(TextId::OpenFileTitle));
    Place(&d);
    d.setObjectName(QLatin1String(FileName));
    d.setWindowModality(Qt::WindowModal);
    // The program's own dialog, the same on every desktop (and for a driver).
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    // A new name is accepted too, as on Windows once the user confirms it.
    d.setFileMode(QFileDialog::AnyFile);
    d.setNameFilters(filters);
    d.setDefaultSuffix(Utf8(defaultExtension));
    d.setDirectory(QDir::currentPath());
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return 0;
    QByteArray chosen = QDir::toNativeSeparators(d.selectedFiles().first()).toUtf8();
    if (size_t(chosen.size()) >= size) return 0; // a path cut short would name another file
    memcpy(path, chosen.constData(), size_t(chosen.size()) + 1);
    // The directory of the chosen file becomes the current one.
    platform::ChangeDirectory(QFileInfo(d.selectedFiles().first()).absolutePath().toUtf8().constData());
    return 1;
}

void AboutBox(const char* text) {
    QDialog d(MainWindow());
    Prepare(d, AboutName, Label(TextId::BoxCaption));
    auto* layout = new QVBoxLayout(&d);
    auto* frame = new QGroupBox(&d);
    auto* inner = new QVBoxLayout(frame);
    auto* label = new QLabel(Utf8(text), frame);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    SetMinimumUnits(label, 159, 40);
    inner->addWidget(label);
    QPushButton* ok = Button(d, TextId::OkButton, true);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    layout->addWidget(frame);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    ok->setFocus();
    d.exec();
}

} // namespace vk::frontend
